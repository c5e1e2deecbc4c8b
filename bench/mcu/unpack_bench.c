/* SPDX-License-Identifier: MIT */
/* Cycles per word of the unpacking of bench_program_packed (bench_packed.h,
 * which bench/mcu.py has dsphdr-pack make) into a DSP that stands in as its
 * host port, two volatile variables, as bench.c's block floor stores: the
 * address once a run, then its words. Built as it is, the decoder checks
 * the table's checksum; built with BOOT_UNPACK_UNCHECKED, it does not, and
 * the difference is the checksum's cost. The stretches, in the order
 * bench/mcu.py names them: the marks alone, then the unpacking, which must
 * end with the table whole for its mark to come. */
#include "boot_unpack.h"
#include "clock.h"
#include "target.h"

BOOT_PACKED_TABLE(bench_program_packed);
BOOT_PACKED_TABLE(bench_data_packed);
#include "bench_packed.h"

static volatile unsigned short dsp_address;
static volatile unsigned short dsp_word;

/* The window and the state at fixed places, which bench/mcu.py reads the
 * sizes of; on the 8051 in external RAM. */
static TARGET_EXTERNAL_RAM unsigned char window[bench_program_PACKED_WINDOW];
static TARGET_EXTERNAL_RAM struct boot_unpacker unpacker;
static TARGET_EXTERNAL_RAM struct boot_unpacked block;

#if defined(__GNUC__)
#define NOT_INLINED __attribute__((__noinline__))
#else
#define NOT_INLINED
#endif

/* The run's words are stored as bench.c's block floor stores its own: a
 * pointer in a variable of its own stepped to the run's end (on the Z80 the
 * words counted down, as there), so that the figure is the decoder's and
 * not that of reading the run through the struct. */
NOT_INLINED static int unpack_loop(void) {
    boot_unpacked_bytes at;
#if defined(__SDCC_z80)
    unsigned count;
#else
    boot_unpacked_bytes end;
#endif
    int result;
    BOOT_UNPACK_START(&unpacker, window, bench_program);
    while ((result = boot_unpack_next(&unpacker, &block)) == BOOT_UNPACK_BLOCK) {
        dsp_address = block.address;
        at = block.bytes;
#if defined(__SDCC_z80)
        count = block.count;
        do {
            dsp_word = BOOT_UNPACKED_AT(at);
            at += 2;
        } while (--count != 0u);
#else
        end = at + 2u * block.count;
        do {
            dsp_word = BOOT_UNPACKED_AT(at);
            at += 2;
        } while (at != end);
#endif
    }
    return result == BOOT_UNPACK_DONE;
}

int main(void) {
    bench_mark();
    bench_mark();
    if (unpack_loop() != 0) {
        bench_mark();
    }
    bench_report();
    target_stop();
    return 0;
}
