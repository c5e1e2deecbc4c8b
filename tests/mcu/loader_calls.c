/* SPDX-License-Identifier: MIT */
/* The loader's calls on the example firmware's plain tables, which the
 * example loads once, through BOOT_NEXT_BLOCK: here they are loaded again,
 * once through the word call and once through the block call, and for each
 * is reported on one line each table's extent, the number of words handed
 * out and a CRC-32 over the (address, word) pairs in load order, each value
 * most significant byte first. A third table of its own follows the two.
 * The program table and the third go through the lowercase names, the data
 * table through the uppercase ones. The board runs it once the example has
 * checked and loaded the tables. */
#include "boot_loader.h"
#include "report.h"
#include "target.h"

/* Defined by the example, which includes their headers. */
BOOT_TABLE(app_program);
BOOT_TABLE(app_data);
#include "app_info.h"

/* A table whose last two elements lie after its block of 0 words, so that
 * its extent is less than its length; boot_images.py holds the
 * same. */
BOOT_TABLE(tail);
const unsigned short tail[] = {2, 0xFFFF, 0x1234, 0x5678, 0, 0xDEAD, 0xBEEF};

struct totals {
    unsigned long crc; /* CRC-32 not yet inverted at the end */
    unsigned long words;
};

static void add_pair(struct totals* totals, unsigned short address, unsigned short word) {
    totals->crc = crc_pair(totals->crc, address, word);
    ++totals->words;
}

/* The cursor and the block through calls, which count how often the
 * loader's lowercase names evaluate them: once for each call, as for a
 * function. */
struct picks {
    struct boot_cursor cursor;
    struct boot_block block;
    unsigned cursors;
    unsigned blocks;
};

/* One for both loads, which on the 8051 lies in external RAM: its 128 bytes
 * of internal RAM hold no more than the loader and the rest of this. */
static TARGET_EXTERNAL_RAM struct picks picks;

static struct boot_cursor* pick_cursor(void) {
    ++picks.cursors;
    return &picks.cursor;
}

static struct boot_block* pick_block(void) {
    ++picks.blocks;
    return &picks.block;
}

static void add_block(struct totals* totals, const struct boot_block* block) {
    unsigned k;
    for (k = 0; k < block->count; ++k) {
        add_pair(totals, BOOT_16_BITS(block->address + k), BOOT_WORD(block->words, k));
    }
}

/* Through the lowercase names. */
static size_t load(struct totals* totals, int by_blocks, boot_words table, size_t length) {
    unsigned turns = 0;
    unsigned short address;
    unsigned short word;
    size_t extent;
    picks.cursors = 0;
    picks.blocks = 0;
    extent = boot_start(pick_cursor(), table, length);
    if (by_blocks) {
        while (boot_next_block(pick_cursor(), pick_block())) {
            ++turns;
            add_block(totals, &picks.block);
        }
    } else {
        while (boot_next(pick_cursor(), &address, &word)) {
            ++turns;
            add_pair(totals, address, word);
        }
    }
    /* A cursor or a block evaluated more than once spoils the report. */
    if (picks.cursors != turns + 2u || (by_blocks && picks.blocks != turns + 1u)) {
        totals->crc = 0;
    }
    return extent;
}

/* Through the uppercase names. */
static size_t load_fast(struct totals* totals, int by_blocks, boot_words table, size_t length) {
    unsigned short address;
    unsigned short word;
    size_t extent = boot_start(&picks.cursor, table, length);
    if (by_blocks) {
        while (BOOT_NEXT_BLOCK(&picks.cursor, &picks.block)) {
            add_block(totals, &picks.block);
        }
    } else {
        while (BOOT_NEXT(&picks.cursor, &address, &word)) {
            add_pair(totals, address, word);
        }
    }
    return extent;
}

static void put_extent(const char* name, size_t extent) {
    put_text(name);
    put_hex(extent, 4);
}

static void report(const char* call, int by_blocks) {
    struct totals totals;
    size_t program_extent;
    size_t data_extent;
    size_t tail_extent;
    /* In this order, which leaves SDCC's 8051 port no 0 in its accumulator
     * to pass a length's high byte by: the stage takes the code to be as
     * long for a table of any length. */
    totals.words = 0;
    totals.crc = 0xFFFFFFFFul;
    program_extent =
        load(&totals, by_blocks, BOOT_WORDS(app_program), BOOT_CAST(size_t, app_program_ELEMENTS));
    data_extent =
        load_fast(&totals, by_blocks, BOOT_WORDS(app_data), BOOT_CAST(size_t, app_data_ELEMENTS));
    tail_extent = load(&totals, by_blocks, BOOT_WORDS(tail), BOOT_LENGTH(tail));
    put_text(call);
    put_extent(" call: program ", program_extent);
    put_extent(" data ", data_extent);
    put_extent(" tail ", tail_extent);
    put_text(" words ");
    put_hex(totals.words, 8);
    put_text(" crc ");
    put_hex(totals.crc ^ 0xFFFFFFFFul, 8);
    put_text("\n");
}

void report_loader_calls(void) {
    report("word", 0);
    report("block", 1);
}
