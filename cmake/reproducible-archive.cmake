# SPDX-License-Identifier: MIT
# CPack runs this after packing a .tar.gz or a .zip (CPACK_POST_BUILD_SCRIPTS),
# and it packs the staged tree again, so that the same files give the same
# archive whoever packs them, where and when. CPack takes the members in the
# order the file system lists them, and their modes from the disk, where the
# umask decides those of the directories. Here the members come sorted by
# name, owned by root, readable by all and writable by the owner only,
# dated SOURCE_DATE_EPOCH when it is set; the .tar.gz is compressed without a
# name or a time in its gzip header, the .zip keeps no Unix times or owners,
# and its DOS times are those of UTC.
get_filename_component(staging_dir "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${staging_dir}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND members "${top}")
list(SORT members)
list(JOIN members "\n" member_list)
file(WRITE "${staging_dir}/members" "${member_list}\n")

execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${top}"
                WORKING_DIRECTORY "${staging_dir}" COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${members}
                    WORKING_DIRECTORY "${staging_dir}" COMMAND_ERROR_IS_FATAL ANY)
endif()

list(LENGTH CPACK_PACKAGE_FILES package_count)
if(NOT package_count EQUAL 1)
    message(FATAL_ERROR "expected one package to pack again, got: ${CPACK_PACKAGE_FILES}")
endif()
file(REMOVE "${CPACK_PACKAGE_FILES}")
if(CPACK_GENERATOR STREQUAL "TGZ")
    execute_process(
        COMMAND "${CPACK_DSPHDR_TAR}" --create --file=- --format=gnu --no-recursion
                --files-from=members --owner=0 --group=0 --numeric-owner
        COMMAND "${CPACK_DSPHDR_GZIP}" -n -9
        OUTPUT_FILE "${CPACK_PACKAGE_FILES}"
        WORKING_DIRECTORY "${staging_dir}" COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${CPACK_DSPHDR_ZIP}" -q -X -9 -@
                "${CPACK_PACKAGE_FILES}"
        INPUT_FILE members
        WORKING_DIRECTORY "${staging_dir}" COMMAND_ERROR_IS_FATAL ANY)
else()
    message(FATAL_ERROR "no way to pack a ${CPACK_GENERATOR} package again")
endif()
