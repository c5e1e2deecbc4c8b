/* SPDX-License-Identifier: MIT */
/* See report.h. */
#include "report.h"

#include "target.h"

/* Folds address and word pairs into a reflected CRC-32 bit by bit, and sends text and hex digits
   through target_put_char. */
static unsigned long crc_byte(unsigned long crc, unsigned value) {
    unsigned bit;
    /* The mask lets crc_pair pass a whole address or word for its low byte. */
    crc ^= value & 0xFFu;
    for (bit = 0; bit < 8; ++bit) {
        crc = crc & 1u ? (crc >> 1) ^ 0xEDB88320ul : crc >> 1;
    }
    return crc;
}

unsigned long crc_pair(unsigned long crc, unsigned short address, unsigned short word) {
    crc = crc_byte(crc, address >> 8u);
    crc = crc_byte(crc, address);
    crc = crc_byte(crc, word >> 8u);
    return crc_byte(crc, word);
}

void put_text(const char* text) {
    while (*text != '\0') {
        target_put_char(*text++);
    }
}

void put_hex(unsigned long value, unsigned digits) {
    while (digits-- > 0) {
        /* Four digits shift by 12, 8, 4, 0. */
        target_put_char("0123456789ABCDEF"[(value >> (4 * digits)) & 0xFu]);
    }
}
