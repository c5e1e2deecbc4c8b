# SPDX-License-Identifier: MIT
# CPack runs this before it packs a .deb (CPACK_PRE_BUILD_SCRIPTS). The
# package's dependencies are read from its programs by dpkg-shlibdeps, which
# needs file to tell a program from other files; without dpkg-shlibdeps,
# CPack would make a package that depends on nothing, behind one line of
# output.
cmake_policy(VERSION 3.20)
# Each tool, and the Debian package that brings it.
foreach(tool file:file dpkg-shlibdeps:dpkg-dev)
    string(REPLACE ":" ";" tool "${tool}")
    list(GET tool 0 program)
    list(GET tool 1 package)
    find_program(program_path ${program} NO_CACHE)
    if(NOT program_path)
        message(FATAL_ERROR "${program} is not installed (Debian: ${package}), and the Debian "
                            "package's dependencies are found with it")
    endif()
    unset(program_path)
endforeach()
