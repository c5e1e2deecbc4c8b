/* SPDX-License-Identifier: MIT-0 */
/* Reference loader for the boot tables in the headers dsphdr writes: what an
 * MCU bootloader does with app_program[] and app_data[]. C89 to C11 and C++98
 * to C++20, no allocation, no library calls, no function pointers: copy it as
 * it is.
 *
 * A table is a run of blocks: the number of words, the destination address,
 * then that many words. A block of 0 words (the count alone) ends it.
 *
 * Use: declare each table with BOOT_TABLE before including its header, in
 * the one source file that includes it, then walk it with a cursor, a word
 * or a block at a time:
 *
 *     #include "boot_loader.h"
 *     BOOT_TABLE(app_program);
 *     #include "app_code.h"
 *
 *     struct boot_cursor cursor;
 *     unsigned short address, word;
 *     if (boot_start(&cursor, BOOT_WORDS(app_program), BOOT_LENGTH(app_program)) == 0)
 *         ... not a whole table: do not start the DSP ...
 *     while (boot_next(&cursor, &address, &word))
 *         ... write word to the DSP at address ...
 *
 *     struct boot_block block;
 *     while (boot_next_block(&cursor, &block))
 *         ... block.count words from block.address on: BOOT_WORD(block.words, k) ...
 *
 * On AVR, building every source file of the bootloader with
 * -DBOOT_TABLES_IN_FLASH keeps the tables in flash: BOOT_TABLE places them
 * there and the loader reads them with the lpm instruction, or elpm on parts
 * with more than 64 KiB of flash. Without it avr-gcc copies them into SRAM at
 * start-up. A file built without the definition does not link with one built
 * with it. */
#ifndef BOOT_LOADER_H
#define BOOT_LOADER_H

#include <limits.h>
#include <stddef.h>

/* Each element of a table is a 16-bit word. */
#if USHRT_MAX < 0xFFFF
#error                                                                                             \
    "unsigned short is narrower than 16 bits here (avr-gcc's -mint8?): the tables' words do not fit in it"
#endif

/* A value taken modulo 0x10000, which storing it in a 16-bit unsigned short
 * does already. */
#if USHRT_MAX > 0xFFFF
#define BOOT_16_BITS(value) ((value)&0xFFFFu)
#else
#define BOOT_16_BITS(value) (value)
#endif

/* boot_words: where a table's elements lie, as the loader reads them;
 * BOOT_WORDS(name) gives a table's, BOOT_WORD(words, k) reads element k and
 * BOOT_WORDS_FROM(words, k) gives where element k lies. */
#if defined(BOOT_TABLES_IN_FLASH)
#if !defined(__AVR__)
#error "BOOT_TABLES_IN_FLASH is for avr-gcc; other targets keep const tables in flash anyway"
#endif
#include <avr/pgmspace.h>
#define BOOT_TABLE_PLACEMENT PROGMEM
/* The loader's functions under other names, so that files built with and
 * without the definition do not link together. */
#define boot_start boot_start_tables_in_flash
#define boot_next_block boot_next_block_tables_in_flash
#if FLASHEND > 0xFFFF
/* A 16-bit pointer reaches only the first 64 KiB of flash: the tables are
 * found and read by their 24-bit flash addresses. */
#if !defined(pgm_get_far_address) || !defined(pgm_read_word_far)
#error                                                                                             \
    "this avr-libc cannot read flash past 64 KiB (no pgm_get_far_address): keep the tables in SRAM"
#endif
/* A struct, so that a plain pointer passed for it does not compile. */
typedef struct {
    uint_farptr_t flash_address;
} boot_words;
static __inline__ boot_words boot_far_words(uint_farptr_t flash_address) {
    boot_words words;
    words.flash_address = flash_address;
    return words;
}
#define BOOT_WORDS(name) boot_far_words(__extension__ pgm_get_far_address(name))
#define BOOT_WORD(words, k) pgm_read_word_far((words).flash_address + 2ul * (k))
#define BOOT_WORDS_FROM(words, k) boot_far_words((words).flash_address + 2ul * (k))
#else
typedef const unsigned short* boot_words;
#define BOOT_WORDS(name) (name)
#define BOOT_WORD(words, k) pgm_read_word(&(words)[k])
#define BOOT_WORDS_FROM(words, k) (&(words)[k])
#endif
#else
#define BOOT_TABLE_PLACEMENT
typedef const unsigned short* boot_words;
#define BOOT_WORDS(name) (name)
#define BOOT_WORD(words, k) ((words)[k])
#define BOOT_WORDS_FROM(words, k) (&(words)[k])
#endif

