/* SPDX-License-Identifier: MIT */
/* The firmware checks' reports: text and hex digits through the target's
 * way out, and the CRC-32 they give of what was loaded. */
#ifndef REPORT_H
#define REPORT_H

void put_text(const char* text);

/* The digits low of value, most significant first. */
void put_hex(unsigned long value, unsigned digits);

/* crc, not inverted, with the pair's four bytes added, each value most
 * significant byte first. */
unsigned long crc_pair(unsigned long crc, unsigned short address, unsigned short word);

/* Loads the example's plain tables and a table of its own through the
 * loader's calls, and reports each call's load (loader_calls.c). */
void report_loader_calls(void);

#endif
