/* SPDX-License-Identifier: MIT */
/* QEMU's rv32 virt machine: code and constants, the tables among them, in
 * its flash, the stack in its RAM. */
ENTRY(start)
MEMORY
{
    FLASH (rx) : ORIGIN = 0x20000000, LENGTH = 32M
    RAM (rwx) : ORIGIN = 0x80000000, LENGTH = 128K
}
SECTIONS
{
    .text : { KEEP(*(.start)) *(.text*) *(.rodata*) *(.srodata*) } > FLASH
    .data : { *(.data*) *(.sdata*) } > RAM
    .bss : { *(.bss*) *(.sbss*) *(COMMON) } > RAM
    stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
