// SPDX-License-Identifier: MIT
// Reads a header back exactly as dsphdr writes it, through one fixed buffer:
// anything else, hand-edited, cut off or from another tool, is refused at the
// line where it departs from that form.
#include "header_format.h"
#include "info.h"
#include "reading.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes at least count characters readable from reader.input.begin on,
// unless the file ends first; false then, or on a read error.
bool have(TableReader& reader, std::size_t count) {
    while (reader.input.end - reader.input.begin < count) {
        if (reader.input.at_end_of_file) {
            reader.ran_out = true;
            return false;
        }
        refill(reader.input);
    }
    return true;
}

// Takes the line end, LF or CR LF, that ends the current line.
bool take_line_end(TableReader& reader) {
    if (have(reader, 1) && reader.input.text[reader.input.begin] == '\r') {
        ++reader.input.begin;
    }
    if (!have(reader, 1) || reader.input.text[reader.input.begin] != '\n') {
        return false;
    }
    ++reader.input.begin;
    ++reader.line;
    return true;
}

// Takes the length characters of text, which holds no line end.
bool take_chars(TableReader& reader, const char* text, std::size_t length) {
    if (!have(reader, length) ||
        std::memcmp(reader.input.text + reader.input.begin, text, length) != 0) {
        return false;
    }
    reader.input.begin += length;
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
        if (!take_chars(reader, text, length)) {
            return false;
        }
        text += length;
    }
    return true;
}

// Takes what is left of the line, whatever it holds, and its line end.
bool take_rest_of_line(TableReader& reader) {
    while (have(reader, 1)) {
        const char* start = reader.input.text + reader.input.begin;
        std::size_t unread = reader.input.end - reader.input.begin;
        const void* line_end = std::memchr(start, '\n', unread);
        if (line_end == nullptr) {
            reader.input.begin = reader.input.end;
            continue;
        }
        reader.input.begin += static_cast<std::size_t>(static_cast<const char*>(line_end) - start);
        ++reader.input.begin;
        ++reader.line;
        return true;
    }
    return false;
}

// Decodes a word written as the word lead-in and four hex digits, in either case as
// dsphdr copies them, into its two bytes; false when text is no such word.
bool decode_word(const char* text, unsigned& high, unsigned& low) {
    high = hex_byte(text + kWordLeadInLength);
    low = hex_byte(text + kWordLeadInLength + 2);
    return std::memcmp(text, kWordLeadIn, kWordLeadInLength) == 0 && (high | low) <= 0xFF;
}

// Adds one more element, as its two bytes, to the table's checksum and the
// pair's identity.
void add_element(TableReader& reader, std::uint32_t& identity, unsigned high, unsigned low) {
    reader.facts.checksum =
        static_cast<std::uint16_t>(crc16_add_bytes(reader.facts.checksum, high, low));
    identity = crc32_add_bytes(identity, high, low);
}

// Takes a block's address, its count words, "," and the line end. The whole
// line is made readable first, so that each word costs no test of the
// buffer, and the checksums are kept in registers through the words;
// nothing is taken unless all of it is right.
bool take_block_rest(TableReader& reader, std::uint32_t& pair_identity, std::size_t count,
                     unsigned& address) {
    const std::size_t length = (1 + count) * kWordLength;
    // The shortest line end, LF, and the "," before it.
    if (!have(reader, length + 2)) {
        return false;
    }
    const char* line = reader.input.text + reader.input.begin;
    std::size_t line_end = line[length + 1] == '\r' ? 2 : 1;
    if (line[length] != kBlockLineEnd || (line_end == 2 && !have(reader, length + 3))) {
        return false;
    }
    line = reader.input.text + reader.input.begin;
    unsigned high = 0;
    unsigned low = 0;
    if (line[length + line_end] != '\n' || !decode_word(line, high, low)) {
        return false;
    }
    address = high << 8 | low;
    std::uint32_t checksum = crc16_add_bytes(reader.facts.checksum, high, low);
    std::uint32_t identity = crc32_add_bytes(pair_identity, high, low);
    std::uint16_t* word = reader.block_words;
    for (const char* text = line + kWordLength; text != line + length; text += kWordLength) {
        if (!decode_word(text, high, low)) {
            return false;
        }
        *word++ = static_cast<std::uint16_t>(high << 8 | low);
        checksum = crc16_add_bytes(checksum, high, low);
        identity = crc32_add_bytes(identity, high, low);
    }
    reader.input.begin += length + line_end + 1;
    ++reader.line;
    reader.facts.checksum = static_cast<std::uint16_t>(checksum);
    pair_identity = identity;
    return true;
}

// The shortest text a block line or the closing line begins with: the
// indent, a count of up to three digits and what follows it.
constexpr std::size_t kLineStartLength = kIndentLength + 4;

// Takes the indent and a word count in decimal as dsphdr writes it: 0, or 1
// to 127 without a leading zero. Every line of a table is at least this long,
// so that the start of one is made readable at once.
TableFault take_line_start(TableReader& reader, unsigned& count) {
    if (!have(reader, kLineStartLength) ||
        std::memcmp(reader.input.text + reader.input.begin, kIndent, kIndentLength) != 0) {
        return TableFault::indent;
    }
    reader.input.begin += kIndentLength;
    count = 0;
    std::size_t digits = 0;
    for (; have(reader, digits + 1) && reader.input.text[reader.input.begin + digits] >= '0' &&
           reader.input.text[reader.input.begin + digits] <= '9';
         ++digits) {
        // Held just above the longest, so that no count overflows.
        if (count <= kMaxBlockWords) {
            count = count * 10 +
                    static_cast<unsigned>(reader.input.text[reader.input.begin + digits] - '0');
        }
    }
    bool leading_zero = digits > 1 && reader.input.text[reader.input.begin] == '0';
    reader.input.begin += digits;
    return digits == 0              ? TableFault::no_count
           : leading_zero           ? TableFault::leading_zero
           : count > kMaxBlockWords ? TableFault::count_over_longest
                                    : TableFault::none;
}

