/* SPDX-License-Identifier: MIT */
/* The 6502 under sim65, which passes what cc65's library writes to its own
 * standard output and ends the run with the program's exit. */
#include "target.h"

#include <stdio.h>
#include <stdlib.h>

void target_put_char(char c) {
    putchar(c);
}

void target_stop(void) {
    exit(0);
}
