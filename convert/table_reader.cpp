// SPDX-License-Identifier: MIT
// Reads a header back exactly as dsphdr writes it, through one fixed buffer:
// anything else, hand-edited, cut off or from another tool, is refused at the
// line where it departs from that form.
#include "convert_private.h"
#include "info.h"

#include <cstring>

namespace {

const char kIndent[] = "               ";
const char kWordLeadIn[] = ", 0x";
constexpr std::size_t kWordLength = 8; // ", 0x" and four hex digits
// The most words dsphdr writes on one block line.
constexpr unsigned kMaxBlockWords = 127;

// Makes at least count characters readable from reader.begin on, unless the
// file ends first; false then, or on a read error.
bool have(TableReader& reader, std::size_t count) {
    while (reader.end - reader.begin < count) {
        if (reader.at_end_of_file) {
            return false;
        }
        std::size_t unread = reader.end - reader.begin;
        std::memmove(reader.buffer, reader.buffer + reader.begin, unread);
        reader.begin = 0;
        reader.end = unread;
        std::size_t got =
            std::fread(reader.buffer + unread, 1, sizeof reader.buffer - unread, reader.file);
        reader.end += got;
        if (got == 0) {
            reader.at_end_of_file = true;
            reader.read_failed = std::ferror(reader.file) != 0;
        }
    }
    return true;
}

// Takes the line end, LF or CR LF, that ends the current line.
bool take_line_end(TableReader& reader) {
    if (have(reader, 1) && reader.buffer[reader.begin] == '\r') {
        ++reader.begin;
    }
    if (!have(reader, 1) || reader.buffer[reader.begin] != '\n') {
        return false;
    }
    ++reader.begin;
    ++reader.line;
    return true;
}

// Takes text, in which each '\n' stands for a line end.
bool take_text(TableReader& reader, const char* text) {
    while (*text != '\0') {
        if (*text == '\n') {
            if (!take_line_end(reader)) {
                return false;
            }
            ++text;
            continue;
        }
        const char* line_end = std::strchr(text, '\n');
        std::size_t length =
            line_end != nullptr ? static_cast<std::size_t>(line_end - text) : std::strlen(text);
        if (!have(reader, length) || std::memcmp(reader.buffer + reader.begin, text, length) != 0) {
            return false;
        }
        reader.begin += length;
        text += length;
    }
    return true;
}

// Takes what is left of the line, whatever it holds, and its line end.
bool take_rest_of_line(TableReader& reader) {
    while (have(reader, 1)) {
        const char* start = reader.buffer + reader.begin;
        std::size_t unread = reader.end - reader.begin;
        const void* line_end = std::memchr(start, '\n', unread);
        if (line_end == nullptr) {
            reader.begin = reader.end;
            continue;
        }
        reader.begin += static_cast<std::size_t>(static_cast<const char*>(line_end) - start);
        ++reader.begin;
        ++reader.line;
        return true;
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Counts one more element of the table; false once the table is too long to
// be described.
bool add_element(TableReader& reader, unsigned element) {
    std::uint16_t value = static_cast<std::uint16_t>(element);
    reader.facts.checksum = crc16_add_element(reader.facts.checksum, value);
    reader.identity = crc32_add_element(reader.identity, value);
    return ++reader.facts.elements <= kMaxTableElements;
}

// Takes ", 0x" and four hex digits, in either case, as dsphdr copies them.
bool take_word(TableReader& reader, unsigned& word) {
    if (!have(reader, kWordLength)) {
        return false;
    }
    const char* text = reader.buffer + reader.begin;
    if (std::memcmp(text, kWordLeadIn, 4) != 0) {
        return false;
    }
    int value = 0;
    for (std::size_t k = 4; k < kWordLength; ++k) {
        int digit = hex_digit(text[k]);
        if (digit < 0) {
            return false;
        }
        value = value * 16 + digit;
    }
    reader.begin += kWordLength;
    word = static_cast<unsigned>(value);
    return add_element(reader, word);
}

// Takes a word count in decimal as dsphdr writes it: 0, or 1 to 127 without
// a leading zero.
bool take_count(TableReader& reader, unsigned& count) {
    count = 0;
    std::size_t digits = 0;
    while (digits < 3 && have(reader, 1)) {
        char c = reader.buffer[reader.begin];
        if (c < '0' || c > '9' || (digits == 1 && count == 0)) {
            break;
        }
        count = count * 10 + static_cast<unsigned>(c - '0');
        ++reader.begin;
        ++digits;
    }
    return digits > 0 && count <= kMaxBlockWords && add_element(reader, count);
}

// The file ends here, with nothing after the closing line's blank line.
bool at_end(TableReader& reader) {
    return !have(reader, 1) && !reader.read_failed;
}

void add_block_to_facts(TableFacts& facts, const TableBlock& block) {
    ++facts.blocks;
    facts.words += block.count;
    unsigned last = block.address + block.count - 1;
    // A block that wraps from 0xFFFF to 0x0000 writes both ends of memory.
    bool wraps = last > 0xFFFF;
    facts.lowest = wraps ? 0 : std::min(facts.lowest, block.address);
    facts.highest = wraps ? 0xFFFF : std::max(facts.highest, last);
}

InfoFailure failure_at_stop(const TableReader& reader) {
    return reader.read_failed ? InfoFailure::input_not_read : InfoFailure::malformed_table;
}

} // namespace

InfoFailure start_table(TableReader& reader, std::FILE* file, const char* array_name) {
    // The buffer is not cleared: only what is read into it is ever looked at.
    reader.file = file;
    reader.begin = 0;
    reader.end = 0;
    reader.at_end_of_file = false;
    reader.read_failed = false;
    reader.line = 1;
    reader.facts = TableFacts{0, 0, 0, 0xFFFF, 0x0000, 0};
    // The banner's file name is where the header was written, which need not
    // be where it is read.
    bool banner = take_text(reader, kBannerRule) && take_text(reader, kBannerFileNameLeadIn) &&
                  take_rest_of_line(reader) && take_text(reader, kBannerDescription) &&
                  take_text(reader, kBannerRule);
    bool declaration = banner && take_text(reader, "const unsigned short ") &&
                       take_text(reader, array_name) && take_text(reader, "[] = {\n");
    return declaration ? InfoFailure::none : failure_at_stop(reader);
}

BlockResult next_block(TableReader& reader, TableBlock& block, InfoFailure& failure) {
    unsigned count = 0;
    if (!take_text(reader, kIndent) || !take_count(reader, count)) {
        failure = failure_at_stop(reader);
        return BlockResult::failed;
    }
    if (count == 0) {
        bool closed = take_text(reader, " };\n\n") && at_end(reader);
        failure = closed ? InfoFailure::none : failure_at_stop(reader);
        return closed ? BlockResult::end_of_table : BlockResult::failed;
    }
    unsigned address = 0;
    bool whole = take_word(reader, address);
    for (unsigned k = 0; whole && k < count; ++k) {
        unsigned word = 0;
        whole = take_word(reader, word);
    }
    if (!whole || !take_text(reader, ",\n")) {
        failure = failure_at_stop(reader);
        return BlockResult::failed;
    }
    block = TableBlock{count, address};
    add_block_to_facts(reader.facts, block);
    failure = InfoFailure::none;
    return BlockResult::block;
}

std::size_t take_addresses(AddressOwners& owners, const TableBlock& block, std::uint32_t number,
                           std::uint32_t* earlier) {
    std::size_t found = 0;
    for (unsigned k = 0; k < block.count; ++k) {
        std::uint32_t& owner = owners.block[(block.address + k) & 0xFFFF];
        if (owner != 0 && std::find(earlier, earlier + found, owner) == earlier + found) {
            earlier[found++] = owner;
        }
        owner = number;
    }
    return found;
}
