/* SPDX-License-Identifier: MIT */
/* The STM32F405 of QEMU's netduinoplus2 machine. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 1024K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}
INCLUDE cortex_m.ld
