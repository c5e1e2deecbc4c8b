// SPDX-License-Identifier: MIT
// The facts of a pair of boot table headers as dsphdr writes them: each
// table read back in one streaming pass, its checksum, the pair's identity,
// and the facts header that holds them.
#pragma once

#include "checksums.h"
#include "convert.h"
#include "header_format.h"
#include "platform.h"
#include "reading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Why reading the tables or writing their facts failed; none is success.
// count is no failure but the number of values before it, so that every
// one can be gone through.
enum class [[nodiscard]] InfoFailure{
    none,
    name_too_long,
    input_not_opened,
    input_not_read,
    malformed_table,
    output_not_created,
    output_not_written,
    out_of_memory,
    count,
};

// The text of the one message line of failure, without its line end;
// nullptr for none. names_file says whether the line goes on with a blank
// and the file concerned, names_line whether it then goes on with " line ",
// the line number, ": " and the reason the table was refused.
struct InfoFailureText {
    const char* text;
    bool names_file;
    bool names_line;
};
InfoFailureText info_failure_text(InfoFailure failure);

// Why a header departs from the form dsphdr writes: one reason for each check
// of the table reader. count is no reason but the number of values before
// it, so that every one can be gone through.
enum class TableFault {
    none,
    ends_early,
    banner,
    declaration,
    indent,
    no_count,
    leading_zero,
    count_over_longest,
    too_many_elements,
    no_address,
    no_word_lead_in,
    not_hex_digits,
    word_count,
    no_block_end,
    no_closing_line,
    text_after_closing,
    no_blank_line,
    text_after_end,
    count,
};

// A refusal and what its reason names.
struct TableRefusal {
    TableFault fault;
    const char* array;   // the array the header must declare
    unsigned long words; // the words on the line, or the number of the word
                         // without its lead-in
    unsigned count;      // the block's word count
    char digits[4];      // what stands for the four hex digits of a word
};

// Writes the reason of refusal, as the message gives it after the line
// number, to out (size characters, terminator included), with control
// characters escaped.
void describe_refusal(const TableRefusal& refusal, char* out, std::size_t size);

// The largest table whose facts are written: its element count must stay a
// 32-bit value, as the facts header gives it.
constexpr std::uint64_t kMaxTableElements = 0xFFFFFFFF;

// What one table holds.
struct TableFacts {
    std::uint64_t elements; // up to and including the block of 0 words
    std::uint64_t blocks;   // not counting the block of 0 words
    std::uint64_t words;
    // The lowest and highest address written; 0xFFFF and 0x0000 when no
    // address is.
    unsigned lowest;
    unsigned highest;
    std::uint16_t checksum; // CRC-16 of every element, in order
};

// One block of a table: count words from address on, wrapping from 0xFFFF to
// 0x0000.
struct TableBlock {
    unsigned count;
    unsigned address;
};

// Where the reading of one header stands. The file is read through input
// alone; the line being read is line.
struct TableReader {
    bool ran_out; // more was needed than the file holds
    unsigned long line;
    TableRefusal refusal;
    TableFacts facts;
    ReadBuffer input;
    // The words of the block next_block read last.
    std::uint16_t block_words[kMaxBlockWords];
};

// Reads the banner and the declaration of array_name from file, opened in
// binary mode, and sets every field of reader. Returns none, or
// malformed_table or input_not_read with reader.line where it stopped and
// reader.refusal why.
InfoFailure start_table(TableReader& reader, std::FILE* file, const char* array_name);

// What next_block found.
enum class [[nodiscard]] BlockResult{block, end_of_table, failed};

// Reads the next block line into block, or the closing line and the end of
// the file, adding its elements to identity, the pair's running CRC-32,
// which goes on from one table to the next (kCrc32Start before the first);
// *failure says why it failed.
BlockResult next_block(TableReader& reader, std::uint32_t& identity, TableBlock& block,
                       InfoFailure& failure);

// The last block, numbered from 1, to write each of the 64K addresses of a
// table so far; 0 for none. Constant in size, whatever the table holds.
struct AddressOwners {
    std::uint32_t block[0x10000];
};

// The blocks that block number number writes over: the last earlier block to
// write each of its addresses, each named once in the order first met, into
// earlier (room for kMaxBlockWords). Returns how many; records block as the
// owner of its addresses.
[[nodiscard]] std::size_t take_addresses(AddressOwners& owners, const TableBlock& block,
                                         std::uint32_t number, std::uint32_t* earlier);

// What both tables of a pair hold: each table's facts, in the order of
// kPasses, and the pair's identity, the CRC-32 of both tables' elements.
struct PairFacts {
    TableFacts tables[kPassCount];
    std::uint32_t identity;
};

// The names of a facts run: the run's names (both headers and both arrays),
// the identifier the arrays are made from, and the facts header.
struct InfoNames {
    RunNames run;
    char identifier[kFileNameSize + 1];
    char info_header[kFileNameSize];
};

// Longest file-name part, in bytes, that a directory takes on POSIX file
// systems (NAME_MAX); Windows takes as many UTF-16 units, never fewer.
constexpr std::size_t kLongestFileNamePart = 255;

// Joins base_name and suffix into out (size characters, terminator included),
// the name of a file written through a temporary file (write_file_in_place);
// false when the temporary file's name, the longer, would not fit in
// kFileNameSize or its file-name part in kLongestFileNamePart.
[[nodiscard]] bool compose_output_name(char* out, std::size_t size, const char* base_name,
                                       const char* suffix);

// name's file-name part with its control characters escaped into out (size
// characters, terminator included): it holds no '/', so it cannot end the
// comment of a banner it stands in.
void printable_file_name(const char* name, char* out, std::size_t size);

// The names a header's banner gives, as printable_file_name makes them: the
// header's own and those of the pair of headers it is made from.
struct BannerNames {
    char own[kPrintableNameSize];
    char program_header[kPrintableNameSize];
    char data_header[kPrintableNameSize];
};

void name_banner(const char* own, const RunNames& run, BannerNames& banner);

// How the banner of a header made from a pair of tables begins, as a C89
// comment, up to its description; the header's own name stands for %s.
inline constexpr char kBannerStart[] =
    "/*=========================================================================\n"
    " * Filename:       %s\n"
    " *\n"
    " * Description:\n"
    " *\n";

// Composes every name of a facts run from base_name, as dsphdr does; refuses
// one for which the name of the facts header's temporary file would not fit
// in kFileNameSize, or its file-name part in kLongestFileNamePart.
InfoFailure compose_info_names(const char* base_name, InfoNames& names);

// Writes the facts header in the place of names.info_header through a
// temporary file of its own (write_file_in_place), so that no reader ever
// sees it partly written and a run at the same time loses nothing; on a
// failure only the temporary file is removed.
InfoFailure write_info_file(const InfoNames& names, const PairFacts& facts);

// The failure of a header written through write_file_in_place, if any: the
// facts header's and the packed header's texts alike.
[[nodiscard]] InfoFailure placed_write_failure(PlacedWrite written);
