/* SPDX-License-Identifier: MIT-0 */
/* Example firmware: a bootloader that unpacks the tables dsphdr-pack packed
 * from app.out and loads them into the DSP's two memories with the DSP held
 * in reset, and releases it only when both tables came whole, checksums and
 * all. On a refusal the DSP stays in reset, so that it never starts with
 * corrupt memory; what to do then is the board's: report it, try again from
 * another copy, or stop.
 *
 * The board provides the three calls below and main. Built as the example's
 * build files do, it brings its own: a stand-in DSP, and a main that loads
 * the plain tables of app_code.h and app_data.h with the reference loader
 * beside it and exits with 0 when both tables hold words and unpack to the
 * same. A board's build defines FIRMWARE_BOARD and links the board's file. */
#include "boot_unpack.h"

BOOT_PACKED_TABLE(app_program_packed);
BOOT_PACKED_TABLE(app_data_packed);
#include "app_packed.h"

/* The DSP's memories, for dsp_write. */
#define DSP_PROGRAM 0
#define DSP_DATA 1

/* The board's: holds the DSP in reset, and keeps it there. */
void dsp_hold_in_reset(void);
/* Writes one word into one of the DSP's memories through its host port. */
void dsp_write(int memory, unsigned short address, unsigned short word);
/* Lets the DSP start from what was written. */
void dsp_release(void);

/* The 8051's internal RAM is 128 bytes: the decoder's window and state go
 * to external RAM. */
#if defined(__SDCC_mcs51)
#define LARGE_RAM __xdata
#else
#define LARGE_RAM
#endif

/* One window for both tables, as large as the larger stream's. */
#if app_program_PACKED_WINDOW > app_data_PACKED_WINDOW
#define WINDOW_BYTES app_program_PACKED_WINDOW
#else
#define WINDOW_BYTES app_data_PACKED_WINDOW
#endif
static LARGE_RAM unsigned char window[WINDOW_BYTES];
static LARGE_RAM struct boot_unpacker unpacker;
static LARGE_RAM struct boot_unpacked block;

/* Unpacks one packed table into memory: nonzero when it came whole and its
 * checksum is the table's. */
static int unpack_table(int memory, boot_packed packed, size_t length, unsigned window_bytes,
                        unsigned long elements, unsigned checksum) {
    unsigned k;
    int result;
    boot_unpack_start(&unpacker, window, window_bytes, elements, checksum);
    boot_unpack_give(&unpacker, packed, length, 1);
    while ((result = boot_unpack_next(&unpacker, &block)) == BOOT_UNPACK_BLOCK) {
        for (k = 0; k < block.count; ++k) {
            dsp_write(memory, BOOT_16_BITS(block.address + k), BOOT_UNPACKED_WORD(block, k));
        }
    }
    return result == BOOT_UNPACK_DONE;
}

