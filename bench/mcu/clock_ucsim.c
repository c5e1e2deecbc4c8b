/* The 8051 under s51 and the STM8 under sstm8: bench/mcu.py stops the
 * simulator at each mark and reads its clock there. */
#include "clock.h"

void bench_mark(void) {
}

/* 200 times (1 + 100 times 2 + 2) machine cycles and 1 on the 8051; on the
 * STM8 10,000 times 1, 9,999 times 2, then 1 and 2 cycles. */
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
#else
    __asm
        ldw x, #10000
    00001$:
        decw x
        jrne 00001$
    __endasm;
#endif
}

void bench_report(void) {
}