// Whether "," and a line end come next.
bool block_end_next(TableReader& reader) {
    std::size_t line_end = 1;
    if (!have(reader, 2) || reader.input.text[reader.input.begin] != kBlockLineEnd) {
        return false;
    }
    if (reader.input.text[reader.input.begin + 1] == '\r') {
        line_end = 2;
    }
    return have(reader, line_end + 1) && reader.input.text[reader.input.begin + line_end] == '\n';
}

// Why the rest of a block line of count words is not its address, its
// words and "," with the line end; reached only when it is not. Takes the
// whole words it finds.
TableFault block_line_fault(TableReader& reader, unsigned count) {
    unsigned high = 0;
    unsigned low = 0;
    unsigned long taken = 0; // the address, then the words
    reader.ran_out = false;
    while (have(reader, kWordLength) &&
           decode_word(reader.input.text + reader.input.begin, high, low)) {
        reader.input.begin += kWordLength;
        ++taken;
    }
    // Only what follows the last whole word counts.
    reader.ran_out = false;
    unsigned long words = taken == 0 ? 0 : taken - 1;
    reader.refusal.words = words;
    reader.refusal.count = count;
    if ((taken > 0 && block_end_next(reader) && words != count) || words > count) {
        return TableFault::word_count;
    }
    if (!have(reader, kWordLeadInLength) ||
        std::memcmp(reader.input.text + reader.input.begin, kWordLeadIn, kWordLeadInLength) != 0) {
        reader.refusal.words = words + 1;
        return taken == 0       ? TableFault::no_address
               : words == count ? TableFault::no_block_end
                                : TableFault::no_word_lead_in;
    }
    if (!have(reader, kWordLength)) {
        return TableFault::ends_early;
    }
    std::memcpy(reader.refusal.digits, reader.input.text + reader.input.begin + kWordLeadInLength,
                kWordDigits);
    return words == count ? TableFault::no_block_end : TableFault::not_hex_digits;
}

// The file ends here, with nothing after the closing line's blank line.
bool at_end(TableReader& reader) {
    return !have(reader, 1) && !reader.input.read_failed;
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

// Stops the reading of a table for fault, or because the file ended where
// more was needed, or could not be read.
InfoFailure refuse(TableReader& reader, TableFault fault) {
    reader.refusal.fault = reader.ran_out ? TableFault::ends_early : fault;
    return reader.input.read_failed ? InfoFailure::input_not_read : InfoFailure::malformed_table;
}

} // namespace

InfoFailure start_table(TableReader& reader, std::FILE* file, const char* array_name) {
    start_reading(reader.input, file);
    reader.ran_out = false;
    reader.line = 1;
    reader.refusal = TableRefusal{TableFault::none, array_name, 0, 0, {}};
    reader.facts = TableFacts{0, 0, 0, 0xFFFF, 0x0000, 0};
    // The banner's file name is where the header was written, which need not
    // be where it is read.
    if (!take_text(reader, kBannerRule) || !take_text(reader, kBannerFileNameLeadIn) ||
        !take_rest_of_line(reader) || !take_text(reader, kBannerDescription) ||
        !take_text(reader, kBannerRule)) {
        return refuse(reader, TableFault::banner);
    }
    if (!take_text(reader, kDeclarationStart) || !take_text(reader, array_name) ||
        !take_text(reader, kDeclarationEnd)) {
        return refuse(reader, TableFault::declaration);
    }
    return InfoFailure::none;
}

BlockResult next_block(TableReader& reader, std::uint32_t& identity, TableBlock& block,
                       InfoFailure& failure) {
    unsigned count = 0;
    reader.ran_out = false;
    TableFault fault = take_line_start(reader, count);
    if (fault != TableFault::none) {
        failure = refuse(reader, fault);
        return BlockResult::failed;
    }
    // A table too long to be described is refused where it grows past that.
    if (reader.facts.elements + (count == 0 ? 1 : 2 + count) > kMaxTableElements) {
        failure = refuse(reader, TableFault::too_many_elements);
        return BlockResult::failed;
    }
    add_element(reader, identity, 0, count);
    reader.facts.elements += 1;
    if (count == 0) {
        // The closing line's count is taken already.
        fault = !take_chars(reader, kClosingLine + 1, kClosingLineLength - 1)
                    ? TableFault::no_closing_line
                : !take_line_end(reader) ? TableFault::text_after_closing
                : !take_line_end(reader) ? TableFault::no_blank_line
                : !at_end(reader)        ? TableFault::text_after_end
                                         : TableFault::none;
        failure = fault == TableFault::none ? InfoFailure::none : refuse(reader, fault);
        return fault == TableFault::none ? BlockResult::end_of_table : BlockResult::failed;
    }
    unsigned address = 0;
    if (!take_block_rest(reader, identity, count, address)) {
        failure = refuse(reader, block_line_fault(reader, count));
        return BlockResult::failed;
    }
    reader.facts.elements += 1 + count;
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