/* Declares a table so that the definition in its header, included after
 * it, takes the placement of this build; BOOT_LENGTH needs it. */
#define BOOT_TABLE(name)                                                                           \
    enum { name##_declared_with_BOOT_TABLE = 1 };                                                  \
    extern const unsigned short name[] BOOT_TABLE_PLACEMENT

/* The number of elements of a table whose definition is in sight. It does
 * not compile for a table not declared with BOOT_TABLE, whose placement may
 * not be the one the loader reads. */
#define BOOT_LENGTH(name) (name##_declared_with_BOOT_TABLE * (sizeof(name) / sizeof(name)[0]))

#ifdef __cplusplus
extern "C" {
#endif

/* Where the walk of one table stands; boot_start sets every field. */
struct boot_cursor {
    boot_words next;        /* the next element to read */
    size_t elements_left;   /* before the block of 0 words; 0 for a refused table */
    unsigned block_left;    /* words of the current block not yet handed out */
    unsigned short address; /* where the next word of the current block goes */
};

/* Checks the whole table before anything is handed out. length is the
 * number of elements of table (BOOT_LENGTH); nothing beyond it is read.
 *
 * If the blocks run past length before the block of 0 words, the result is
 * 0 and nothing is handed out. Otherwise the result is the number of
 * elements up to and including the block of 0 words, which is length for a
 * table from dsphdr. */
size_t boot_start(struct boot_cursor* cursor, boot_words table, size_t length);

/* The next run of words, each going to the address after the last one's. */
struct boot_block {
    boot_words words;       /* BOOT_WORD(block.words, k) is word k, k < count */
    unsigned count;         /* at least 1 */
    unsigned short address; /* of word 0 */
};

/* Hands out the words of the current block that boot_next has not, or else
 * the next block, as one run up to address 0xFFFF at most: a block whose
 * addresses wrap from 0xFFFF to 0x0000 comes as two runs, the second from
 * 0x0000 on. Returns 1 when it stored a run in *block, 0 when the table is
 * done. */
int boot_next_block(struct boot_cursor* cursor, struct boot_block* block);

#ifdef __cplusplus
}
#endif

/* Moves into the next block the fields of a cursor, or copies of them; 0
 * when the table is done. Its value is otherwise 1, from a test that the
 * block holds words, which it does before the end (a constant 1 there makes
 * SDCC warn that it changed the flow). */
#define BOOT_ENTER_BLOCK(elements_left, block_left, address, next)                                 \
    ((elements_left) != 0u &&                                                                      \
     ((block_left) = BOOT_16_BITS(BOOT_WORD(next, 0)),                                             \
      (address) = BOOT_16_BITS(BOOT_WORD(next, 1)), (next) = BOOT_WORDS_FROM(next, 2),             \
      (elements_left) -= 2u + (block_left), (block_left) != 0u))

/* Hands out the next word of the table, in table order, with its
 * destination: the block's address plus the word's place in the block,
 * wrapping from 0xFFFF to 0x0000. Is 1 when it stored a word in
 * *address_out and *word_out, 0 when the table is done.
 *
 * A macro with no call in it, so that every compiler keeps the cursor, the
 * address and the word where the caller has them, in registers if it can:
 * cursor may be evaluated more than once, so pass a plain &variable. */
#define boot_next(cursor, address_out, word_out)                                                   \
    (((cursor)->block_left != 0u ||                                                                \
      BOOT_ENTER_BLOCK((cursor)->elements_left, (cursor)->block_left, (cursor)->address,           \
                       (cursor)->next))                                                            \
         ? (*(address_out) = (cursor)->address,                                                    \
            (cursor)->address = BOOT_16_BITS((cursor)->address + 1u),                              \
            *(word_out) = BOOT_WORD((cursor)->next, 0),                                            \
            (cursor)->next = BOOT_WORDS_FROM((cursor)->next, 1), --(cursor)->block_left, 1)        \
         : 0)

#endif
