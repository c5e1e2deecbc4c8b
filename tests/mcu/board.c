/* SPDX-License-Identifier: MIT */
/* The board of the example firmware on each target: its DSP is the report.
 * It runs the example's bootloader once and reports, on one line, whether
 * it loaded and released the DSP, the words written into each memory and a
 * CRC-32 over the (address, word) pairs in load order, each value most
 * significant byte first. A word written while the DSP is not held in reset,
 * or into program memory after data memory, spoils the CRC. */
#include "report.h"
#include "target.h"

int load_dsp_program(void);

struct dsp {
    unsigned long crc; /* CRC-32 not yet inverted at the end */
    unsigned long words[2];
    int memory;
    int in_reset;
    int released;
};

static TARGET_EXTERNAL_RAM struct dsp dsp;

void dsp_hold_in_reset(void) {
    dsp.in_reset = 1;
}

void dsp_write(int memory, unsigned short address, unsigned short word) {
    if (!dsp.in_reset || memory < dsp.memory || memory > 1) {
        dsp.crc = 0;
        return;
    }
    dsp.memory = memory;
    dsp.crc = crc_pair(dsp.crc, address, word);
    ++dsp.words[memory];
}

void dsp_release(void) {
    dsp.released = dsp.in_reset;
    dsp.in_reset = 0;
}

int main(void) {
    int loaded;
    dsp.crc = 0xFFFFFFFFul;
    loaded = load_dsp_program();
    put_text("unpacked: loaded ");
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
    target_stop();
    return 0;
}
