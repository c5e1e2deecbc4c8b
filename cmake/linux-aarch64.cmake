# SPDX-License-Identifier: MIT
# Cross-builds for Linux on arm64, where char is unsigned; the tests run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DSPHDR_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
