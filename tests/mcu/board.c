/* SPDX-License-Identifier: MIT */
/* The board of the example firmware on each target: its DSP is the report.
 * It runs the example's bootloader once and reports, on one line each, the
 * tables the example found, whether it loaded and released the DSP, the
 * words written into each memory and a CRC-32 over the (address, word)
 * pairs in load order, each value most significant byte first. A word
 * written while the DSP is not held in reset, or into program memory after
 * data memory, spoils the CRC. The DSP's memories are not kept, which the
 * smaller targets have no RAM for: the board does not read back. With the
 * plain tables it then reports the loader's calls on them (loader_calls.c). */
#include "report.h"
#include "target.h"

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
    dsp.address = (unsigned short)(dsp.address + 1u);
    ++dsp.words[dsp.memory];
}

void dsp_release(void) {
    dsp.released = dsp.in_reset;
    dsp.in_reset = 0;
}

void report_dsp_tables(unsigned long identity, unsigned long program, unsigned long data) {
    put_text("check: program ");
    put_hex(program, 4);
    put_text(" data ");
    put_hex(data, 4);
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
        report_loader_calls();
    }
#endif
    target_stop();
    return 0;
}
