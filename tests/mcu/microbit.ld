/* SPDX-License-Identifier: MIT */
/* The nRF51822 of QEMU's microbit machine. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
INCLUDE cortex_m.ld
