# SPDX-License-Identifier: MIT-0
# A CMake toolchain file for avr-gcc and the ATmega2560 (Debian: gcc-avr and
# avr-libc): cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ... builds the firmware
# for it. Its tables belong in flash: give the firmware target the property
# DSPHDR_TABLES_IN_FLASH, as the example does on AVR.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_C_FLAGS_INIT "-mmcu=atmega2560")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mmcu=atmega2560")
# The target's libraries and headers are avr-libc's. The programs the build
# runs, dsphdr and romgen among them, are the build machine's; so is the
# dsphdr package, which holds no library of the target's, and which
# find_package takes from the build machine's prefixes with this mode. A
# toolchain file that sets it to ONLY needs -Ddsphdr_DIR=<prefix>/lib/cmake/dsphdr.
set(CMAKE_FIND_ROOT_PATH /usr/lib/avr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
