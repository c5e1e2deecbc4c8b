/* SPDX-License-Identifier: MIT */
/* Compiled only, for H8/300H (h8300-hms-gcc -mh: 16-bit int, 32-bit size_t):
 * the loader's header compiles where int is narrower than size_t. */
#include "boot_loader.h"

/* Compiles only where the cursor counts its elements in a size_t. */
typedef char
    count_is_size_t[sizeof(((struct boot_cursor*)0)->elements_left) == sizeof(size_t) ? 1 : -1];
