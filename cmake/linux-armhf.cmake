# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit Linux on ARM with hardware floating point (Debian's
# armhf, Raspberry Pi OS), where size_t and, unless a build asks for more,
# file offsets are 32 bits wide; the tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DSPHDR_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
