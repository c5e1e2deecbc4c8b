/* Reference loader for the boot tables in the headers dsphdr writes: what an
 * MCU bootloader does with app_program[] and app_data[]. Portable C99 (it
 * compiles as C++ too), no allocation, no library calls: copy it as it is.
 *
 * A table is a run of blocks: the number of words, the destination address,
 * then that many words. A block of 0 words (the count alone) ends it. */
#ifndef BOOT_LOADER_H
#define BOOT_LOADER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one word of the DSP's memory and the address it goes to. */
typedef void (*boot_store_word)(void* context, unsigned short address, unsigned short word);

/* Hands every word of table, in table order, to store with its destination:
 * the block's address plus the word's place in the block, wrapping from
 * 0xFFFF to 0x0000. length is the number of elements of table
 * (sizeof table / sizeof table[0]); nothing beyond it is read.
 *
 * The whole table is checked before the first word is stored: if its blocks
 * run past length before the block of 0 words, store is never called and
 * the result is 0. Otherwise the result is the number of elements up to and
 * including the block of 0 words, which is length for a table from dsphdr. */
size_t boot_load(const unsigned short* table, size_t length, boot_store_word store, void* context);

#ifdef __cplusplus
}
#endif

#endif
