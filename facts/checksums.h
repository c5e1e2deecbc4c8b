// SPDX-License-Identifier: MIT
// The two checksums of the facts, a 16-bit element at a time through tables
// built at compile time; inline, since the table reader adds every element
// of a table to both.
#pragma once

#include <array>
#include <cstdint>

// An element changes a CRC register linearly in (register XOR element), so
// the register after it is the XOR of one table entry per byte of that
// value: the byte's bits carried through the 16 steps of the element.

// The CRC-16 register holding value after steps shifts of its
// polynomial, 0x1021, most significant bit first.
constexpr std::uint32_t crc16_steps(std::uint32_t value, int steps) {
    for (int step = 0; step < steps; ++step) {
        value = ((value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1) & 0xFFFF;
    }
    return value;
}

// The CRC-32 register holding value after steps shifts of its reflected
// polynomial, 0xEDB88320, least significant bit first.
constexpr std::uint32_t crc32_steps(std::uint32_t value, int steps) {
    for (int step = 0; step < steps; ++step) {
        value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320 : value >> 1;
    }
    return value;
}

// For the CRC-16, the high byte and the low byte of (register XOR element).
// For the CRC-32, whose reflected register takes the first byte in its
// lowest bits, the register's low 16 bits XOR the element's bytes: the first
// byte, carried 16 steps, and the second, which the first 8 steps bring to
// the lowest bits, carried 8 (slicing by two). 32-bit entries spare the
// reader's loop the widening of 16-bit ones.
struct CrcElementTables {
    std::array<std::uint32_t, 256> crc16_high;
    std::array<std::uint32_t, 256> crc16_low;
    std::array<std::uint32_t, 256> crc32_first;
    std::array<std::uint32_t, 256> crc32_second;
};

constexpr CrcElementTables make_crc_element_tables() {
    CrcElementTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        tables.crc16_high[byte] = crc16_steps(byte << 8, 16);
        tables.crc16_low[byte] = crc16_steps(byte, 16);
        tables.crc32_first[byte] = crc32_steps(byte, 16);
        tables.crc32_second[byte] = crc32_steps(byte, 8);
    }
    return tables;
}

inline constexpr CrcElementTables kCrcTables = make_crc_element_tables();

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final
// XOR) of one more element, its most significant bit first. The register and
// the result are 16-bit values; the element is given as its two bytes, as
// the table reader decodes them.
[[nodiscard]] inline std::uint32_t crc16_add_bytes(std::uint32_t crc, unsigned high, unsigned low) {
    return kCrcTables.crc16_high[(crc >> 8) ^ high] ^ kCrcTables.crc16_low[(crc & 0xFF) ^ low];
}

[[nodiscard]] inline std::uint16_t crc16_add_element(std::uint16_t crc, std::uint16_t element) {
    return static_cast<std::uint16_t>(crc16_add_bytes(crc, element >> 8u, element & 0xFFu));
}

// CRC-32 as zlib's crc32 computes it (reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF), kept as the running register: start from
// kCrc32Start, add elements as two bytes, the most significant first, and
// take crc32_value at the end.
constexpr std::uint32_t kCrc32Start = 0xFFFFFFFF;

[[nodiscard]] inline std::uint32_t crc32_add_bytes(std::uint32_t crc, unsigned high, unsigned low) {
    return (crc >> 16) ^ kCrcTables.crc32_first[(crc ^ high) & 0xFF] ^
           kCrcTables.crc32_second[((crc >> 8) ^ low) & 0xFF];
}

[[nodiscard]] inline std::uint32_t crc32_add_element(std::uint32_t crc, std::uint16_t element) {
    return crc32_add_bytes(crc, element >> 8u, element & 0xFFu);
}

[[nodiscard]] inline std::uint32_t crc32_value(std::uint32_t crc) {
    return crc ^ 0xFFFFFFFF;
}
