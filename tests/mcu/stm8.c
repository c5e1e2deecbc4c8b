/* The STM8 under sstm8: the simulator interface, turned on by the stage at
 * 0x5FFF, a reserved address that no peripheral uses, prints characters and
 * stops the simulation. */
#include "target.h"

#define SIMULATOR_INTERFACE (*(volatile unsigned char*)0x5FFF)

void target_put_char(char c) {
    SIMULATOR_INTERFACE = 'p';
    SIMULATOR_INTERFACE = (unsigned char)c;
}

void target_stop(void) {
    SIMULATOR_INTERFACE = 's';
    for (;;) {
    }
}
