/* SPDX-License-Identifier: MIT */
/* The ATmega under simavr: Timer1 counts every CPU cycle (prescaler 1), and
 * its overflow interrupt the multiples of 65,536, at some 40 cycles each.
 * Each mark starts the count again from 0, so that no overflow falls in a
 * stretch shorter than that, wherever the stretch lies in the run. The
 * report goes out through USART0, one line per stretch. */
#include "clock.h"
#include "target.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#define MARKS 12

static volatile unsigned overflows;
static unsigned long stretches[MARKS];
static unsigned marked;

ISR(TIMER1_OVF_vect) {
    ++overflows;
}

/* The cycles since the last mark, with an overflow that is pending but not
 * yet taken; the count starts again from 0. */
static unsigned long cycles(void) {
    unsigned low;
    unsigned high;
    cli();
    low = TCNT1;
    high = overflows;
    if ((TIFR1 & (1 << TOV1)) != 0 && low < 0x8000u) {
        ++high;
    }
    TCNT1 = 0;
    TIFR1 = 1 << TOV1;
    overflows = 0;
    sei();
    return (unsigned long)high << 16 | low;
}

void bench_mark(void) {
    if (marked == 0) {
        TIMSK1 = 1 << TOIE1;
        TCCR1B = 1 << CS10;
        sei();
    }
    if (marked < MARKS) {
        stretches[marked++] = cycles();
    }
}

void bench_known_loop(void) {
    __builtin_avr_delay_cycles(40000);
}

static void put_decimal(unsigned long value) {
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        target_put_char(digits[--count]);
    }
}

void bench_report(void) {
    unsigned k;
    for (k = 1; k < marked; ++k) {
        target_put_char('=');
        put_decimal(stretches[k]);
        target_put_char('\n');
    }
}
