// SPDX-License-Identifier: MIT
// Streams an Intel hex image through fixed buffers and writes one block line
// per data record; memory use does not depend on the size of the image.
#include "convert_private.h"
#include "header_format.h"
#include "reading.h"

#include <cstdint>
#include <cstring>

namespace {

// Field positions of a record, and the characters of a record of no data:
// mark, count, address, type and checksum.
constexpr std::size_t kAddressAt = 3;
constexpr std::size_t kTypeAt = 7;
constexpr std::size_t kDataAt = 9;
constexpr std::size_t kRecordOverhead = 11;

// The longest line a count can describe: FF gives 11 + 2 * 255 characters.
// Longer lines are refused as they are read; a line of that length still
// gets its count and digits checked, so that its odd count is what is
// reported. The longest legal record, 254 bytes, has 519 characters.
constexpr std::size_t kMaxLineLength = kRecordOverhead + 2 * 255;
static_assert(kMaxLineLength + 2 <= kReadBufferSize, "a whole line fits in the read buffer");

// The separator, the indent, the count, the address and the words.
static_assert(2 + kIndentLength + 3 + (1 + kMaxBlockWords) * kWordLength <= kMaxPieceSize,
              "a block line is one piece");

// A read error ends the input like the end of the file: either way the end
// record was not seen.
enum class ReadStatus { line, unterminated_line, end_of_input, overlong };

// Hands out the next line without its line end (LF, CR LF, or a lone CR that
// ends the file), and says whether it had one; the text stays valid until
// the next call. A line may hold any byte, NUL included.
ReadStatus read_line(ReadBuffer& reader, const char** text, std::size_t* length) {
    for (;;) {
        const char* start = reader.text + reader.begin;
        std::size_t unread = reader.end - reader.begin;
        const char* line_feed = static_cast<const char*>(std::memchr(start, '\n', unread));
        std::size_t line_length = 0;
        bool ended = true;
        if (line_feed != nullptr) {
            line_length = static_cast<std::size_t>(line_feed - start);
            reader.begin += line_length + 1;
            if (line_length > 0 && start[line_length - 1] == '\r') {
                --line_length;
            }
        } else if (unread > kMaxLineLength + 1) {
            // Even a CR LF still to come would leave this line too long.
            return ReadStatus::overlong;
        } else if (!reader.at_end_of_file) {
            refill(reader);
            if (reader.read_failed) {
                return ReadStatus::end_of_input;
            }
            continue;
        } else if (unread == 0) {
            return ReadStatus::end_of_input;
        } else {
            // The last line of the file; a CR it ends with is its line end.
            line_length = unread;
            reader.begin = reader.end;
            ended = start[line_length - 1] == '\r';
            line_length -= ended ? 1 : 0;
        }
        if (line_length > kMaxLineLength) {
            return ReadStatus::overlong;
        }
        *text = start;
        *length = line_length;
        return ended ? ReadStatus::line : ReadStatus::unterminated_line;
    }
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x80 * kEveryByte;
constexpr std::uint64_t kLowByteOfLanes = 0x00FF00FF00FF00FF;

// The 8 characters at text as one word, the first in its lowest byte on any
// machine; compilers make this a single load.
std::uint64_t load_word(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 |
           std::uint64_t{bytes[5]} << 40 | std::uint64_t{bytes[6]} << 48 |
           std::uint64_t{bytes[7]} << 56;
}

// The high bit of each of the 8 characters in word that is a hex digit,
// tested on all of them at once, and other bits: for a byte below 0x80,
// adding 0x80 - lo sets its high bit exactly when it is at least lo, with no
// carry into the next byte. A byte of 0x80 or more fails both ranges, and
// only such a byte sends a carry on, into the byte above it.
std::uint64_t hex_digit_bits(std::uint64_t word) {
    std::uint64_t digit = (word + (0x80 - '0') * kEveryByte) & ~(word + (0x7F - '9') * kEveryByte);
    std::uint64_t lower = word | 0x20 * kEveryByte;
    std::uint64_t letter =
        (lower + (0x80 - 'a') * kEveryByte) & ~(lower + (0x7F - 'f') * kEveryByte);
    return digit | letter;
}

// The bytes that the 4 pairs of hex digits in word spell, one in the low
// byte of each 16-bit lane: a digit's value is its low four bits, plus 9 for
// a letter (bit 6 set), and a pair's first digit is the high one. Neither
// step carries from one byte into the next.
std::uint64_t byte_lanes(std::uint64_t word) {
    std::uint64_t values = (word & 0x0F * kEveryByte) + ((word >> 6) & kEveryByte) * 9;
    return ((values << 4) + (values >> 8)) & kLowByteOfLanes;
}

// What the digits of a whole record hold, from its count to its checksum.
struct RecordDigits {
    bool hex;     // all but the type's are hex digits
    unsigned sum; // of its bytes modulo 256, once the type is known to be hex
};

// Reads the 10 + 2 * bytes digits of a whole record eight at a time; the
// last word ends with the record. On the longest line each lane's sum stays below
// 65 * 255.
RecordDigits read_record_digits(const char* line, std::size_t bytes) {
    const char* digits = line + 1;
    const std::size_t count = 10 + 2 * bytes;
    // The type is the last two digits of the first word, whose carries leave
    // the word; its own check tells a wrong type from a damaged digit.
    constexpr std::uint64_t kTypeLanes = 0x8080ull << 48;
    std::uint64_t first = load_word(digits);
    std::uint64_t hex = hex_digit_bits(first) | kTypeLanes;
    std::uint64_t lanes = byte_lanes(first);
    std::size_t i = 8;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = load_word(digits + i);
        hex &= hex_digit_bits(word);
        lanes += byte_lanes(word);
    }
    if (i < count) {
        // The lanes shared with the word before read as '0', which adds
        // nothing and sends no carry on, whatever they hold: the type of a
        // record of one word among them.
        std::uint64_t shared = ~std::uint64_t{0} >> 8 * (count - i);
        std::uint64_t word =
            (load_word(digits + count - 8) & ~shared) | ('0' * kEveryByte & shared);
        hex &= hex_digit_bits(word);
        lanes += byte_lanes(word);
    }
    // Each lane taken modulo 256 first, the top lane of the product is their
    // sum without a carry from below.
    auto sum = static_cast<unsigned>(((lanes & kLowByteOfLanes) * 0x0001000100010001) >> 48);
    return {(hex & kHighBits) == kHighBits, sum & 0xFF};
}

// The byte count, the two hex digits at positions 1 and 2 of a record that
// holds them; -1 for anything else.
int byte_count(const char* line, std::size_t length) {
    if (length < kAddressAt) {
        return -1;
    }
    unsigned byte = hex_byte(line + 1);
    return byte > 0xFF ? -1 : static_cast<int>(byte);
}

std::size_t append_text(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return length;
}

// Appends the word lead-in and the four hex digits at text, copied as they
// stand: two fixed-size copies per word, the innermost step of the
// conversion.
std::size_t append_word(char* out, const char* text) {
    std::memcpy(out, kWordLeadIn, kWordLeadInLength);
    std::memcpy(out + kWordLeadInLength, text, kWordDigits);
    return kWordLength;
}

// Appends a word count, at most kMaxBlockWords, in decimal.
std::size_t append_count(char* out, std::size_t words) {
    std::size_t n = 0;
    if (words >= 100) {
        out[n++] = static_cast<char>('0' + words / 100);
    }
    if (words >= 10) {
        out[n++] = static_cast<char>('0' + words / 10 % 10);
    }
    out[n++] = static_cast<char>('0' + words % 10);
    return n;
}

// Builds the separator, the lead-in with the word count and the address of a
// block line at out; returns its length.
std::size_t build_lead_in(char* out, const char* line, std::size_t words, bool first_block) {
    std::size_t n = 0;
    if (!first_block) {
        out[n++] = kBlockLineEnd;
        out[n++] = '\n';
    }
    n += append_text(out + n, kIndent, kIndentLength);
    n += append_count(out + n, words);
    n += append_word(out + n, line + kAddressAt);
    return n;
}

// Writes "count, 0xADDR" and the data words of one record as one block line.
void write_block(HeaderWriter& writer, const char* line, std::size_t words, bool first_block) {
    char* text = piece_room(writer);
    std::size_t n = build_lead_in(text, line, words, first_block);
    for (std::size_t k = 0; k < words; ++k) {
        n += append_word(text + n, line + kDataAt + k * kWordDigits);
    }
    commit_piece(writer, n);
}

// The closing line and the blank line after it. An empty table gets no
// leading comma, so that it still compiles.
void write_closing_line(HeaderWriter& writer, bool first_block) {
    char* text = piece_room(writer);
    std::size_t n = 0;
    if (!first_block) {
        text[n++] = kBlockLineEnd;
        text[n++] = '\n';
    }
    n += append_text(text + n, kIndent, kIndentLength);
    n += append_text(text + n, kClosingLine, kClosingLineLength);
    n += append_text(text + n, "\n\n", 2);
    commit_piece(writer, n);
}

// Why a line is not a record of the length its count calls for: its mark,
// count, address, type, data and two checksum digits, and nothing more.
Failure record_shape(const char* line, std::size_t length, bool cut_short) {
    // Every line up to the end of the table is a record: a blank line, a
    // byte order mark or another format must not pass for an end.
    if (length == 0 || line[0] != ':') {
        return Failure::invalid_record_mark;
    }
    int bytes = byte_count(line, length);
    if (bytes < 0) {
        // An image cut off while it was written can end in ":" or ":0".
        return cut_short && length < kAddressAt ? Failure::truncated_record
                                                : Failure::invalid_hex_digit;
    }
    std::size_t record_length = kRecordOverhead + 2 * static_cast<std::size_t>(bytes);
    if (length != record_length) {
        return length < record_length ? Failure::truncated_record : Failure::overlong_record;
    }
    return Failure::none;
}

// Converts lines until the end of the table or the first refused line.
Failure write_table(ReadBuffer& reader, HeaderWriter& writer, TableCounts& counts) {
    bool first_block = true;
    for (;;) {
        ++counts.line;
        const char* line = nullptr;
        std::size_t length = 0;
        ReadStatus status = read_line(reader, &line, &length);
        if (status == ReadStatus::overlong) {
            return Failure::overlong_record;
        }
        if (status == ReadStatus::end_of_input) {
            return Failure::missing_end_record;
        }
        Failure shape = record_shape(line, length, status == ReadStatus::unterminated_line);
        if (shape != Failure::none) {
            return shape;
        }
        auto bytes = static_cast<std::size_t>(byte_count(line, length));
        std::size_t words = bytes / 2;
        RecordDigits digits = read_record_digits(line, bytes);
        if (!digits.hex) {
            return Failure::invalid_hex_digit;
        }
        // A count of 0 ends the table, whatever its type.
        if (bytes == 0) {
            if (hex_byte(line + kTypeAt) > 0xFF) {
                return Failure::invalid_hex_digit;
            }
            if (digits.sum != 0) {
                return Failure::invalid_checksum;
            }
            write_closing_line(writer, first_block);
            ++counts.records;
            return Failure::none;
        }
        if (line[kTypeAt] != '0' || line[kTypeAt + 1] != '0') {
            // A refused header ends with the lead-in and address of the
            // record that was refused.
            commit_piece(writer, build_lead_in(piece_room(writer), line, words, first_block));
            return Failure::invalid_record_type;
        }
        // Words of 16 bits cannot hold an odd count: the image is damaged or
        // of another kind, and a byte would be lost.
        if (bytes % 2 != 0) {
            return Failure::odd_byte_count;
        }
        if (digits.sum != 0) {
            return Failure::invalid_checksum;
        }
        write_block(writer, line, words, first_block);
        first_block = false;
        ++counts.records;
        ++counts.blocks;
        counts.words += words;
    }
}

} // namespace

Failure convert_records(std::FILE* image, HeaderWriter& header, TableCounts& counts) {
    ReadBuffer reader;
    start_reading(reader, image);
    counts = TableCounts{0, 0, 0, 0};
    return write_table(reader, header, counts);
}
