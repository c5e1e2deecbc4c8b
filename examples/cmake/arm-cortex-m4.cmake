# SPDX-License-Identifier: MIT-0
# A CMake toolchain file for arm-none-eabi-gcc and a Cortex-M4 (Debian:
# gcc-arm-none-eabi): cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ... builds the
# firmware for it. The firmware links without a C library, which the loader
# does not need, in the toolchain's default memory layout and entered at
# main: a board's firmware gives its own linker script, vector table and
# start-up code instead (-T and its sources). The tables stay in flash as
# any const data does: DSPHDR_TABLES_IN_FLASH is for AVR only.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mcpu=cortex-m4 -mthumb -nostdlib -Wl,--entry=main")
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-lgcc")
# The target's libraries and headers are the toolchain's. The programs the build
# runs, dsphdr and romgen among them, are the build machine's; so is the
# dsphdr package, which holds no library of the target's, and which
# find_package takes from the build machine's prefixes with this mode. A
# toolchain file that sets it to ONLY needs -Ddsphdr_DIR=<prefix>/lib/cmake/dsphdr.
set(CMAKE_FIND_ROOT_PATH /usr/lib/arm-none-eabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
