// SPDX-License-Identifier: MIT
// The two checksums of the facts, a byte at a time through tables built at
// compile time.
#include "info.h"

#include <array>

namespace {

// Entry b is the register after b, placed in its high byte, has been shifted out bit by bit. For
// byte 1, 0x0100 reaches 0x8000 after seven shifts and the eighth gives 0x11021. Bits above the
// sixteenth pile up in crc but never reach the test, and the cast drops them, leaving 0x1021.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

// The reflected form shifts right, so byte 0x80 reaches bit 0 after seven steps and its entry is
// 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrc16Table = make_crc16_table();
constexpr std::array<std::uint32_t, 256> kCrc32Table = make_crc32_table();

std::uint16_t crc16_add_byte(std::uint16_t crc, unsigned byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

// Returns the bare running register: no start value or final XOR is applied here.
std::uint32_t crc32_add_byte(std::uint32_t crc, unsigned byte) {
    return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFF];
}

} // namespace

std::uint16_t crc16_add_element(std::uint16_t crc, std::uint16_t element) {
    return crc16_add_byte(crc16_add_byte(crc, element >> 8u), element & 0xFFu);
}

std::uint32_t crc32_add_element(std::uint32_t crc, std::uint16_t element) {
    return crc32_add_byte(crc32_add_byte(crc, element >> 8u), element & 0xFFu);
}
