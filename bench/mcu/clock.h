/* SPDX-License-Identifier: MIT */
/* What each target of the microcontroller benchmark provides. */
#ifndef CLOCK_H
#define CLOCK_H

/* Marks a point between two measured stretches. */
void bench_mark(void);

/* A stretch of known cost, to check the counting; bench/mcu.py knows how
 * many cycles it takes on each target. */
void bench_known_loop(void);

/* Hands the cycles between the marks on, where the target counts them
 * itself. */
void bench_report(void);

#endif
