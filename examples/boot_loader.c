/* See boot_loader.h. Counts and addresses are taken modulo 0x10000, so that
 * the loader behaves the same where unsigned short is wider. */
/* Where the compiler has no inline functions, boot_next is defined here. */
#define BOOT_LOADER_C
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
        at += 2u + count;
    }
    return 0;
}

size_t boot_start(struct boot_cursor* cursor, boot_words table, size_t length) {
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

int boot_enter_block(struct boot_cursor* cursor) {
    /* Every block before the end holds at least one word. */
    if (cursor->elements_left == 0u) {
        return 0;
    }
    cursor->block_left = ELEMENT(cursor->next, 0);
    cursor->address = ELEMENT(cursor->next, 1);
    cursor->next = BOOT_WORDS_FROM(cursor->next, 2);
    cursor->elements_left -= 2u + cursor->block_left;
    return 1;
}

int boot_next_block(struct boot_cursor* cursor, struct boot_block* block) {
    unsigned count;
    if (cursor->block_left == 0u && boot_enter_block(cursor) == 0) {
        return 0;
    }
    count = cursor->block_left;
    /* The run stops at 0xFFFF; from 0x0000 the whole block fits. */
    if (cursor->address != 0u && count > 0xFFFFu - cursor->address + 1u) {
        count = 0xFFFFu - cursor->address + 1u;
    }
    block->words = cursor->next;
    block->count = count;
    block->address = cursor->address;
    cursor->next = BOOT_WORDS_FROM(cursor->next, count);
    cursor->block_left -= count;
    cursor->address = BOOT_16_BITS(cursor->address + count);
    return 1;
}
