# SPDX-License-Identifier: MIT
# Cross-builds the Windows binaries with Debian's mingw-w64 and runs them,
# tests included, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: the test framework needs std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Wine prefix of the build's own, so that runs do not depend on ~/.wine.
# Wine writes file names in the encoding of the locale, and the tests' names
# are UTF-8: without a UTF-8 locale (a fresh system has none set) a name
# beyond ASCII could not be created.
# Wine runs without address randomization: Debian's wine64 has no preloader,
# and now and then a randomized heap covers the page where Wine must map the
# shared user data that Windows gives every process, and the start fails
# with status 1 before the program runs. Its errors on memory are let
# through, so that such a failure names itself.
set(CMAKE_CROSSCOMPILING_EMULATOR
    setarch ${CMAKE_HOST_SYSTEM_PROCESSOR} -R
    env LC_ALL=C.UTF-8 WINEDEBUG=-all,err+virtual WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix wine)
