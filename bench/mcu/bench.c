/* SPDX-License-Identifier: MIT */
/* Cycles per word of a load of bench_table (bench_table.h, written by
 * bench/mcu.py) into a DSP that stands in as its host port, two volatile
 * variables: an address and a word. The loader's loops are set against
 * hand-written floors that do the same stores, every loop storing inline so
 * that no side pays for a call that the other does not.
 *
 * The stretches, in the order bench/mcu.py names them: the marks alone,
 * whose cost bench/mcu.py takes off the others; a loop of known cost; the
 * word floor and the block floor; the word loop with boot_next, with
 * BOOT_NEXT, and over the runs of BOOT_NEXT_BLOCK; the block loop with
 * boot_next_block and with BOOT_NEXT_BLOCK; then the loader's check of the
 * whole table, BOOT_CHECK, which must pass for the last stretch to end
 * (bench_table_CHECKSUM comes with the table). */
#include "boot_loader.h"
#include "clock.h"
#include "target.h"

BOOT_TABLE(bench_table);
#include "bench_table.h"

static volatile unsigned short dsp_address;
static volatile unsigned short dsp_word;

/* Each loop is a function of its own, as a bootloader's load is, which the
 * compiler is told not to inline: inlined into main, a loop's registers are
 * chosen with main's and may come out better or worse than in the
 * bootloader. SDCC inlines nothing. */
#if defined(__GNUC__)
#define NOT_INLINED __attribute__((__noinline__))
#else
#define NOT_INLINED
#endif

/* The word loop as the guide writes it, with the call next, which has
 * boot_next's parameters: 0 for a refused table. */
#define WORD_LOOP(name, next)                                                                      \
    NOT_INLINED static int name(void) {                                                            \
        struct boot_cursor cursor;                                                                 \
        unsigned short address;                                                                    \
        unsigned short word;                                                                       \
        if (BOOT_START(&cursor, bench_table) == 0) {                                               \
            return 0;                                                                              \
        }                                                                                          \
        while (next(&cursor, &address, &word)) {                                                   \
            dsp_address = address;                                                                 \
            dsp_word = word;                                                                       \
        }                                                                                          \
        return 1;                                                                                  \
    }

WORD_LOOP(word_loop, boot_next)
WORD_LOOP(word_loop_fast, BOOT_NEXT)

/* The same job, each word with its address, over the runs BOOT_NEXT_BLOCK
 * hands out, as the guide writes it: the address steps with the word and
 * ends the run where it reaches the run's end, which a run never passes
 * (it may be 0x10000, taken as 0x0000). */
NOT_INLINED static int word_runs(void) {
    struct boot_cursor cursor;
    struct boot_block block;
    boot_words at;
    unsigned short address;
    unsigned short end;
    if (BOOT_START(&cursor, bench_table) == 0) {
        return 0;
    }
    while (BOOT_NEXT_BLOCK(&cursor, &block)) {
        at = block.words;
        address = block.address;
        end = (unsigned short)(block.address + block.count);
        do {
            dsp_address = address;
            dsp_word = BOOT_TAKE_WORD(at);
            ++address;
        } while (address != end);
    }
    return 1;
}

/* The block loop as the guide writes it, with the call next_block, which
 * has boot_next_block's parameters: a run holds at least one word, so the
 * count is tested after each. */
#define BLOCK_LOOP(name, next_block)                                                               \
    NOT_INLINED static int name(void) {                                                            \
        struct boot_cursor cursor;                                                                 \
        struct boot_block block;                                                                   \
        boot_words at;                                                                             \
        unsigned left;                                                                             \
        if (BOOT_START(&cursor, bench_table) == 0) {                                               \
            return 0;                                                                              \
        }                                                                                          \
        while (next_block(&cursor, &block)) {                                                      \
            dsp_address = block.address;                                                           \
            at = block.words;                                                                      \
            left = block.count;                                                                    \
            do {                                                                                   \
                dsp_word = BOOT_TAKE_WORD(at);                                                     \
            } while (--left != 0);                                                                 \
        }                                                                                          \
        return 1;                                                                                  \
    }

BLOCK_LOOP(block_loop, boot_next_block)
BLOCK_LOOP(block_loop_fast, BOOT_NEXT_BLOCK)

/* The floors read the table the fastest way each target allows, through a
 * pointer stepped past each element: FLOOR_POINTER(at) declares it,
 * FLOOR_START(at) sets it on the table's first element, FLOOR_NEXT(at) is
 * the next element and FLOOR_AFTER(at, count) is where at stands count
 * elements on. A loop ends when the pointer reaches its end, which on the
 * 8051 and the STM8 is 2 to 4 cycles a word faster than counting down, and
 * the same on the AVR; on the Z80 only the word floor's is (block_floor
 * says why). */
