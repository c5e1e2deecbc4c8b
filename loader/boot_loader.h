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
 *     #include "app_info.h"
 *
 *     struct boot_cursor cursor;
 *     unsigned short address, word;
 *     if (BOOT_CHECK(app_program) == 0)
 *         ... damaged, or not the table app_info.h was made from: do not
 *         start the DSP ...
 *     if (BOOT_START(&cursor, app_program) == 0)
 *         ... not a whole table: do not start the DSP ...
 *     while (BOOT_NEXT(&cursor, &address, &word))
 *         ... write word to the DSP at address ...
 *
 *     struct boot_block block;
 *     boot_words at;
 *     unsigned left;
 *     while (BOOT_NEXT_BLOCK(&cursor, &block)) {
 *         ... block.address: where the block's first word goes ...
 *         at = block.words;
 *         left = block.count;
 *         do {
 *             ... the next word: BOOT_TAKE_WORD(at) ...
 *         } while (--left != 0);
 *     }
 *
 * Lowercase names behave as functions: boot_start, boot_next and
 * boot_next_block evaluate each argument once. The uppercase BOOT_NEXT and
 * BOOT_NEXT_BLOCK are the same steps written out where they are used, the
 * fast forms where the compiler does not inline the functions (SDCC, cc65);
 * they evaluate the cursor and the block more than once, so pass them a
 * plain &variable. With gcc and clang both forms cost about the same (the
 * guide gives the one case, on AVR, where they differ by 2 cycles a word).
 * To hand out each word with its address, stepping the address through
 * the runs of BOOT_NEXT_BLOCK is faster than BOOT_NEXT everywhere.
 *
 * boot_check keeps a table of 256 CRC steps (512 bytes) in flash, or code
 * memory on the 8051; building boot_loader.c with -DBOOT_CHECK_SMALL drops
 * it, for parts short of flash: some 160 to 320 bytes in all in place of
 * 630 to 760, at up to three times the cycles a word. Both give the same
 * result.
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

/* A conversion said out loud, so that -Wconversion and C++'s
 * -Wold-style-cast stay quiet. */
#ifdef __cplusplus
#define BOOT_CAST(type, value) (static_cast<type>(value))
#else
#define BOOT_CAST(type, value) ((type)(value))
#endif

/* A value taken modulo 0x10000, as an unsigned short. */
#if USHRT_MAX > 0xFFFF
#define BOOT_16_BITS(value) BOOT_CAST(unsigned short, (value)&0xFFFFu)
#else
#define BOOT_16_BITS(value) BOOT_CAST(unsigned short, value)
#endif

/* The loader's link names carry the version of its interface, so that a
 * bootloader compiled with an older boot_loader.h does not link with this
 * boot_loader.c, or the other way round. */
#define BOOT_LINK_NAME(name) name##_v2
#define boot_next BOOT_LINK_NAME(boot_next)
#define boot_next_block BOOT_LINK_NAME(boot_next_block)

/* boot_words: where a table's elements lie, as the loader reads them;
 * BOOT_WORDS(name) gives a table's, BOOT_WORD(words, k) reads element k,
 * BOOT_WORDS_FROM(words, k) gives where element k lies, and
 * BOOT_TAKE_WORD(words) reads element 0 and moves the variable words on to
 * element 1, the fastest way through a run. */
#if defined(BOOT_TABLES_IN_FLASH)
#if !defined(__AVR__)
#error "BOOT_TABLES_IN_FLASH is for avr-gcc; other targets keep const tables in flash anyway"
#endif
#include <avr/pgmspace.h>
#define BOOT_TABLE_PLACEMENT PROGMEM
/* boot_start and boot_check under other names, so that files built with
 * and without the definition do not link together. */
#define BOOT_START_FUNCTION BOOT_LINK_NAME(boot_start_tables_in_flash)
#define BOOT_CHECK_FUNCTION BOOT_LINK_NAME(boot_check_tables_in_flash)
#if FLASHEND > 0xFFFF
/* A 16-bit pointer reaches only the first 64 KiB of flash: the tables are
 * found and read by their 24-bit flash addresses. */
#if !defined(pgm_get_far_address) || !defined(pgm_read_word_far)
#error                                                                                             \
    "this avr-libc cannot read flash past 64 KiB (no pgm_get_far_address): keep the tables in SRAM"
#endif
/* A struct, so that a plain pointer passed for it does not compile: the
 * 24-bit flash address in two parts, so that the low 16 bits can stay in
 * the Z register, which elpm reads through. */
typedef struct {
    unsigned short low;
    unsigned char high;
} boot_words;
static __inline__ boot_words boot_far_words(uint_farptr_t flash_address) {
    boot_words words;
    words.low = BOOT_CAST(unsigned short, flash_address);
    words.high = BOOT_CAST(unsigned char, flash_address >> 16);
    return words;
}
#define BOOT_FAR_ADDRESS(words) (BOOT_CAST(uint_farptr_t, (words).high) << 16 | (words).low)
/* Reads the word at *words with elpm and moves *words on past it, as elpm
 * Z+ moves RAMPZ:Z: RAMPZ is set once for both bytes, where
 * pgm_read_word_far sets it for each read. */
