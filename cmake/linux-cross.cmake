# SPDX-License-Identifier: MIT
# The part shared by the Linux cross builds: Debian's cross compilers for
# DSPHDR_CROSS_TRIPLET, and QEMU's user-mode emulation to run what they build,
# started explicitly with the cross toolchain's libraries.
set(CMAKE_SYSTEM_NAME Linux)

set(cross_sysroot /usr/${DSPHDR_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${DSPHDR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DSPHDR_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH ${cross_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A full path, as the tests start the emulator without a PATH search.
find_program(DSPHDR_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DSPHDR_QEMU} -L ${cross_sysroot})
