/* See boot_loader.h. Every value is masked to 16 bits, so that the loader
 * behaves the same where unsigned short is wider. */
#include "boot_loader.h"

/* The number of elements up to and including the block of 0 words, or 0
 * when a block runs past length first. */
static size_t table_extent(const unsigned short* table, size_t length) {
    size_t at = 0;
    while (at < length) {
        size_t count = table[at] & 0xFFFFu;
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

size_t boot_load(const unsigned short* table, size_t length, boot_store_word store, void* context) {
    size_t extent = table_extent(table, length);
    size_t at = 0;
    /* The last element of the extent is the block of 0 words. */
    while (at + 1 < extent) {
        size_t count = table[at] & 0xFFFFu;
        /* Unsigned arithmetic masked to 16 bits: 0xFFFF + 1 is 0x0000. */
        unsigned address = table[at + 1] & 0xFFFFu;
        size_t k;
        for (k = 0; k < count; ++k) {
            store(context, (unsigned short)address, (unsigned short)(table[at + 2 + k] & 0xFFFFu));
            address = (address + 1u) & 0xFFFFu;
        }
        at += 2 + count;
    }
    return extent;
}
