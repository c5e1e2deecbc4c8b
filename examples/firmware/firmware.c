/* Example firmware: loads the boot tables that dsphdr generated from app.out
 * into two memories with the reference loader, as an MCU bootloader would
 * through the DSP's host port. Exits with 0 when both tables are whole and
 * hold at least one word. */
#include "app_code.h"
#include "app_data.h"
#include "boot_loader.h"

#include <stdio.h>

/* Stands in for one of the DSP's memories. */
struct dsp_memory {
    unsigned short words[0x10000];
    size_t stored;
};

static void store_word(void* context, unsigned short address, unsigned short word) {
    struct dsp_memory* memory = (struct dsp_memory*)context;
    memory->words[address] = word;
    ++memory->stored;
}

/* The one call of the loader: nonzero when the whole table was stored. */
static int load_table(const unsigned short* table, size_t length, struct dsp_memory* memory) {
    return boot_load(table, length, store_word, memory) == length;
}

static int check_table(const char* name, const unsigned short* table, size_t length) {
    static struct dsp_memory memory;
    memory.stored = 0;
    if (!load_table(table, length, &memory) || memory.stored == 0) {
        fprintf(stderr, "%s is not a whole boot table with words to load\n", name);
        return 0;
    }
    printf("%s: %lu words loaded\n", name, (unsigned long)memory.stored);
    return 1;
}

int main(void) {
    int program_loaded =
        check_table("app_program", app_program, sizeof app_program / sizeof app_program[0]);
    int data_loaded = check_table("app_data", app_data, sizeof app_data / sizeof app_data[0]);
    return program_loaded && data_loaded ? 0 : 1;
}
