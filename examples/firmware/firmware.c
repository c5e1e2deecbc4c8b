/* SPDX-License-Identifier: MIT-0 */
/* Example firmware: loads the boot tables that dsphdr generated from app.out
 * into two memories with the reference loader, as an MCU bootloader would
 * through the DSP's host port. Exits with 0 when both tables are whole and
 * hold at least one word. */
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
 * the board's, and the reports to the bootloader's console, which is the
 * board's own too. */
#if defined(__AVR__) || (defined(__ARM_EABI__) && !defined(__linux__))
struct dsp_memory {
    volatile unsigned short port_address;
    volatile unsigned short port_word;
    size_t stored;
};
#define STORE_DSP_WORD(memory, address, word)                                                      \
    ((memory)->port_address = (address), (memory)->port_word = (word))
static void report_refused(const char* name) {
    (void)name;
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
#define STORE_DSP_WORD(memory, address, word) ((memory)->words[address] = (word))
static void report_refused(const char* name) {
    fprintf(stderr, "%s is not a whole boot table with words to load\n", name);
}
static void report_loaded(const char* name, size_t words) {
    printf("%s: %lu words loaded\n", name, (unsigned long)words);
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
        STORE_DSP_WORD(memory, address, word);
        ++memory->stored;
    }
    return 1;
}

static int check_table(const char* name, boot_words table, size_t length) {
    static struct dsp_memory memory;
    memory.stored = 0;
    if (!load_table(table, length, &memory) || memory.stored == 0) {
        report_refused(name);
        return 0;
    }
    report_loaded(name, memory.stored);
    return 1;
}

int main(void) {
    int program_loaded =
        check_table("app_program", BOOT_WORDS(app_program), BOOT_LENGTH(app_program));
    int data_loaded = check_table("app_data", BOOT_WORDS(app_data), BOOT_LENGTH(app_data));
    return program_loaded && data_loaded ? 0 : 1;
}
