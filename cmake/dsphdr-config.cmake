# find_package(dsphdr) gives the imported executable dsphdr::dsphdr and
# dsphdr_add_boot_tables(<target> <dsp-executable.out>).
include("${CMAKE_CURRENT_LIST_DIR}/dsphdr-targets.cmake")

# Generates <name>_code.h and <name>_data.h from <name>.out in the build tree
# and puts them on <target>'s include path, ahead of its other directories,
# so that a stray header of the same name in the source tree is not picked up.
# dsphdr runs on a copy of the .out in a directory of its own, as it writes
# beside the file it reads and may leave a half-written header when it fails;
# the headers reach their place by a rename only once both are whole. The old
# headers go first, so a failed run leaves none and the next build runs it
# again. romgen is looked for on PATH when the build runs.
function(dsphdr_add_boot_tables target dsp_executable)
    if(NOT ARGC EQUAL 2)
        message(FATAL_ERROR "dsphdr_add_boot_tables takes a target and a .out file")
    endif()
    if(NOT TARGET "${target}")
        message(FATAL_ERROR "dsphdr_add_boot_tables: no target named ${target}")
    endif()
    get_filename_component(input "${dsp_executable}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(input_name "${input}" NAME)
    if(NOT input_name MATCHES "^(.+)\\.out$")
        message(FATAL_ERROR "dsphdr_add_boot_tables: ${dsp_executable} does not end in .out")
    endif()
    set(name "${CMAKE_MATCH_1}")

    set(header_dir "${CMAKE_CURRENT_BINARY_DIR}/dsphdr/${target}")
    set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/dsphdr/${target}.work")
    set(headers "${header_dir}/${name}_code.h" "${header_dir}/${name}_data.h")
    file(MAKE_DIRECTORY "${header_dir}" "${work_dir}")
    add_custom_command(
        OUTPUT ${headers}
        COMMAND "${CMAKE_COMMAND}" -E rm -f ${headers}
        COMMAND "${CMAKE_COMMAND}" -E copy "${input}" "${input_name}"
        COMMAND dsphdr::dsphdr "${name}"
        COMMAND "${CMAKE_COMMAND}" -E rename "${name}_code.h" "${header_dir}/${name}_code.h"
        COMMAND "${CMAKE_COMMAND}" -E rename "${name}_data.h" "${header_dir}/${name}_data.h"
        DEPENDS "${input}" "$<TARGET_FILE:dsphdr::dsphdr>"
        WORKING_DIRECTORY "${work_dir}"
        COMMENT "Generating the boot tables of ${input_name}"
        VERBATIM)
    target_sources("${target}" PRIVATE ${headers})
    target_include_directories("${target}" BEFORE PRIVATE "${header_dir}")
endfunction()
