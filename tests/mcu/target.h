/* SPDX-License-Identifier: MIT */
/* What each target of the firmware check provides: a way out for the report
 * and the end of the run. */
#ifndef TARGET_H
#define TARGET_H

/* Where a larger variable goes: the 8051's internal RAM is 128 bytes. */
#if defined(__SDCC_mcs51)
#define TARGET_EXTERNAL_RAM __xdata
#else
#define TARGET_EXTERNAL_RAM
#endif

void target_put_char(char c);

/* Ends the simulation; it does not return. */
void target_stop(void);

#endif
