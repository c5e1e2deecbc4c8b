/* SPDX-License-Identifier: MIT */
/* The 8051 under s51, the STM8 under sstm8 and the Z80 under sz80: the
 * simulators' interface, turned on by the stage at one address, prints
 * characters and stops the simulation. */
#include "target.h"

#if defined(__SDCC_mcs51)
/* The last byte of external RAM, which the firmware does not use. */
#define SIMULATOR_INTERFACE (*(volatile __xdata unsigned char*)0xFFFF)
#elif defined(__SDCC_z80)
/* Between the data, from 0x8000 on, and the stack, below 0x10000. */
#define SIMULATOR_INTERFACE (*(volatile unsigned char*)0xC000)
#else
/* A reserved address of the STM8, which no peripheral uses. */
#define SIMULATOR_INTERFACE (*(volatile unsigned char*)0x5FFF)
#endif

void target_put_char(char c) {
    SIMULATOR_INTERFACE = 'p';
    SIMULATOR_INTERFACE = (unsigned char)c;
}

void target_stop(void) {
    SIMULATOR_INTERFACE = 's';
    for (;;) {
    }
}
