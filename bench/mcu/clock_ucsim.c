/* SPDX-License-Identifier: MIT */
/* The 8051 under s51, the STM8 under sstm8 and the Z80 under sz80:
 * bench/mcu.py stops the simulator at each mark and reads its clock there. */
#include "clock.h"

void bench_mark(void) {}

/* On the 8051 a mov (1 machine cycle), then 200 times a mov, 100 djnz and a
 * djnz (2 cycles each); on the STM8 an ldw (2 cycles), then 10,000 times a
 * decw (1) and a jrne (2 when it jumps, 1 the last time); on the Z80 an ld
 * (7 T-states), then 200 times an ld (7) and 100 djnz (13 when it jumps, 8
 * the last time), a dec (4) and a jr nz (12 when it jumps, 7 the last
 * time). */
/* clang-format off */
void bench_known_loop(void) {
#if defined(__SDCC_mcs51)
    __asm
        mov r7, #200
    00001$:
        mov r6, #100
    00002$:
        djnz r6, 00002$
        djnz r7, 00001$
    __endasm;
#elif defined(__SDCC_z80)
    __asm
        ld c, #200
    00001$:
        ld b, #100
    00002$:
        djnz 00002$
        dec c
        jr nz, 00001$
    __endasm;
#else
    __asm
        ldw x, #10000
    00001$:
        decw x
        jrne 00001$
    __endasm;
#endif
}
/* clang-format on */

void bench_report(void) {}
