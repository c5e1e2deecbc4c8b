/* SPDX-License-Identifier: MIT-0 */
/* Example firmware: a bootloader that loads the DSP's two memories from the
 * tables dsphdr made from app.out, with the DSP held in reset, and releases
 * it only when both tables came whole. It reports which pair of tables it
 * holds, their identity from app_info.h, checks both before it writes a
 * word, loads them a block at a time and, where the board reads the DSP's
 * memories back (FIRMWARE_READ_BACK), compares every word it wrote. On any
 * refusal the DSP stays in reset, so that it never starts with corrupt
 * memory; what to do then is the board's: report it, try again from another
 * copy, or stop.
 *
 * One build carries one form of the tables: the plain ones of app_code.h
 * and app_data.h, or, built with -DFIRMWARE_PACKED, the packed ones of
 * app_packed.h, which take less flash and which boot_unpack.c unpacks.
 *
 * The board provides the calls below and main, and its build defines
 * FIRMWARE_BOARD. Built as the example's build files do, without a board,
 * the firmware brings its own: on the host a stand-in DSP that reads back,
 * and a main that loads the plain tables with boot_dsp, unpacks the packed
 * ones beside them and exits with 0 only when both gave the DSP the same
 * words; on a microcontroller a volatile stand-in for the DSP's host port,
 * and a main that runs boot_dsp and reports nothing. */
#include "boot_loader.h"

#if !defined(FIRMWARE_BOARD) && !defined(__AVR__) && !(defined(__ARM_EABI__) && !defined(__linux__))
#define FIRMWARE_ON_HOST
#define FIRMWARE_READ_BACK
#endif

/* The DSP's memories. */
#define DSP_PROGRAM 0
#define DSP_DATA 1

/* The board's. Holds the DSP in reset, and keeps it there. */
void dsp_hold_in_reset(void);
/* Sets the DSP's host port on an address of one of its memories. */
void dsp_set_address(int memory, unsigned short address);
/* Writes a word at the port's address and moves it on to the next, from
 * 0xFFFF to 0x0000. */
void dsp_write(unsigned short word);
#if defined(FIRMWARE_READ_BACK)
/* Reads the word at the port's address and moves it on to the next. */
unsigned short dsp_read(void);
#endif
/* Lets the DSP start from what was written. */
void dsp_release(void);
/* Says which pair of tables the firmware holds, and of each table the
 * elements it was found whole with, or 0 where it was refused or not
 * reached. */
void report_dsp_tables(unsigned long identity, unsigned long program, unsigned long data);

#include "app_info.h"

/* The 8051's internal RAM is 128 bytes: the loader's cursor, the decoder's
 * window and state go to external RAM. */
#if defined(__SDCC_mcs51)
#define LARGE_RAM __xdata
#else
#define LARGE_RAM
#endif

#if !defined(FIRMWARE_PACKED) || defined(FIRMWARE_ON_HOST)
BOOT_TABLE(app_program);
#include "app_code.h"
BOOT_TABLE(app_data);
#include "app_data.h"

static LARGE_RAM struct boot_cursor cursor;
static LARGE_RAM struct boot_block block;

/* Writes a checked table into memory, a block at a time: the port takes
 * each block's address once, then its words. Where the board reads back,
 * each block is read back once written, before a later block may write the
 * same address again: nonzero when every word read is the table's. */
static int load_table(boot_words table, size_t length, int memory) {
    boot_words at;
    unsigned left;
    if (boot_start(&cursor, table, length) == 0) {
        return 0;
    }
    while (BOOT_NEXT_BLOCK(&cursor, &block)) {
        dsp_set_address(memory, block.address);
        at = block.words;
        left = block.count;
        do {
            dsp_write(BOOT_TAKE_WORD(at));
        } while (--left != 0);
#if defined(FIRMWARE_READ_BACK)
        dsp_set_address(memory, block.address);
        at = block.words;
        left = block.count;
        do {
            if (dsp_read() != BOOT_TAKE_WORD(at)) {
                return 0;
            }
        } while (--left != 0);
#endif
    }
    return 1;
}

/* Checks both tables, reports them and loads them: nonzero when both are
 * in the DSP. */
static int load_plain_tables(void) {
    size_t program = BOOT_CHECK(app_program);
    size_t data = BOOT_CHECK(app_data);
    report_dsp_tables(app_IDENTITY, program, data);
    if (program == 0 || data == 0) {
        /* Damaged, or not the tables app_info.h was made from: load
         * nothing of them. */
        return 0;
    }
    return load_table(BOOT_WORDS(app_program), BOOT_LENGTH(app_program), DSP_PROGRAM) &&
           load_table(BOOT_WORDS(app_data), BOOT_LENGTH(app_data), DSP_DATA);
}
#endif

#if defined(FIRMWARE_PACKED) || defined(FIRMWARE_ON_HOST)
#include "boot_unpack.h"

BOOT_PACKED_TABLE(app_program_packed);
BOOT_PACKED_TABLE(app_data_packed);
#include "app_packed.h"

/* The packed tables must be those that app_info.h describes, whose identity
 * the firmware reports: packed from other tables, they stop the build. */
#if app_program_PACKED_ELEMENTS != app_program_ELEMENTS ||                                         \
    app_program_PACKED_CHECKSUM != app_program_CHECKSUM ||                                         \
    app_data_PACKED_ELEMENTS != app_data_ELEMENTS || app_data_PACKED_CHECKSUM != app_data_CHECKSUM
#error "app_packed.h holds other tables than those of app_info.h"
#endif

