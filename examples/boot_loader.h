/* Reference loader for the boot tables in the headers dsphdr writes: what an
 * MCU bootloader does with app_program[] and app_data[]. C99 (it compiles as
 * C++ too), no allocation, no library calls, no function pointers: copy it as
 * it is.
 *
 * A table is a run of blocks: the number of words, the destination address,
 * then that many words. A block of 0 words (the count alone) ends it.
 *
 * Use: declare each table with BOOT_TABLE before including its header, in
 * the one source file that includes it, then walk it with a cursor:
 *
 *     #include "boot_loader.h"
 *     BOOT_TABLE(app_program);
 *     #include "app_code.h"
 *
 *     struct boot_cursor cursor;
 *     unsigned short address, word;
 *     if (boot_start(&cursor, app_program, BOOT_LENGTH(app_program)) == 0)
 *         ... not a whole table: do not start the DSP ...
 *     while (boot_next(&cursor, &address, &word))
 *         ... write word to the DSP at address ...
 *
 * On AVR, building every source file of the bootloader with
 * -DBOOT_TABLES_IN_FLASH keeps the tables in flash: BOOT_TABLE places them
 * there and the loader reads them with the lpm instruction. Without it
 * avr-gcc copies them into SRAM at start-up. */
#ifndef BOOT_LOADER_H
#define BOOT_LOADER_H

#include <stddef.h>

#if defined(BOOT_TABLES_IN_FLASH)
#if !defined(__AVR__)
#error "BOOT_TABLES_IN_FLASH is for avr-gcc; other targets keep const tables in flash anyway"
#endif
#include <avr/pgmspace.h>
#define BOOT_TABLE_PLACEMENT PROGMEM
#else
#define BOOT_TABLE_PLACEMENT
#endif

/* Declares a table so that the definition in its header, included after
 * it, takes the placement of this build. */
#define BOOT_TABLE(name) extern const unsigned short name[] BOOT_TABLE_PLACEMENT

/* The number of elements of a table whose definition is in sight. */
#define BOOT_LENGTH(name) (sizeof(name) / sizeof(name)[0])

#ifdef __cplusplus
extern "C" {
#endif

/* Where the walk of one table stands; boot_start sets every field. */
struct boot_cursor {
    const unsigned short* table;
    size_t at;         /* the next element to read */
    size_t end;        /* the block of 0 words; 0 for a refused table */
    size_t block_left; /* words of the current block not yet handed out */
    unsigned address;  /* where the next word of the current block goes */
};

/* Checks the whole table before anything is handed out. length is the
 * number of elements of table (BOOT_LENGTH); nothing beyond it is read.
 *
 * If the blocks run past length before the block of 0 words, the result is
 * 0 and boot_next hands out nothing. Otherwise the result is the number of
 * elements up to and including the block of 0 words, which is length for a
 * table from dsphdr. */
size_t boot_start(struct boot_cursor* cursor, const unsigned short* table, size_t length);

/* Hands out the next word of the table, in table order, with its
 * destination: the block's address plus the word's place in the block,
 * wrapping from 0xFFFF to 0x0000. Returns 1 when it stored a word in
 * *address and *word, 0 when the table is done. */
int boot_next(struct boot_cursor* cursor, unsigned short* address, unsigned short* word);

#ifdef __cplusplus
}
#endif

#endif
