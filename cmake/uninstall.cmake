# SPDX-License-Identifier: MIT
# Removes what cmake --install put in place from this build tree, as the
# list of files it wrote there (MANIFEST) names them, one a line as in
# CMake's install_manifest.txt, and then those of the package's own
# directories (OWN_DIRECTORIES, below the prefix) that it leaves empty; the
# prefix's shared directories, such as bin/, stay. PREFIX_RECORD is the file
# in which the install wrote its DESTDIR and its prefix, a line each (CMake
# gives the prefix / as an empty one); the list names the files without
# DESTDIR. Run by the uninstall target:
#   cmake -DMANIFEST=<build>/installed_files.txt
#         -DPREFIX_RECORD=<build>/install_prefix.txt
#         -DOWN_DIRECTORIES=share/dsphdr;... -P uninstall.cmake
#
# Every entry is checked before anything is removed, and one refused entry
# leaves everything in place: an entry must be an absolute path below the
# prefix, without . or .. in it, naming a file or a link, or nothing any
# longer, in a directory that is the prefix's own and not one that a link
# leads to. The manifest is read whole and split at its line ends here, as
# file(STRINGS) would split a line at a byte beyond ASCII.
cmake_minimum_required(VERSION 3.20)

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing; cmake --install "
                        "writes it into the build tree it installs from, cpack does not")
endif()
if(NOT EXISTS "${PREFIX_RECORD}")
    message(FATAL_ERROR "nothing removed: ${PREFIX_RECORD} is missing, so the prefix of the "
                        "install is not known; install again from this build tree first")
endif()
file(READ "${PREFIX_RECORD}" record)
# As the install refuses them, names that the manifest cannot hold whole.
if(record MATCHES "[;\r]" OR NOT record MATCHES "^([^\n]*)\n([^\n]*)$")
    message(FATAL_ERROR "nothing removed: ${PREFIX_RECORD} does not hold a DESTDIR and a prefix "
                        "free of ; and line ends, a line each; install_manifest.txt cannot hold "
                        "a file name with either")
endif()
set(destdir "${CMAKE_MATCH_1}")
set(prefix "${CMAKE_MATCH_2}")
if(prefix STREQUAL "")
    set(prefix /)
endif()
if(NOT IS_ABSOLUTE "${prefix}" OR NOT (destdir STREQUAL "" OR IS_ABSOLUTE "${destdir}"))
    message(FATAL_ERROR "nothing removed: the install's prefix (${prefix}) or DESTDIR "
                        "(${destdir}) is not an absolute path")
endif()
# The files lie where the install put them: DESTDIR in front of the prefix,
# less a Windows drive, as CMake puts it. The prefix, the root and its real
# path are kept without a closing /, so that / is empty, and a path below
# them is joined to them with one.
set(recorded_prefix "${prefix}")
string(REGEX REPLACE "/$" "" prefix "${prefix}")
set(root "${prefix}")
if(NOT destdir STREQUAL "")
    string(REGEX REPLACE "^[A-Za-z]:" "" root "${root}")
    set(root "${destdir}${root}")
endif()
file(REAL_PATH "${root}/" real_root)
string(REGEX REPLACE "/$" "" real_root "${real_root}")