static __inline__ __attribute__((__always_inline__)) unsigned short
boot_far_take_word(boot_words* words) {
    unsigned short word;
    __asm__("out %[rampz], %1\n\t"
            "elpm %A0, Z+\n\t"
            "elpm %B0, Z+\n\t"
            "in %1, %[rampz]"
            : "=&r"(word), "+r"(words->high), "+z"(words->low)
            : [rampz] "I"(_SFR_IO_ADDR(RAMPZ)));
    return word;
}
#define BOOT_WORDS(name) boot_far_words(__extension__ pgm_get_far_address(name))
#define BOOT_WORD(words, k) pgm_read_word_far(BOOT_FAR_ADDRESS(words) + 2ul * (k))
#define BOOT_WORDS_FROM(words, k) boot_far_words(BOOT_FAR_ADDRESS(words) + 2ul * (k))
#define BOOT_TAKE_WORD(words) boot_far_take_word(&(words))
#define BOOT_TAKE_WORD_INTO(target, words) ((target) = BOOT_TAKE_WORD(words))
#else
typedef const unsigned short* boot_words;
#define BOOT_WORDS(name) (name)
#define BOOT_WORD(words, k) pgm_read_word(&(words)[k])
#define BOOT_WORDS_FROM(words, k) (&(words)[k])
#define BOOT_TAKE_WORD(words) pgm_read_word((words)++)
/* Slower than the two steps apart where a pointer can step on its own. */
#define BOOT_TAKE_WORD_INTO(target, words)                                                         \
    ((target) = BOOT_WORD(words, 0), (words) = BOOT_WORDS_FROM(words, 1))
#endif
#else
#define BOOT_TABLE_PLACEMENT
#define BOOT_START_FUNCTION BOOT_LINK_NAME(boot_start)
#define BOOT_CHECK_FUNCTION BOOT_LINK_NAME(boot_check)
#if defined(__SDCC_mcs51)
/* SDCC puts const data in the 8051's code memory, which a __code pointer
 * reads with movc: a generic pointer would test the memory space at every
 * read. */
typedef const __code unsigned short* boot_words;
#else
typedef const unsigned short* boot_words;
#endif
#define BOOT_WORDS(name) (name)
#define BOOT_WORD(words, k) ((words)[k])
#define BOOT_WORDS_FROM(words, k) (&(words)[k])
#define BOOT_TAKE_WORD(words) (*(words)++)
/* Slower than the two steps apart where a pointer can step on its own. */
#define BOOT_TAKE_WORD_INTO(target, words)                                                         \
    ((target) = BOOT_WORD(words, 0), (words) = BOOT_WORDS_FROM(words, 1))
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

/* The next run of words, each going to the address after the last one's. */
struct boot_block {
    boot_words words;       /* BOOT_WORD(block.words, k) is word k, k < count */
    unsigned count;         /* at least 1 */
    unsigned short address; /* of word 0 */
};

/* Checks the whole table before anything is handed out. length is the
 * number of elements of table (BOOT_LENGTH); nothing beyond it is read.
 *
 * If the blocks run past length before the block of 0 words, the result is
 * 0 and nothing is handed out. Otherwise the result is the number of
 * elements up to and including the block of 0 words, which is length for a
 * table from dsphdr. */
size_t BOOT_START_FUNCTION(struct boot_cursor* cursor, boot_words table, size_t length);

/* boot_start on a table by its name, which it takes once, so that one
 * table's words cannot go with another's length. */
#define BOOT_START(cursor, name) boot_start(cursor, BOOT_WORDS(name), BOOT_LENGTH(name))

/* Checks a whole table before anything of it is handed out: its structure,
 * as boot_start does, then its checksum, the CRC-16/XMODEM of every element
 * up to and including the block of 0 words (polynomial 0x1021, initial
 * value 0, each element most significant bit first), which dsphdr-info
 * writes as <table>_CHECKSUM. length is as for boot_start; nothing beyond
 * it is read.
 *
 * The result is 0 when the structure is not whole or the checksum differs,
 * and otherwise what boot_start gives for the table: the number of elements
 * up to and including the block of 0 words. */
size_t BOOT_CHECK_FUNCTION(boot_words table, size_t length, unsigned checksum);
#define boot_check(table, length, checksum) BOOT_CHECK_FUNCTION(table, length, checksum)

/* The checksum of boot_check carried on over count more bytes in RAM, each
 * most significant bit first: crc is the register so far, 0 to begin with,
 * and the result the register after them. boot_unpack.c checks what it
 * unpacks with it, through the same table of CRC steps. */
#define boot_crc_add BOOT_LINK_NAME(boot_crc_add)
unsigned boot_crc_add(unsigned crc, const unsigned char* bytes, unsigned count);

/* A table's checksum from the facts header dsphdr-info writes, included
 * after the table's header; BOOT_CHECK checks a table by its name, which it
 * takes once. */
