// Streams an Intel hex image through a fixed buffer and writes one block line
// per data record; memory use does not depend on the size of the image.
#include "convert.h"

#include <cstring>

namespace {

// The longest legal record: 255 data bytes give 1 + 2 + 4 + 2 + 510 + 2.
constexpr std::size_t kMaxLineLength = 521;
constexpr std::size_t kReadBufferSize = 64 * 1024;

// Field positions of a record.
constexpr std::size_t kAddressAt = 3;
constexpr std::size_t kTypeAt = 7;
constexpr std::size_t kDataAt = 9;
constexpr std::size_t kWordDigits = 4;

// A block line holds at most 127 words: 255 bytes make 127 whole words.
constexpr std::size_t kMaxWords = 127;
constexpr std::size_t kBlockTextSize = 64 + kMaxWords * 8;

const char kIndent[] = "               ";
constexpr std::size_t kIndentLength = sizeof kIndent - 1;

const char kMissingEndRecord[] = "missing end record in the Intel hex file\n";
const char kOverlongRecord[] = "overlong record seen in the Intel hex file\n";
const char kTruncatedRecord[] = "truncated record seen in the Intel hex file\n";
const char kInvalidHexDigit[] = "invalid hex digit seen in the Intel hex file\n";
const char kInvalidRecordType[] = "invalid record type seen in the Intel hex file\n";

struct LineReader {
    std::FILE* file;
    char buffer[kReadBufferSize];
    std::size_t begin; // first unread character
    std::size_t end;   // one past the last character read from the file
    bool at_end_of_file;
};

// A read error ends the input like the end of the file: either way the end
// record was not seen.
enum class ReadStatus { line, end_of_input, overlong };

// Moves the unread tail to the front of the buffer and fills the rest;
// returns false on a read error.
bool refill(LineReader& reader) {
    std::size_t unread = reader.end - reader.begin;
    std::memmove(reader.buffer, reader.buffer + reader.begin, unread);
    reader.begin = 0;
    reader.end = unread;
    std::size_t got = std::fread(reader.buffer + unread, 1, kReadBufferSize - unread, reader.file);
    reader.end += got;
    if (got == 0) {
        if (std::ferror(reader.file)) {
            return false;
        }
        reader.at_end_of_file = true;
    }
    return true;
}

// Hands out the next line without its line end (LF or CR LF); the text stays
// valid until the next call. A line may hold any byte, NUL included.
ReadStatus read_line(LineReader& reader, const char** text, std::size_t* length) {
    for (;;) {
        const char* start = reader.buffer + reader.begin;
        std::size_t unread = reader.end - reader.begin;
        const char* line_feed = static_cast<const char*>(std::memchr(start, '\n', unread));
        std::size_t line_length = 0;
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
            if (!refill(reader)) {
                return ReadStatus::end_of_input;
            }
            continue;
        } else if (unread == 0) {
            return ReadStatus::end_of_input;
        } else {
            // A last line without a line end.
            line_length = unread;
            reader.begin = reader.end;
        }
        if (line_length > kMaxLineLength) {
            return ReadStatus::overlong;
        }
        *text = start;
        *length = line_length;
        return ReadStatus::line;
    }
}

// Hex digit values by character, -1 for anything else: the hot path checks
// every address and data character, so a lookup beats comparisons.
struct HexDigitTable {
    signed char value[256];
};

constexpr HexDigitTable make_hex_digit_table() {
    HexDigitTable table{};
    for (int c = 0; c < 256; ++c) {
        table.value[c] = -1;
    }
    for (int digit = 0; digit < 10; ++digit) {
        table.value['0' + digit] = static_cast<signed char>(digit);
    }
    for (int digit = 0; digit < 6; ++digit) {
        table.value['a' + digit] = static_cast<signed char>(10 + digit);
        table.value['A' + digit] = static_cast<signed char>(10 + digit);
    }
    return table;
}

constexpr HexDigitTable kHexDigits = make_hex_digit_table();

int hex_value(char c) {
    return kHexDigits.value[static_cast<unsigned char>(c)];
}

bool all_hex_digits(const char* text, std::size_t count) {
    // -1 has every bit set, so one non-digit makes the union negative.
    int values = 0;
    for (std::size_t i = 0; i < count; ++i) {
        values |= hex_value(text[i]);
    }
    return values >= 0;
}

// The byte count is read as hex from positions 1 and 2 and stops at the first
// character that is not a hex digit; an odd count drops its last byte.
std::size_t word_count(const char* line, std::size_t length) {
    int high = length > 1 ? hex_value(line[1]) : -1;
    if (high < 0) {
        return 0;
    }
    int low = length > 2 ? hex_value(line[2]) : -1;
    int bytes = low < 0 ? high : high * 16 + low;
    return static_cast<std::size_t>(bytes) / 2;
}

std::size_t append_text(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return length;
}

// Appends "0x" and the four hex digits at text, copied as they stand.
std::size_t append_word(char* out, const char* text) {
    out[0] = '0';
    out[1] = 'x';
    std::memcpy(out + 2, text, kWordDigits);
    return 2 + kWordDigits;
}

std::size_t append_decimal(char* out, std::size_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = digits[count - 1 - i];
    }
    return count;
}

// Writes "count, 0xADDR" and the data words of one record as one block line.
// A record of any type but 00 gets its lead-in and address and is refused.
const char* write_block(std::FILE* header, const char* line, std::size_t words, bool first_block) {
    char text[kBlockTextSize];
    std::size_t n = 0;
    if (!first_block) {
        n += append_text(text + n, ",\n", 2);
    }
    n += append_text(text + n, kIndent, kIndentLength);
    n += append_decimal(text + n, words);
    n += append_text(text + n, ", ", 2);
    n += append_word(text + n, line + kAddressAt);
    bool data_record = line[kTypeAt] == '0' && line[kTypeAt + 1] == '0';
    if (data_record) {
        for (std::size_t k = 0; k < words; ++k) {
            n += append_text(text + n, ", ", 2);
            n += append_word(text + n, line + kDataAt + k * kWordDigits);
        }
    }
    std::fwrite(text, 1, n, header);
    return data_record ? nullptr : kInvalidRecordType;
}

void write_closing_line(std::FILE* header, bool first_block) {
    // An empty table gets no leading comma, so that it still compiles.
    std::fputs(first_block ? "               0 };\n\n" : ",\n               0 };\n\n", header);
}

} // namespace

const char* convert_records(std::FILE* image, std::FILE* header) {
    LineReader reader{image, {}, 0, 0, false};
    bool first_block = true;
    for (;;) {
        const char* line = nullptr;
        std::size_t length = 0;
        ReadStatus status = read_line(reader, &line, &length);
        if (status == ReadStatus::overlong) {
            return kOverlongRecord;
        }
        if (status == ReadStatus::end_of_input) {
            return kMissingEndRecord;
        }
        std::size_t words = word_count(line, length);
        if (words == 0) {
            write_closing_line(header, first_block);
            return nullptr;
        }
        if (length < kDataAt + words * kWordDigits) {
            return kTruncatedRecord;
        }
        if (!all_hex_digits(line + kAddressAt, kWordDigits) ||
            !all_hex_digits(line + kDataAt, words * kWordDigits)) {
            return kInvalidHexDigit;
        }
        const char* failure = write_block(header, line, words, first_block);
        if (failure != nullptr) {
            return failure;
        }
        first_block = false;
    }
}