file(READ "${MANIFEST}" manifest)
string(LENGTH "${prefix}/" prefix_length)
# The entries that pass, as paths below the prefix.
set(entries "")
set(refused 0)
while(NOT manifest STREQUAL "")
    string(FIND "${manifest}" "\n" line_end)
    if(line_end EQUAL -1)
        set(entry "${manifest}")
        set(manifest "")
    else()
        string(SUBSTRING "${manifest}" 0 ${line_end} entry)
        math(EXPR rest_start "${line_end} + 1")
        string(SUBSTRING "${manifest}" ${rest_start} -1 manifest)
    endif()
    if(entry STREQUAL "")
        continue()
    endif()
    string(FIND "${entry}" "${prefix}/" prefix_at)
    set(below_prefix "")
    if(prefix_at EQUAL 0)
        string(SUBSTRING "${entry}" ${prefix_length} -1 below_prefix)
    endif()
    set(file "${root}/${below_prefix}")
    set(reason "")
    if(entry MATCHES ";")
        set(reason "holds a ;")
    elseif(below_prefix STREQUAL "")
        set(reason "is not below the prefix ${recorded_prefix}")
    elseif(below_prefix MATCHES "(^|/)\\.\\.?(/|$)|//")
        set(reason "has . or .. or an empty name in it")
    elseif(IS_DIRECTORY "${file}" AND NOT IS_SYMLINK "${file}")
        set(reason "is a directory, not a file")
    elseif(IS_SYMLINK "${file}" OR EXISTS "${file}")
        # The prefix may lie under a link; nothing below it may be one.
        set(own_directory "${real_root}")
        get_filename_component(directory_below_prefix "${below_prefix}" DIRECTORY)
        if(NOT directory_below_prefix STREQUAL "" OR own_directory STREQUAL "")
            string(APPEND own_directory "/${directory_below_prefix}")
        endif()
        get_filename_component(directory "${file}" DIRECTORY)
        file(REAL_PATH "${directory}" real_directory)
        if(NOT real_directory STREQUAL own_directory)
            set(reason "lies in ${real_directory} through a link, not in ${own_directory}")
        endif()
    endif()
    if(reason STREQUAL "")
        list(APPEND entries "${below_prefix}")
    else()
        math(EXPR refused "${refused} + 1")
        message(NOTICE "refused: ${entry} ${reason}")
    endif()
endwhile()
if(refused GREATER 0)
    message(FATAL_ERROR "nothing removed: ${refused} entries of ${MANIFEST} refused")
endif()

# A file left is named at once and counted: its full path, which may hold
# a [, cannot be an entry of a list.
set(left_count 0)
set(emptied_directories "")
foreach(entry IN LISTS entries)
    set(file "${root}/${entry}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(NOTICE "left: ${file}")
            math(EXPR left_count "${left_count} + 1")
        endif()
    else()
        message(STATUS "Already gone: ${file}")
    endif()
    # The entry's directory and those above it up to one of the package's own
    # directories may be left empty now.
    foreach(own IN LISTS OWN_DIRECTORIES)
        set(directory "${entry}")
        while(directory MATCHES "^(.+)/[^/]+$")
            set(directory "${CMAKE_MATCH_1}")
            string(FIND "${directory}/" "${own}/" own_at)
            if(NOT own_at EQUAL 0)
                break()
            endif()
            list(APPEND emptied_directories "${directory}")
        endwhile()
    endforeach()
endforeach()

# A directory is removed by the call that removes an empty one alone, so
# that nothing put there meanwhile goes with it: CMake's own commands remove
# a directory only with all it holds. A directory comes before the one that
# holds it in descending order.
list(REMOVE_DUPLICATES emptied_directories)
list(SORT emptied_directories ORDER DESCENDING)
foreach(directory_below_prefix IN LISTS emptied_directories)
    set(directory "${root}/${directory_below_prefix}")
    if(NOT IS_DIRECTORY "${directory}")
        continue()
    endif()
    file(REAL_PATH "${directory}" real_directory)
    if(NOT real_directory STREQUAL "${real_root}/${directory_below_prefix}")
        message(STATUS "Kept the directory ${directory}: it is ${real_directory}, through a link")
        continue()
    endif()
    if(CMAKE_HOST_WIN32)
        # Directory.Delete without its recursive flag removes only an empty
        # directory; the name reaches it through the environment, unparsed.
        file(TO_NATIVE_PATH "${directory}" native_directory)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DSPHDR_EMPTY_DIRECTORY=${native_directory}"
                                powershell -NoProfile -NonInteractive -Command
                                "[IO.Directory]::Delete($env:DSPHDR_EMPTY_DIRECTORY)"
                        RESULT_VARIABLE status ERROR_VARIABLE why OUTPUT_QUIET)
    else()
        execute_process(COMMAND rmdir -- "${directory}"
                        RESULT_VARIABLE status ERROR_VARIABLE why OUTPUT_QUIET)
    endif()
    if(status EQUAL 0)
        message(STATUS "Removed the directory ${directory}")
    else()
        string(STRIP "${why}" why)
        message(STATUS "Kept the directory ${directory}: ${why}")
    endif()
endforeach()

if(left_count GREATER 0)
    message(FATAL_ERROR "${left_count} installed files could not be removed")
endif()
