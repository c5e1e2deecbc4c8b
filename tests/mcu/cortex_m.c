/* SPDX-License-Identifier: MIT */
/* A Cortex-M under QEMU: the vector table, and semihosting, which writes the
 * report to QEMU's standard output and ends QEMU with status 0. The firmware
 * has no initialised or zeroed data, so the reset handler goes straight to
 * main. */
#include "target.h"

int main(void);

/* Set by cortex_m.ld: the end of RAM. */
extern char stack_top[];

enum semihosting_call { SYS_WRITEC = 0x03, SYS_EXIT = 0x18 };
enum { ADP_STOPPED_APPLICATION_EXIT = 0x20026 };

static void semihosting(enum semihosting_call call, const void* argument) {
    register unsigned r0 __asm__("r0") = call;
    register const void* r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
}

void target_put_char(char c) {
    semihosting(SYS_WRITEC, &c);
}

void target_stop(void) {
    /* On 32-bit ARM the argument of SYS_EXIT is the reason itself. */
    semihosting(SYS_EXIT, (const void*)ADP_STOPPED_APPLICATION_EXIT);
    for (;;) {
    }
}

void reset(void);

/* The linker script's entry. */
void reset(void) {
    main();
    target_stop();
}

struct vector_table {
    void* initial_stack;
    void (*reset)(void);
};

__attribute__((section(".vectors"), used)) static const struct vector_table vectors = {stack_top,
                                                                                       reset};
