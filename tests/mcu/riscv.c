/* SPDX-License-Identifier: MIT */
/* The rv32 virt machine of QEMU: its 16550 UART writes the report to QEMU's
 * standard output, its test device ends QEMU with status 0. The firmware has
 * no initialised or zeroed data; start sets the stack and calls main. */
#include "target.h"

int main(void);

#define UART_TRANSMIT (*(volatile unsigned char*)0x10000000ul)
#define UART_LINE_STATUS (*(volatile unsigned char*)0x10000005ul)
#define UART_TRANSMIT_EMPTY 0x20u
#define TEST_DEVICE (*(volatile unsigned*)0x00100000ul)
#define TEST_DEVICE_PASS 0x5555u

void target_put_char(char c) {
    while ((UART_LINE_STATUS & UART_TRANSMIT_EMPTY) == 0) {
    }
    UART_TRANSMIT = (unsigned char)c;
}

void target_stop(void) {
    TEST_DEVICE = TEST_DEVICE_PASS;
    for (;;) {
    }
}

/* The linker script's entry, where QEMU starts the firmware. */
__attribute__((naked, section(".start"))) void start(void) {
    __asm__ volatile("la sp, stack_top\n"
                     "call main\n"
                     "call target_stop\n");
}
