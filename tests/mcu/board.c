/* SPDX-License-Identifier: MIT */
/* The board of the example firmware on each target: its DSP is the report,
 * which goes out through the target's way out (target.h). It runs the
 * example's bootloader once and reports, on one line each, the tables the
 * example found, whether it loaded and released the DSP, the words written
 * into each memory and a CRC-32 over the (address, word) pairs in load
 * order, each value most significant byte first. A word written while the
 * DSP is not held in reset, or into program memory after data memory,
 * spoils the CRC. The DSP's memories are not kept, which the smaller
 * targets have no RAM for: the board does not read back.
 *
 * With the plain tables, once the example has checked and loaded them, it
 * loads them again through the loader's other calls, once through the word
 * call and once through the block call, and reports for each, on one line,
 * each table's extent, the number of words handed out and a CRC-32 over
 * the (address, word) pairs in load order. A third table of its own follows
 * the two. The program table and the third go through the lowercase names,
 * the data table through the uppercase ones. */
#include "boot_loader.h"
#include "target.h"

/* The CRC-32's steps for four bits, which on the slower simulators make
 * the board's CRC of the largest tables take a quarter of the time that a
 * step a bit takes. */
static const unsigned long crc_nibble_steps[16] = {
    0x00000000ul, 0x1DB71064ul, 0x3B6E20C8ul, 0x26D930ACul, 0x76DC4190ul, 0x6B6B51F4ul,
    0x4DB26158ul, 0x5005713Cul, 0xEDB88320ul, 0xF00F9344ul, 0xD6D6A3E8ul, 0xCB61B38Cul,
    0x9B64C2B0ul, 0x86D3D2D4ul, 0xA00AE278ul, 0xBDBDF21Cul};

static unsigned long crc_byte(unsigned long crc, unsigned value) {
    crc = (crc >> 4) ^ crc_nibble_steps[(crc ^ value) & 0xFu];
    return (crc >> 4) ^ crc_nibble_steps[(crc ^ (value >> 4)) & 0xFu];
}

/* crc, not inverted, with the pair's four bytes added, each value most
 * significant byte first. */
static unsigned long crc_pair(unsigned long crc, unsigned short address, unsigned short word) {
    crc = crc_byte(crc, address >> 8u);
    crc = crc_byte(crc, address);
    crc = crc_byte(crc, word >> 8u);
    return crc_byte(crc, word);
}

static void put_text(const char* text) {
    while (*text != '\0') {
        target_put_char(*text++);
    }
}

/* The digits low of value, most significant first. */
static void put_hex(unsigned long value, unsigned digits) {
    while (digits-- > 0) {
        target_put_char("0123456789ABCDEF"[(value >> (4 * digits)) & 0xFu]);
    }
}

#if !defined(FIRMWARE_PACKED)
/* Defined by the example, which includes their headers. */
BOOT_TABLE(app_program);
BOOT_TABLE(app_data);
#include "app_info.h"

/* A table whose last two elements lie after its block of 0 words, so that
 * its extent is less than its length; boot_images.py holds the same. */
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
#endif

int boot_dsp(void);

struct dsp {
    unsigned long crc; /* CRC-32 not yet inverted at the end */
    unsigned long words[2];
    int memory;
    unsigned short address;
    int in_reset;
    int released;
};

static TARGET_EXTERNAL_RAM struct dsp dsp;

void dsp_hold_in_reset(void) {
    dsp.in_reset = 1;
}

void dsp_set_address(int memory, unsigned short address) {
    if (memory < dsp.memory || memory > 1) {
        dsp.crc = 0;
    }
    dsp.memory = memory;
    dsp.address = address;
}

void dsp_write(unsigned short word) {
    if (!dsp.in_reset) {
        dsp.crc = 0;
        return;
    }
    dsp.crc = crc_pair(dsp.crc, dsp.address, word);
    dsp.address = BOOT_16_BITS(dsp.address + 1u);
    ++dsp.words[dsp.memory];
}

void dsp_release(void) {
    dsp.released = dsp.in_reset;
    dsp.in_reset = 0;
}

void report_dsp_tables(unsigned long identity, unsigned long program, unsigned long data) {
    put_text("check: program ");
    put_hex(program, 8);
    put_text(" data ");
    put_hex(data, 8);
    put_text(" identity ");
    put_hex(identity, 8);
    put_text("\n");
}

int main(void) {
    int loaded;
    dsp.crc = 0xFFFFFFFFul;
    loaded = boot_dsp();
    put_text("dsp: loaded ");
    put_hex(loaded != 0 ? 1ul : 0ul, 1);
    put_text(" released ");
    put_hex(dsp.released != 0 ? 1ul : 0ul, 1);
    put_text(" program ");
    put_hex(dsp.words[0], 8);
    put_text(" data ");
    put_hex(dsp.words[1], 8);
    put_text(" crc ");
    put_hex(dsp.crc ^ 0xFFFFFFFFul, 8);
    put_text("\n");
#if !defined(FIRMWARE_PACKED)
    if (loaded) {
        report("word", 0);
        report("block", 1);
    }
#endif
    target_stop();
    return 0;
}
