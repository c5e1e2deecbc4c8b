/* SPDX-License-Identifier: MIT */
/* Cycles per word of a load of bench_table (bench_table.h, written by
 * bench/mcu.py) into a DSP that stands in as two volatile sinks: through the
 * word call, through the block call streaming each block's words as a host
 * port with address auto-increment takes them, and by the floor, a
 * hand-written loop that walks the blocks and stores each word inline. A
 * stretch of known cost comes first. */
#include "boot_loader.h"
#include "clock.h"
#include "target.h"

BOOT_TABLE(bench_table);
#include "bench_table.h"

static volatile unsigned short dsp_address;
static volatile unsigned short dsp_word;

static void write_dsp_word(unsigned short address, unsigned short word) {
    dsp_address = address;
    dsp_word = word;
}

static void load_by_words(void) {
    struct boot_cursor cursor;
    unsigned short address;
    unsigned short word;
    boot_start(&cursor, BOOT_WORDS(bench_table), BOOT_LENGTH(bench_table));
    while (boot_next(&cursor, &address, &word)) {
        write_dsp_word(address, word);
    }
}

static void load_by_blocks(void) {
    struct boot_cursor cursor;
    struct boot_block block;
    boot_words at;
    unsigned left;
    boot_start(&cursor, BOOT_WORDS(bench_table), BOOT_LENGTH(bench_table));
    while (boot_next_block(&cursor, &block)) {
        dsp_address = block.address;
        at = block.words;
        for (left = block.count; left != 0; --left) {
            dsp_word = BOOT_WORD(at, 0);
            at = BOOT_WORDS_FROM(at, 1);
        }
    }
}

/* Trusts the table: no check, no wrap of addresses. */
static void load_floor(void) {
    boot_words at = BOOT_WORDS(bench_table);
    unsigned count;
    unsigned short address;
    while ((count = BOOT_WORD(at, 0)) != 0) {
        address = BOOT_WORD(at, 1);
        at = BOOT_WORDS_FROM(at, 2);
        do {
            dsp_address = address++;
            dsp_word = BOOT_WORD(at, 0);
            at = BOOT_WORDS_FROM(at, 1);
        } while (--count != 0);
    }
}

int main(void) {
    bench_mark();
    bench_known_loop();
    bench_mark();
    load_by_words();
    bench_mark();
    load_by_blocks();
    bench_mark();
    load_floor();
    bench_mark();
    bench_report();
    target_stop();
    return 0;
}
