# SPDX-License-Identifier: MIT
# Cross-builds for Linux on s390x, a big-endian processor; the tests run under
# qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DSPHDR_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
