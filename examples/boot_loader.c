/* SPDX-License-Identifier: MIT-0 */
/* See boot_loader.h. Counts and addresses are taken modulo 0x10000, so that
 * the loader behaves the same where unsigned short is wider. */
#include "boot_loader.h"

/* Element at of table, as a count or an address. */
#define ELEMENT(table, at) BOOT_16_BITS(BOOT_WORD(table, at))

/* The number of elements up to and including the block of 0 words, or 0
 * when a block runs past length first. */
static size_t table_extent(boot_words table, size_t length) {
    size_t at = 0;
    while (at < length) {
        size_t count = ELEMENT(table, at);
        if (count == 0u) {
            return at + 1u;
        }
        /* The block needs its address and count words: at + 2 + count <= length,
         * written so that nothing can overflow. */
        if (count >= length - at - 1u) {
            return 0;
        }
        at += BOOT_BLOCK_ELEMENTS(count);
    }
    return 0;
}

size_t BOOT_START_FUNCTION(struct boot_cursor* cursor, boot_words table, size_t length) {
    size_t extent = table_extent(table, length);
    cursor->next = table;
    /* Not "extent == 0 ? 0 : extent - 1": cc65 2.19 at -O takes that from the
     * wrong stack slot. */
    cursor->elements_left = 0;
    if (extent != 0u) {
        cursor->elements_left = extent - 1u;
    }
    cursor->block_left = 0;
    cursor->address = 0;
    return extent;
}

#if !defined(__GNUC__)
int boot_next(struct boot_cursor* cursor, unsigned short* address_out, unsigned short* word_out) {
    return BOOT_NEXT(cursor, address_out, word_out);
}

int boot_next_block(struct boot_cursor* cursor, struct boot_block* block) {
    return BOOT_NEXT_BLOCK(cursor, block);
}
#endif
