/* SPDX-License-Identifier: MIT */
/* The sections of the Cortex-M firmware; the board's file gives MEMORY with
 * FLASH and RAM. Code and constants, the tables among them, go to FLASH. */
ENTRY(reset)
SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
    .data : { *(.data*) } > RAM
    .bss : { *(.bss*) *(COMMON) } > RAM
    stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