#define BOOT_CHECKSUM(name) (name##_CHECKSUM)
#define BOOT_CHECK(name) boot_check(BOOT_WORDS(name), BOOT_LENGTH(name), BOOT_CHECKSUM(name))

/* The elements a block of count words takes, its count and address
 * included, reckoned in size_t: where int is 16 bits and size_t wider
 * (H8/300H), 2u + count would wrap at 0xFFFF. */
#define BOOT_BLOCK_ELEMENTS(count) (BOOT_CAST(size_t, count) + 2u)

/* Moves into the next block the fields of a cursor, or copies of them; 0
 * when the table is done. Its value is otherwise 1, from a test that the
 * block holds words, which it does before the end (a constant 1 there makes
 * SDCC warn that it changed the flow). */
#define BOOT_ENTER_BLOCK(elements_left, block_left, address, next)                                 \
    ((elements_left) != 0u &&                                                                      \
     ((block_left) = BOOT_16_BITS(BOOT_TAKE_WORD(next)),                                           \
      (address) = BOOT_16_BITS(BOOT_TAKE_WORD(next)),                                              \
      (elements_left) -= BOOT_BLOCK_ELEMENTS(block_left), (block_left) != 0u))

/* boot_next written out where it is used: cursor, address_out and word_out
 * are evaluated more than once, so pass each a plain &variable. */
#define BOOT_NEXT(cursor, address_out, word_out)                                                   \
    (((cursor)->block_left != 0u ||                                                                \
      BOOT_ENTER_BLOCK((cursor)->elements_left, (cursor)->block_left, (cursor)->address,           \
                       (cursor)->next))                                                            \
         ? (*(address_out) = (cursor)->address,                                                    \
            (cursor)->address = BOOT_16_BITS((cursor)->address + 1u),                              \
            BOOT_TAKE_WORD_INTO(*(word_out), (cursor)->next), --(cursor)->block_left, 1)           \
         : 0)

/* The words of a block from address on that a run takes: up to address
 * 0xFFFF at most; from 0x0000 the whole block fits. */
#define BOOT_RUN(address, block_left)                                                              \
    ((address) != 0u && (block_left) > 0xFFFFu - (address) + 1u ? 0xFFFFu - (address) + 1u         \
                                                                : (block_left))

/* boot_next_block written out where it is used: cursor and block are
 * evaluated more than once, so pass each a plain &variable. */
#define BOOT_NEXT_BLOCK(cursor, block)                                                             \
    (((cursor)->block_left != 0u ||                                                                \
      BOOT_ENTER_BLOCK((cursor)->elements_left, (cursor)->block_left, (cursor)->address,           \
                       (cursor)->next))                                                            \
         ? ((block)->words = (cursor)->next, (block)->address = (cursor)->address,                 \
            (block)->count = BOOT_RUN((cursor)->address, (cursor)->block_left),                    \
            (cursor)->next = BOOT_WORDS_FROM((cursor)->next, (block)->count),                      \
            (cursor)->block_left -= (block)->count,                                                \
            (cursor)->address = BOOT_16_BITS((cursor)->address + (block)->count), 1)               \
         : 0)

/* Hands out the next word of the table, in table order, with its
 * destination: the block's address plus the word's place in the block,
 * wrapping from 0xFFFF to 0x0000. Is 1 when it stored a word in
 * *address_out and *word_out, 0 when the table is done.
 *
 * boot_next_block hands out the words of the current block that boot_next
 * has not, or else the next block, as one run up to address 0xFFFF at most:
 * a block whose addresses wrap from 0xFFFF to 0x0000 comes as two runs, the
 * second from 0x0000 on. Returns 1 when it stored a run in *block, 0 when
 * the table is done.
 *
 * gcc and clang inline these from here, at about the cost of the uppercase
 * forms: each keeps the cursor where the caller has it, in registers if it
 * can. For that boot_start hands the checking function the address of a
 * copy of the cursor only. Other compilers call them in boot_loader.c. */
#if defined(__GNUC__)
static __inline__ __attribute__((__always_inline__)) size_t
boot_start_by_copy(struct boot_cursor* cursor, boot_words table, size_t length) {
    struct boot_cursor copy;
    size_t extent = BOOT_START_FUNCTION(&copy, table, length);
    *cursor = copy;
    return extent;
}
#define boot_start(cursor, table, length) boot_start_by_copy(cursor, table, length)

static __inline__ __attribute__((__always_inline__)) int
boot_next(struct boot_cursor* cursor, unsigned short* address_out, unsigned short* word_out) {
    return BOOT_NEXT(cursor, address_out, word_out);
}

static __inline__ __attribute__((__always_inline__)) int boot_next_block(struct boot_cursor* cursor,
                                                                         struct boot_block* block) {
    return BOOT_NEXT_BLOCK(cursor, block);
}
#else
#define boot_start BOOT_START_FUNCTION
int boot_next(struct boot_cursor* cursor, unsigned short* address_out, unsigned short* word_out);
int boot_next_block(struct boot_cursor* cursor, struct boot_block* block);
#endif

#ifdef __cplusplus
}
#endif

#endif
