/* SPDX-License-Identifier: MIT-0 */
/* Example firmware: loads the boot tables that dsphdr generated from app.out
 * into two memories with the reference loader, as an MCU bootloader would
 * through the DSP's host port, and unpacks the tables that dsphdr-pack packed
 * from them into two more. Exits with 0 when both tables are whole, hold at
 * least one word, and unpack whole, checksum and all, to the same words. */
#include "boot_loader.h"
#include "boot_unpack.h"

BOOT_TABLE(app_program);
#include "app_code.h"
BOOT_TABLE(app_data);
#include "app_data.h"
#include "app_info.h"
BOOT_PACKED_TABLE(app_program_packed);
BOOT_PACKED_TABLE(app_data_packed);
#include "app_packed.h"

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
static void clear_dsp_memory(struct dsp_memory* memory) {
    memory->digest = 0;
    memory->stored = 0;
}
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
static void clear_dsp_memory(struct dsp_memory* memory) {
    memory->stored = 0;
}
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

/* The packed table that unpacker was started on, unpacked: nonzero when it
 * came whole, its checksum that of the table. */
static int unpack_table(struct boot_unpacker* unpacker, struct dsp_memory* memory) {
    struct boot_unpacked block;
    unsigned k;
    int result;
    while ((result = boot_unpack_next(unpacker, &block)) == BOOT_UNPACK_BLOCK) {
        for (k = 0; k < block.count; ++k) {
            store_dsp_word(memory, (unsigned short)(block.address + k),
                           BOOT_UNPACKED_WORD(block, k));
        }
    }
    return result == BOOT_UNPACK_DONE;
}

static int check_table(const char* name, boot_words table, size_t length,
                       struct boot_unpacker* unpacker) {
    static struct dsp_memory memory;
    static struct dsp_memory unpacked;
    clear_dsp_memory(&memory);
    clear_dsp_memory(&unpacked);
    if (!load_table(table, length, &memory) || memory.stored == 0) {
        report_refused(name, "is not a whole boot table with words to load");
        return 0;
    }
    if (!unpack_table(unpacker, &unpacked) || unpacked.stored != memory.stored) {
        report_refused(name, "does not unpack whole");
        return 0;
    }
    if (!same_dsp_words(&unpacked, &memory)) {
        report_refused(name, "unpacks to other words");
        return 0;
    }
    report_loaded(name, memory.stored);
    return 1;
}

int main(void) {
    static unsigned char program_window[app_program_PACKED_WINDOW];
    static unsigned char data_window[app_data_PACKED_WINDOW];
    struct boot_unpacker unpacker;
    int program_loaded;
    int data_loaded;
    BOOT_UNPACK_START(&unpacker, program_window, app_program);
    program_loaded =
        check_table("app_program", BOOT_WORDS(app_program), BOOT_LENGTH(app_program), &unpacker);
    BOOT_UNPACK_START(&unpacker, data_window, app_data);
    data_loaded = check_table("app_data", BOOT_WORDS(app_data), BOOT_LENGTH(app_data), &unpacker);
    return program_loaded && data_loaded ? 0 : 1;
}
