/* SPDX-License-Identifier: MIT */
/* Cycles per word of a load of bench_table (bench_table.h, written by
 * bench/mcu.py) into a DSP that stands in as its host port, two volatile
 * variables: an address and a word. The loader's loops are set against
 * hand-written floors that do the same stores, every loop storing inline so
 * that no side pays for a call that the other does not.
 *
 * The stretches, in the order bench/mcu.py names them: a loop of known
 * cost; the word loop with boot_next, with BOOT_NEXT, and their floor; the
 * block loop with boot_next_block, with BOOT_NEXT_BLOCK, and their floor;
 * then the loader's check of the whole table, BOOT_CHECK, which must pass
 * for the last stretch to end (bench_table_CHECKSUM comes with the table). */
#include "boot_loader.h"
#include "clock.h"
#include "target.h"

BOOT_TABLE(bench_table);
#include "bench_table.h"

static volatile unsigned short dsp_address;
static volatile unsigned short dsp_word;

/* The word loop with the call next, which has boot_next's parameters. */
#define WORD_LOOP(name, next)                                                                      \
    static void name(void) {                                                                       \
        struct boot_cursor cursor;                                                                 \
        unsigned short address;                                                                    \
        unsigned short word;                                                                       \
        BOOT_START(&cursor, bench_table);                                                          \
        while (next(&cursor, &address, &word)) {                                                   \
            dsp_address = address;                                                                 \
            dsp_word = word;                                                                       \
        }                                                                                          \
    }

WORD_LOOP(word_loop, boot_next)
WORD_LOOP(word_loop_fast, BOOT_NEXT)

/* The block loop with the call next_block, which has boot_next_block's
 * parameters, as the header's usage comment and the guide write it: a run
 * holds at least one word, so the count is tested after each. */
#define BLOCK_LOOP(name, next_block)                                                               \
    static void name(void) {                                                                       \
        struct boot_cursor cursor;                                                                 \
        struct boot_block block;                                                                   \
        boot_words at;                                                                             \
        unsigned left;                                                                             \
        BOOT_START(&cursor, bench_table);                                                          \
        while (next_block(&cursor, &block)) {                                                      \
            dsp_address = block.address;                                                           \
            at = block.words;                                                                      \
            left = block.count;                                                                    \
            do {                                                                                   \
                dsp_word = BOOT_TAKE_WORD(at);                                                     \
            } while (--left != 0);                                                                 \
        }                                                                                          \
    }

BLOCK_LOOP(block_loop, boot_next_block)
BLOCK_LOOP(block_loop_fast, BOOT_NEXT_BLOCK)

/* The floors read the table the fastest way each target allows, through a
 * pointer stepped past each element: FLOOR_POINTER(at) declares it,
 * FLOOR_START(at) sets it on the table's first element, FLOOR_NEXT(at) is
 * the next element and FLOOR_AFTER(at, count) is where at stands count
 * elements on. A loop ends when the pointer reaches its end, which on
 * SDCC's targets is 2 to 4 cycles a word faster than counting down, and
 * the same on the AVR. */
#if defined(BOOT_TABLES_IN_FLASH)
#include <avr/io.h>
/* lpm or elpm with post-increment, 3 cycles a byte, through Z, where the
 * pointer stays: avr-gcc -Os would otherwise copy it in and out of Z for
 * every word. elpm steps RAMPZ:Z as one 24-bit address, so RAMPZ is set
 * once and the table may lie anywhere in flash. */
typedef unsigned short floor_words;
#if FLASHEND > 0xFFFF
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
 * with its address, as the word loop stores them. */
static void word_floor(void) {
    FLOOR_POINTER(at);
    floor_words end;
    unsigned count;
    unsigned short address;
    FLOOR_START(at);
    while ((count = FLOOR_NEXT(at)) != 0) {
        address = FLOOR_NEXT(at);
        end = FLOOR_AFTER(at, count);
        do {
            dsp_address = address++;
            dsp_word = FLOOR_NEXT(at);
        } while (at != end);
    }
}

/* The address once a block, then its words, as the block loops store them. */
static void block_floor(void) {
    FLOOR_POINTER(at);
    floor_words end;
    unsigned count;
    FLOOR_START(at);
    while ((count = FLOOR_NEXT(at)) != 0) {
        dsp_address = FLOOR_NEXT(at);
        end = FLOOR_AFTER(at, count);
        do {
            dsp_word = FLOOR_NEXT(at);
        } while (at != end);
    }
}

int main(void) {
    bench_mark();
    bench_known_loop();
    bench_mark();
    word_loop();
    bench_mark();
    word_loop_fast();
    bench_mark();
    word_floor();
    bench_mark();
    block_loop();
    bench_mark();
    block_loop_fast();
    bench_mark();
    block_floor();
    bench_mark();
    if (BOOT_CHECK(bench_table) != 0u) {
        bench_mark();
    }
    bench_report();
    target_stop();
    return 0;
}
