/* The 8051 under s51: the simulator interface, turned on at xram[0xFFFF] by
 * the stage, prints characters and stops the simulation. */
#include "target.h"

#define SIMULATOR_INTERFACE (*(volatile __xdata unsigned char*)0xFFFF)

void target_put_char(char c) {
    SIMULATOR_INTERFACE = 'p';
    SIMULATOR_INTERFACE = (unsigned char)c;
}

void target_stop(void) {
    SIMULATOR_INTERFACE = 's';
    for (;;) {
    }
}
