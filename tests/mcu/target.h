/* SPDX-License-Identifier: MIT */
/* What each target of the firmware check provides: a way out for the report
 * and the end of the run. */
#ifndef TARGET_H
#define TARGET_H

void target_put_char(char c);

/* Ends the simulation; it does not return. */
void target_stop(void);

#endif
