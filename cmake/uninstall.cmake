# SPDX-License-Identifier: MIT
# Removes what cmake --install put in place from this build tree, as its
# install_manifest.txt (MANIFEST) lists it, and the package's own directories
# once they are empty; the prefix's shared directories, such as bin/, stay.
# Run by the uninstall target:
#   cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing; cmake --install "
                        "writes it into the build tree it installs from")
endif()
file(STRINGS "${MANIFEST}" installed)
set(own_directories)
foreach(file IN LISTS installed)
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(FATAL_ERROR "could not remove ${file}")
        endif()
    else()
        message(STATUS "Already gone: ${file}")
    endif()
    get_filename_component(directory "${file}" DIRECTORY)
    get_filename_component(directory_name "${directory}" NAME)
    if(directory_name STREQUAL "dsphdr")
        list(APPEND own_directories "${directory}")
    endif()
endforeach()
list(REMOVE_DUPLICATES own_directories)
foreach(directory IN LISTS own_directories)
    file(GLOB left "${directory}/*")
    if(IS_DIRECTORY "${directory}" AND NOT left)
        file(REMOVE_RECURSE "${directory}")
    endif()
endforeach()