#define UNPACK_TABLE(memory, table)                                                                \
    unpack_table(memory, BOOT_PACKED(table##_packed),                                              \
                 table##_packed_declared_with_BOOT_PACKED_TABLE* table##_PACKED_BYTES,             \
                 table##_PACKED_WINDOW, table##_PACKED_ELEMENTS, table##_PACKED_CHECKSUM)

/* Loads both tables and starts the DSP: nonzero when it runs. */
int load_dsp_program(void) {
    dsp_hold_in_reset();
    if (!UNPACK_TABLE(DSP_PROGRAM, app_program) || !UNPACK_TABLE(DSP_DATA, app_data)) {
        return 0;
    }
    dsp_release();
    return 1;
}

#if !defined(FIRMWARE_BOARD)
#include "boot_loader.h"

BOOT_TABLE(app_program);
#include "app_code.h"
BOOT_TABLE(app_data);
#include "app_data.h"
#include "app_info.h"

/* The facts header describes these very tables: one made from other tables
 * stops the build here when the lengths differ. */
typedef char
    app_program_matches_its_facts[BOOT_LENGTH(app_program) == app_program_ELEMENTS ? 1 : -1];
typedef char app_data_matches_its_facts[BOOT_LENGTH(app_data) == app_data_ELEMENTS ? 1 : -1];

/* Stands in for one of the DSP's memories. On the host it holds the whole of
 * it, and the firmware reports on its standard streams. A microcontroller
 * has no RAM of that size, nor maybe a C library: there each word and its
 * address go to the DSP through its host port, here a volatile stand-in for
 * the board's, a digest of every address and word in their order tells two
 * loads apart, and the reports go to the bootloader's console, which is the
 * board's own too. */
#if defined(__AVR__) || (defined(__ARM_EABI__) && !defined(__linux__))
struct dsp_memory {
    volatile unsigned short port_address;
    volatile unsigned short port_word;
    unsigned long digest;
    size_t stored;
};
static void store_dsp_word(struct dsp_memory* memory, unsigned short address, unsigned short word) {
    memory->port_address = address;
    memory->port_word = word;
    memory->digest = (memory->digest * 31u + address) * 31u + word;
    ++memory->stored;
}
static int same_dsp_words(const struct dsp_memory* one, const struct dsp_memory* other) {
    return one->digest == other->digest;
}
static void report_refused(const char* name, const char* reason) {
    (void)name;
    (void)reason;
}
static void report_loaded(const char* name, size_t words) {
    (void)name;
    (void)words;
}
#else
#include <stdio.h>
struct dsp_memory {
    unsigned short words[0x10000];
    size_t stored;
};
static void store_dsp_word(struct dsp_memory* memory, unsigned short address, unsigned short word) {
    memory->words[address] = word;
    ++memory->stored;
}
static int same_dsp_words(const struct dsp_memory* one, const struct dsp_memory* other) {
    size_t k;
    for (k = 0; k < 0x10000u; ++k) {
        if (one->words[k] != other->words[k]) {
            return 0;
        }
    }
    return 1;
}
static void report_refused(const char* name, const char* reason) {
    fprintf(stderr, "%s %s\n", name, reason);
}
static void report_loaded(const char* name, size_t words) {
    printf("%s: %lu words loaded, and unpacked\n", name, (unsigned long)words);
}
#endif

/* The stand-in DSP: what was unpacked into it, and the plain tables loaded
 * beside it to compare. */
static struct dsp_memory unpacked[2];
static struct dsp_memory loaded[2];
static int in_reset;
static int running;

void dsp_hold_in_reset(void) {
    in_reset = 1;
    running = 0;
}

void dsp_write(int memory, unsigned short address, unsigned short word) {
    if (in_reset) {
        store_dsp_word(&unpacked[memory], address, word);
    }
}

void dsp_release(void) {
    running = in_reset;
    in_reset = 0;
}

/* The one use of the loader: nonzero when the whole table was stored. */
static int load_table(boot_words table, size_t length, struct dsp_memory* memory) {
    struct boot_cursor cursor;
    unsigned short address;
    unsigned short word;
    if (boot_start(&cursor, table, length) != length) {
        return 0;
    }
    while (boot_next(&cursor, &address, &word)) {
        store_dsp_word(memory, address, word);
    }
    return 1;
}

/* Whether the table was loaded whole, holds words, and was unpacked into
 * memory to the same. */
static int check_table(const char* name, int memory, boot_words table, size_t length) {
    if (!load_table(table, length, &loaded[memory]) || loaded[memory].stored == 0) {
        report_refused(name, "is not a whole boot table with words to load");
        return 0;
    }
    if (unpacked[memory].stored != loaded[memory].stored) {
        report_refused(name, "does not unpack whole");
        return 0;
    }
    if (!same_dsp_words(&unpacked[memory], &loaded[memory])) {
        report_refused(name, "unpacks to other words");
        return 0;
    }
    report_loaded(name, loaded[memory].stored);
    return 1;
}

int main(void) {
    int program_checked;
    int data_checked;
    if (!load_dsp_program() || !running) {
        report_refused("the packed tables", "were refused: the DSP stays in reset");
        return 1;
    }
    program_checked =
        check_table("app_program", DSP_PROGRAM, BOOT_WORDS(app_program), BOOT_LENGTH(app_program));
    data_checked = check_table("app_data", DSP_DATA, BOOT_WORDS(app_data), BOOT_LENGTH(app_data));
    return program_checked && data_checked ? 0 : 1;
}
#endif
