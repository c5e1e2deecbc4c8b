/* SPDX-License-Identifier: MIT */
/* The ATmega under simavr, which prints what USART0 sends and ends the run
 * when the CPU sleeps with interrupts off. */
#include "target.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

void target_put_char(char c) {
    UCSR0B = 1 << TXEN0;
    while ((UCSR0A & (1 << UDRE0)) == 0) {
    }
    UDR0 = (unsigned char)c;
}

void target_stop(void) {
    /* Lets the last character leave before the CPU stops. */
    while ((UCSR0A & (1 << TXC0)) == 0) {
    }
    cli();
    sleep_enable();
    sleep_cpu();
    for (;;) {
    }
}