#if defined(__AVR__)
#include <avr/io.h>
/* ld, lpm or elpm with post-increment through Z, where the pointer stays:
 * avr-gcc would otherwise copy it between registers at every block, and at
 * -Os in and out of Z for every word. elpm steps RAMPZ:Z as one 24-bit
 * address, so RAMPZ is set once and the table may lie anywhere in flash. */
typedef unsigned short floor_words;
#if !defined(BOOT_TABLES_IN_FLASH)
#define FLOOR_START(at) ((at) = (floor_words)bench_table)
#define FLOOR_LOAD "ld %A0, Z+\n\tld %B0, Z+"
#elif FLASHEND > 0xFFFF
#define FLOOR_START(at)                                                                            \
    do {                                                                                           \
        uint_farptr_t start = __extension__ pgm_get_far_address(bench_table);                      \
        RAMPZ = (unsigned char)(start >> 16);                                                      \
        (at) = (floor_words)start;                                                                 \
    } while (0)
#define FLOOR_LOAD "elpm %A0, Z+\n\telpm %B0, Z+"
#else
#define FLOOR_START(at) ((at) = (floor_words)bench_table)
#define FLOOR_LOAD "lpm %A0, Z+\n\tlpm %B0, Z+"
#endif
#define FLOOR_AFTER(at, count) ((floor_words)((at) + 2u * (count)))
#define FLOOR_POINTER(at) register floor_words at __asm__("r30")
#define FLOOR_NEXT(at)                                                                             \
    __extension__({                                                                                \
        unsigned short element;                                                                    \
        __asm__(FLOOR_LOAD : "=r"(element), "+z"(at));                                             \
        element;                                                                                   \
    })
#elif defined(__SDCC_mcs51)
/* SDCC keeps const tables in code memory: a __code pointer reads them with
 * movc, where a generic one tests the memory space of every byte. */
typedef const __code unsigned short* floor_words;
#define FLOOR_START(at) ((at) = (floor_words)bench_table)
#define FLOOR_NEXT(at) (*(at)++)
#define FLOOR_AFTER(at, count) ((at) + (count))
#define FLOOR_POINTER(at) floor_words at
#else
typedef const unsigned short* floor_words;
#define FLOOR_START(at) ((at) = bench_table)
#define FLOOR_NEXT(at) (*(at)++)
#define FLOOR_AFTER(at, count) ((at) + (count))
#define FLOOR_POINTER(at) floor_words at
#endif

/* The floors trust the table: no check, no wrap of addresses. Each word
 * with its address, as the word loops store them; the address is stored,
 * then stepped, which SDCC compiles better than storing address++ (on the
 * STM8 that goes through a temporary on the stack, 5 cycles a word). */
NOT_INLINED static void word_floor(void) {
    FLOOR_POINTER(at);
    floor_words end;
    unsigned count;
    unsigned short address;
    FLOOR_START(at);
    while ((count = FLOOR_NEXT(at)) != 0) {
        address = FLOOR_NEXT(at);
        end = FLOOR_AFTER(at, count);
        do {
            dsp_address = address;
            ++address;
            dsp_word = FLOOR_NEXT(at);
        } while (at != end);
    }
}

/* The address once a block, then its words, as the block loops store them.
 * On the Z80 the words are counted down: SDCC keeps the pointer and the
 * count in registers either way, and the count's test (dec, ld, or, jr) is
 * 20 T-states a word cheaper than comparing the pointer with its end (two
 * ld, cp, sbc and two jumps). */
NOT_INLINED static void block_floor(void) {
    FLOOR_POINTER(at);
    unsigned count;
    FLOOR_START(at);
    while ((count = FLOOR_NEXT(at)) != 0) {
        dsp_address = FLOOR_NEXT(at);
#if defined(__SDCC_z80)
        do {
            dsp_word = FLOOR_NEXT(at);
        } while (--count != 0);
#else
        {
            floor_words end = FLOOR_AFTER(at, count);
            do {
                dsp_word = FLOOR_NEXT(at);
            } while (at != end);
        }
#endif
    }
}

/* A loop that refuses the table takes its mark away, and bench/mcu.py
 * counts one stretch too few. */
int main(void) {
    bench_mark();
    bench_mark();
    bench_known_loop();
    bench_mark();
    word_floor();
    bench_mark();
    block_floor();
    bench_mark();
    if (word_loop() != 0) {
        bench_mark();
    }
    if (word_loop_fast() != 0) {
        bench_mark();
    }
    if (word_runs() != 0) {
        bench_mark();
    }
    if (block_loop() != 0) {
        bench_mark();
    }
    if (block_loop_fast() != 0) {
        bench_mark();
    }
    if (BOOT_CHECK(bench_table) != 0u) {
        bench_mark();
    }
    bench_report();
    target_stop();
    return 0;
}
