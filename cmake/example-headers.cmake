# SPDX-License-Identifier: MIT
# Makes the headers of the installed example from app.out with the commands
# just built, as a user would with the DSP toolchain's romgen, the stand-in
# playing it: dsphdr's pair, dsphdr-info's facts header and dsphdr-pack's
# packed header. Run at build time:
#   cmake -DRUN=<emulator, a list, or nothing> -DDSPHDR=<dsphdr>
#         -DDSPHDR_INFO=<dsphdr-info> -DDSPHDR_PACK=<dsphdr-pack>
#         -DSTANDIN_DIR=<the stand-in's directory> -DSOURCE=<app.out>
#         -DOUTPUT_DIR=<directory> -P example-headers.cmake
# They are made in a new directory beside OUTPUT_DIR and moved into it only
# once all four are whole, so that a failed run leaves none that looks made.
set(headers app_code.h app_data.h app_info.h app_packed.h)
string(RANDOM LENGTH 12 unique)
set(scratch "${OUTPUT_DIR}.${unique}")
if(EXISTS "${scratch}" OR IS_SYMLINK "${scratch}")
    message(FATAL_ERROR "${scratch} is there already")
endif()
file(MAKE_DIRECTORY "${scratch}")
file(COPY "${SOURCE}" DESTINATION "${scratch}")
if(CMAKE_HOST_WIN32)
    set(ENV{PATH} "${STANDIN_DIR};$ENV{PATH}")
else()
    set(ENV{PATH} "${STANDIN_DIR}:$ENV{PATH}")
endif()
foreach(command DSPHDR DSPHDR_INFO DSPHDR_PACK)
    execute_process(COMMAND ${RUN} "${${command}}" app WORKING_DIRECTORY "${scratch}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE_RECURSE "${scratch}")
        message(FATAL_ERROR "${${command}} app, for the installed example, failed: ${status}")
    endif()
endforeach()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
foreach(header ${headers})
    file(RENAME "${scratch}/${header}" "${OUTPUT_DIR}/${header}")
endforeach()
file(REMOVE_RECURSE "${scratch}")
