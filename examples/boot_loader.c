/* See boot_loader.h. Every value is masked to 16 bits, so that the loader
 * behaves the same where unsigned short is wider. */
#include "boot_loader.h"

#if defined(BOOT_TABLES_IN_FLASH)
#define ELEMENT(table, at) (pgm_read_word(&(table)[at]) & 0xFFFFu)
#else
#define ELEMENT(table, at) ((table)[at] & 0xFFFFu)
#endif

/* The number of elements up to and including the block of 0 words, or 0
 * when a block runs past length first. */
static size_t table_extent(const unsigned short* table, size_t length) {
    size_t at = 0;
    while (at < length) {
        size_t count = ELEMENT(table, at);
        if (count == 0) {
            return at + 1;
        }
        /* The block needs its address and count words: at + 2 + count <= length,
         * written so that nothing can overflow. */
        if (count >= length - at - 1) {
            return 0;
        }
        at += 2 + count;
    }
    return 0;
}

size_t boot_start(struct boot_cursor* cursor, const unsigned short* table, size_t length) {
    size_t extent = table_extent(table, length);
    cursor->table = table;
    cursor->at = 0;
    /* The last element of the extent is the block of 0 words. */
    cursor->end = extent == 0 ? 0 : extent - 1;
    cursor->block_left = 0;
    cursor->address = 0;
    return extent;
}

int boot_next(struct boot_cursor* cursor, unsigned short* address, unsigned short* word) {
    /* Every block before the end holds at least one word. */
    if (cursor->block_left == 0) {
        if (cursor->at >= cursor->end) {
            return 0;
        }
        cursor->block_left = ELEMENT(cursor->table, cursor->at);
        cursor->address = ELEMENT(cursor->table, cursor->at + 1);
        cursor->at += 2;
    }
    *address = (unsigned short)cursor->address;
    *word = (unsigned short)ELEMENT(cursor->table, cursor->at);
    /* Unsigned arithmetic masked to 16 bits: 0xFFFF + 1 is 0x0000. */
    cursor->address = (cursor->address + 1u) & 0xFFFFu;
    ++cursor->at;
    --cursor->block_left;
    return 1;
}