/* One window for both tables, as large as the larger stream's. */
#if app_program_PACKED_WINDOW > app_data_PACKED_WINDOW
#define WINDOW_BYTES app_program_PACKED_WINDOW
#else
#define WINDOW_BYTES app_data_PACKED_WINDOW
#endif
static LARGE_RAM unsigned char window[WINDOW_BYTES];
static LARGE_RAM struct boot_unpacker unpacker;
static LARGE_RAM struct boot_unpacked run;

/* Unpacks the table the unpacker was started on into memory, each run as
 * load_table writes a block: nonzero when it came whole, checksum and all,
 * and where the board reads back, every word read is the table's. */
static int unpack_table(int memory) {
    unsigned k;
    int result;
    while ((result = boot_unpack_next(&unpacker, &run)) == BOOT_UNPACK_BLOCK) {
        dsp_set_address(memory, run.address);
        for (k = 0; k < run.count; ++k) {
            dsp_write(BOOT_UNPACKED_WORD(run, k));
        }
#if defined(FIRMWARE_READ_BACK)
        dsp_set_address(memory, run.address);
        for (k = 0; k < run.count; ++k) {
            if (dsp_read() != BOOT_UNPACKED_WORD(run, k)) {
                return 0;
            }
        }
#endif
    }
    return result == BOOT_UNPACK_DONE;
}

/* Unpacks both tables and reports them: nonzero when both are in the DSP.
 * The words of a damaged table are written before its checksum is known:
 * the DSP must stay in reset. */
static int load_packed_tables(void) {
    int program;
    int data = 0;
    BOOT_UNPACK_START_IN(&unpacker, window, app_program_PACKED_WINDOW, app_program);
    program = unpack_table(DSP_PROGRAM);
    if (program) {
        BOOT_UNPACK_START_IN(&unpacker, window, app_data_PACKED_WINDOW, app_data);
        data = unpack_table(DSP_DATA);
    }
    report_dsp_tables(app_IDENTITY, program ? app_program_PACKED_ELEMENTS : 0ul,
                      data ? app_data_PACKED_ELEMENTS : 0ul);
    return program && data;
}
#endif

/* Loads both tables, in the build's form, and starts the DSP: nonzero when
 * it runs. */
int boot_dsp(void) {
    dsp_hold_in_reset();
#if defined(FIRMWARE_PACKED) && !defined(FIRMWARE_ON_HOST)
    if (!load_packed_tables()) {
        return 0;
    }
#else
    if (!load_plain_tables()) {
        return 0;
    }
#endif
    dsp_release();
    return 1;
}

#if defined(FIRMWARE_ON_HOST)
#include <stdio.h>
#include <string.h>

/* The facts header describes these very tables: one made from other tables
 * stops the build here when the lengths differ. */
typedef char
    app_program_matches_its_facts[BOOT_LENGTH(app_program) == app_program_ELEMENTS ? 1 : -1];
typedef char app_data_matches_its_facts[BOOT_LENGTH(app_data) == app_data_ELEMENTS ? 1 : -1];

/* The stand-in DSP: both its memories whole, and its host port. */
static unsigned short memories[2][0x10000];
static unsigned short* port;
static unsigned short port_address;
static int in_reset;
static int running;

void dsp_hold_in_reset(void) {
    in_reset = 1;
    running = 0;
}

void dsp_set_address(int memory, unsigned short address) {
    port = memories[memory];
    port_address = address;
}

void dsp_write(unsigned short word) {
    if (in_reset) {
        port[port_address] = word;
    }
    port_address = BOOT_16_BITS(port_address + 1u);
}

unsigned short dsp_read(void) {
    unsigned short word = port[port_address];
    port_address = BOOT_16_BITS(port_address + 1u);
    return word;
}

void dsp_release(void) {
    running = in_reset;
    in_reset = 0;
}

void report_dsp_tables(unsigned long identity, unsigned long program, unsigned long data) {
    printf("tables %08lX: app_program %lu elements, app_data %lu (0: refused)\n", identity, program,
           data);
}

int main(void) {
    static unsigned short unpacked[2][0x10000];
    dsp_hold_in_reset();
    if (!load_packed_tables()) {
        fprintf(stderr, "the packed tables were refused: the DSP stays in reset\n");
        return 1;
    }
    memcpy(unpacked, memories, sizeof memories);
    memset(memories, 0, sizeof memories);
    if (!boot_dsp() || !running) {
        fprintf(stderr, "the tables were refused: the DSP stays in reset\n");
        return 1;
    }
    if (memcmp(unpacked, memories, sizeof memories) != 0) {
        fprintf(stderr, "the packed tables unpack to other words\n");
        return 1;
    }
    printf("both tables loaded, read back and unpacked to the same: the DSP runs\n");
    return 0;
}
#elif !defined(FIRMWARE_BOARD)
/* A microcontroller has no RAM of the DSP's size: each word and its
 * address go to the DSP through its host port, here a volatile stand-in for
 * the board's. */
static volatile int port_memory;
static volatile unsigned short port_address;
static volatile unsigned short port_word;

void dsp_hold_in_reset(void) {}

void dsp_set_address(int memory, unsigned short address) {
    port_memory = memory;
    port_address = address;
}

void dsp_write(unsigned short word) {
    port_word = word;
}

void dsp_release(void) {}

void report_dsp_tables(unsigned long identity, unsigned long program, unsigned long data) {
    (void)identity;
    (void)program;
    (void)data;
}

int main(void) {
    return boot_dsp() ? 0 : 1;
}
#endif
