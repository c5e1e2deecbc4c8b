/* SPDX-License-Identifier: MIT-0 */
/* See boot_loader.h. Counts and addresses are taken modulo 0x10000, so that
 * the loader behaves the same where unsigned short is wider. */
#include "boot_loader.h"

/* Element at of table, as a count or an address. */
#define ELEMENT(table, at) BOOT_16_BITS(BOOT_WORD(table, at))

/* The number of elements up to and including the block of 0 words, or 0
 * when a block runs past length first. */
static size_t table_extent(boot_words table, size_t length) {
    size_t at = 0;
    while (at < length) {
        size_t count = ELEMENT(table, at);
        if (count == 0u) {
            return at + 1u;
        }
        /* The block needs its address and count words: at + 2 + count <= length,
         * written so that nothing can overflow. */
        if (count >= length - at - 1u) {
            return 0;
        }
        at += BOOT_BLOCK_ELEMENTS(count);
    }
    return 0;
}

/* The CRC-16 of the check, polynomial 0x1021 taken most significant bit
 * first, a byte at a time: CRC_ADD_BYTE(crc, byte, step) moves crc, an
 * unsigned short, on by byte, 0 to 0xFF, through step, an unsigned that
 * holds (crc >> 8) ^ byte, the byte's effect on the register. */
#if defined(BOOT_CHECK_SMALL)
/* Without a table: step folded with its own upper half, then the
 * polynomial's three terms (x^12, x^5, 1) applied as shifts. */
#define CRC_ADD_BYTE(crc, byte, step)                                                              \
    ((step) = ((BOOT_CAST(unsigned, crc) >> 8) ^ (byte)) & 0xFFu, (step) ^= (step) >> 4,           \
     (crc) =                                                                                       \
         BOOT_16_BITS((BOOT_CAST(unsigned, crc) << 8) ^ ((step) << 12) ^ ((step) << 5) ^ (step)))
#else
#if defined(__AVR__)
#include <avr/pgmspace.h>
/* In flash, never copied into SRAM, and in its lowest 64 KiB, which the
 * linker keeps for the .progmem.gcc sections, so that lpm reaches it from
 * a 16-bit address on every part. */
#define CRC_STEPS_MEMORY __attribute__((__section__(".progmem.gcc_boot_crc_steps")))
#define CRC_STEP(k) pgm_read_word(&crc_steps[k])
#elif defined(__SDCC_mcs51)
/* In code memory, read with movc. */
#define CRC_STEPS_MEMORY __code
#define CRC_STEP(k) (crc_steps[k])
#else
#define CRC_STEPS_MEMORY
#define CRC_STEP(k) (crc_steps[k])
#endif
/* Entry k is the register k << 8 after eight steps. */
static const unsigned short CRC_STEPS_MEMORY crc_steps[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B,
    0xC18C, 0xD1AD, 0xE1CE, 0xF1EF, 0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE, 0x2462, 0x3443, 0x0420, 0x1401,
    0x64E6, 0x74C7, 0x44A4, 0x5485, 0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4, 0xB75B, 0xA77A, 0x9719, 0x8738,
    0xF7DF, 0xE7FE, 0xD79D, 0xC7BC, 0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B, 0x5AF5, 0x4AD4, 0x7AB7, 0x6A96,
    0x1A71, 0x0A50, 0x3A33, 0x2A12, 0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41, 0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD,
    0xAD2A, 0xBD0B, 0x8D68, 0x9D49, 0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78, 0x9188, 0x81A9, 0xB1CA, 0xA1EB,
    0xD10C, 0xC12D, 0xF14E, 0xE16F, 0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E, 0x02B1, 0x1290, 0x22F3, 0x32D2,
    0x4235, 0x5214, 0x6277, 0x7256, 0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405, 0xA7DB, 0xB7FA, 0x8799, 0x97B8,
    0xE75F, 0xF77E, 0xC71D, 0xD73C, 0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB, 0x5844, 0x4865, 0x7806, 0x6827,
    0x18C0, 0x08E1, 0x3882, 0x28A3, 0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92, 0xFD2E, 0xED0F, 0xDD6C, 0xCD4D,
    0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9, 0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8, 0x6E17, 0x7E36, 0x4E55, 0x5E74,
    0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};
#define CRC_ADD_BYTE(crc, byte, step)                                                              \
    ((step) = ((BOOT_CAST(unsigned, crc) >> 8) ^ (byte)) & 0xFFu,                                  \
     (crc) = BOOT_16_BITS((BOOT_CAST(unsigned, crc) << 8) ^ CRC_STEP(step)))
#endif

size_t BOOT_START_FUNCTION(struct boot_cursor* cursor, boot_words table, size_t length) {
    size_t extent = table_extent(table, length);
    cursor->next = table;
    /* Not "extent == 0 ? 0 : extent - 1": cc65 2.19 at -O takes that from the
     * wrong stack slot. */
    cursor->elements_left = 0;
    if (extent != 0u) {
        cursor->elements_left = extent - 1u;
    }
    cursor->block_left = 0;
    cursor->address = 0;
    return extent;
}

#if !defined(__GNUC__)
int boot_next(struct boot_cursor* cursor, unsigned short* address_out, unsigned short* word_out) {
    return BOOT_NEXT(cursor, address_out, word_out);
}

int boot_next_block(struct boot_cursor* cursor, struct boot_block* block) {
    return BOOT_NEXT_BLOCK(cursor, block);
}
#endif

/* Last in the file, so that the benchmark finds its size from where it
 * starts in the code of this file. */
size_t BOOT_CHECK_FUNCTION(boot_words table, size_t length, unsigned checksum) {
    size_t extent = table_extent(table, length);
    unsigned short crc = 0;
    unsigned word;
    unsigned step;
    /* length counts the elements left, sparing the 8051's internal RAM a
     * variable. */
    for (length = extent; length != 0u; --length) {
        word = BOOT_16_BITS(BOOT_TAKE_WORD(table));
        CRC_ADD_BYTE(crc, word >> 8, step);
        CRC_ADD_BYTE(crc, word & 0xFFu, step);
    }
    return crc == checksum ? extent : 0u;
}
