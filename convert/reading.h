// SPDX-License-Identifier: MIT
// What the reading of an image and the reading of a header back share: a
// file read through a fixed buffer, and the values of hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr std::size_t kReadBufferSize = 16 * 1024;

// A file read through text alone: text[begin, end) is what has been read
// from the file and not yet taken.
struct ReadBuffer {
    std::FILE* file;
    std::size_t begin; // first unread character of text
    std::size_t end;   // one past the last character read into text
    bool at_end_of_file;
    bool read_failed;
    char text[kReadBufferSize];
};

// Makes input an empty one for file. The text is not cleared: only what is
// read into it is ever looked at.
inline void start_reading(ReadBuffer& input, std::FILE* file) {
    input.file = file;
    input.begin = 0;
    input.end = 0;
    input.at_end_of_file = false;
    input.read_failed = false;
}

// Moves the unread tail to the front of the text and fills the rest from the
// file. A read that gets nothing sets at_end_of_file, and read_failed too
// when it failed: either way nothing more comes. Called once a buffer's
// worth, so not inline.
void refill(ReadBuffer& input);

// Each hex digit's value by character, in either case, as the high and as
// the low half of a byte; 0x100, which no byte reaches, for anything else.
// Every record's count and every word read back goes through it: two
// lookups and an OR make a byte, and one test checks both bytes of a word.
struct HexDigitTable {
    std::uint32_t high[256];
    std::uint32_t low[256];
};

constexpr HexDigitTable make_hex_digit_table() {
    HexDigitTable table{};
    for (int c = 0; c < 256; ++c) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        table.high[c] = static_cast<std::uint32_t>(digit < 0 ? 0x100 : digit << 4);
        table.low[c] = static_cast<std::uint32_t>(digit < 0 ? 0x100 : digit);
    }
    return table;
}

inline constexpr HexDigitTable kHexDigits = make_hex_digit_table();

// The byte that the two hex digits at digits spell, the first the high
// half; a value over 0xFF when either is no hex digit.
inline unsigned hex_byte(const char* digits) {
    return kHexDigits.high[static_cast<unsigned char>(digits[0])] |
           kHexDigits.low[static_cast<unsigned char>(digits[1])];
}
