/* SPDX-License-Identifier: MIT */
/* Rebuilds the program and data memories from the tables in rt_code.h and
 * rt_data.h with the reference loader, through the word call or, with the
 * argument "blocks", the block call, and prints each as "AAAA WWWW" lines in
 * address order, for the round trip test to compare with its images. */
#include "boot_loader.h"
BOOT_TABLE(rt_program);
#include "rt_code.h"
BOOT_TABLE(rt_data);
#include "rt_data.h"

#include <stdio.h>
#include <string.h>

#define MEMORY_WORDS 0x10000L

struct memory {
    unsigned short word[MEMORY_WORDS];
    unsigned char stored[MEMORY_WORDS];
    unsigned long stored_twice;
};

static struct memory memory;

static void store(unsigned short address, unsigned short word) {
    if (memory.stored[address]) {
        ++memory.stored_twice;
    }
    memory.stored[address] = 1;
    memory.word[address] = word;
}

static void print_memory(const char* name, const unsigned short* table, size_t length,
                         int by_blocks) {
    long address;
    size_t extent;
    struct boot_cursor cursor;
    struct boot_block block;
    unsigned k;
    unsigned short destination;
    unsigned short word;
    for (address = 0; address < MEMORY_WORDS; ++address) {
        memory.stored[address] = 0;
    }
    memory.stored_twice = 0;
    extent = boot_start(&cursor, table, length);
    if (by_blocks) {
        while (boot_next_block(&cursor, &block)) {
            for (k = 0; k < block.count; ++k) {
                store(BOOT_16_BITS(block.address + k), BOOT_WORD(block.words, k));
            }
        }
    } else {
        while (boot_next(&cursor, &destination, &word)) {
            store(destination, word);
        }
    }
    printf("%s: %lu of %lu elements, %lu words stored twice\n", name, (unsigned long)extent,
           (unsigned long)length, memory.stored_twice);
    for (address = 0; address < MEMORY_WORDS; ++address) {
        if (memory.stored[address]) {
            printf("%04lX %04X\n", address, (unsigned)memory.word[address]);
        }
    }
}

int main(int argc, char** argv) {
    int by_blocks = argc == 2 && strcmp(argv[1], "blocks") == 0;
    print_memory("rt_program", rt_program, BOOT_LENGTH(rt_program), by_blocks);
    print_memory("rt_data", rt_data, BOOT_LENGTH(rt_data), by_blocks);
    return fflush(stdout) != 0 || ferror(stdout) ? 1 : 0;
}
