/* SPDX-License-Identifier: MIT */
/* Does not compile where the loader reckons the elements of a block in a
 * type narrower than size_t: where int is 16 bits and size_t 32
 * (h8300-hms-gcc -mh), a block of 0xFFFE or 0xFFFF words would take 2u plus
 * its count modulo 0x10000, and the cursor would read on past the table. */
#include "boot_loader.h"

typedef char block_elements_are_reckoned_in_size_t
    [sizeof(BOOT_BLOCK_ELEMENTS(((struct boot_cursor*)0)->block_left)) >= sizeof(size_t) ? 1 : -1];
