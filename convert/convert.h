// SPDX-License-Identifier: MIT
// Conversion of one Intel hex image into one header holding a boot table,
// and the names and refusals of a run, which the reading back of tables
// uses too.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform.h"

// Which memory image a pass converts; selects the file and array names.
enum class PassKind { program, data };

// A pass of a run: its kind and the suffixes that make its names from the
// base name.
struct Pass {
    PassKind kind;
    const char* image_suffix;
    const char* header_suffix;
    const char* array_suffix;
};

// The passes in the order a run makes them, a kind's place its value.
inline constexpr Pass kPasses[] = {
    {PassKind::program, ".i00", "_code.h", "_program"},
    {PassKind::data, ".i10", "_data.h", "_data"},
};
constexpr std::size_t kPassCount = sizeof kPasses / sizeof kPasses[0];

// Why a run or one of its passes failed; none is success. A result that is
// dropped would let a failure pass for success. count is no failure but the
// number of values before it, so that every one can be gone through.
enum class [[nodiscard]] Failure{
    none,
    missing_image, // the one silent failure
    name_too_long,
    romgen_failed,
    header_not_created,
    header_not_written,
    image_not_removed,
    header_not_removed,
    missing_end_record,
    overlong_record,
    truncated_record,
    invalid_record_mark,
    invalid_hex_digit,
    invalid_record_type,
    odd_byte_count,
    invalid_checksum,
    count,
};

// The text of the one message line that tells of failure, without its line
// end; nullptr for none, for the silent failure and for count. names_file says whether
// the line goes on with a blank and the name of the file concerned.
struct FailureText {
    const char* text;
    bool names_file;
};
FailureText failure_text(Failure failure);

// Longest file name, terminator included, that a run composes.
constexpr std::size_t kFileNameSize = 260;

// The names of one pass: the image it reads, the header it writes, and the
// array the header defines.
struct PassNames {
    char image[kFileNameSize];
    char header[kFileNameSize];
    // The identifier may gain a leading '_', and "_program" is longer than
    // any file name suffix.
    char array[kFileNameSize + 8];
};

// Every name a run uses, all built from the base name.
struct RunNames {
    char utility_input[kFileNameSize];
    PassNames passes[kPassCount]; // in the order of kPasses
};

// Composes every name of a run from base_name: the utility's input (with a
// "./" before a leading '-', which would read as an option), both images,
// both headers and both array identifiers. Fails with name_too_long when a
// name would not fit in kFileNameSize.
Failure compose_names(const char* base_name, RunNames& names);

const PassNames& pass_names(const RunNames& names, PassKind kind);

// What follows the directory part of name.
const char* file_name_part(const char* name);

// Joins the parts into out (size characters, terminator included); false
// when they do not fit.
[[nodiscard]] bool join(char* out, std::size_t size, const char* first, const char* second,
                        const char* third = "");

// Writes name to out (size characters, terminator included) with every
// control character shown as a C escape, so that it stays on one line of a
// message or a comment; cuts it short when out is too small.
constexpr std::size_t kPrintableNameSize = 4 * kFileNameSize;
void make_printable(const char* name, char* out, std::size_t size);
// The same for the length characters of text, which may hold a NUL.
void make_printable(const char* text, std::size_t length, char* out, std::size_t size);

// What the conversion of one image met, up to where it stopped.
struct TableCounts {
    unsigned long records; // the lines taken as records, the end of table included
    unsigned long blocks;
    unsigned long long words;
    // The line of the image it stopped at: the end of table, or the line
    // refused; for a missing end record, the one after the last.
    unsigned long line;
};

// What a pass did, beyond whether it failed.
struct PassFacts {
    // How the removal of the header an earlier run left went, when the pass
    // had no image; absent otherwise.
    Removal old_header;
    // Whether an image that could not be opened was there all the same;
    // false when it opened.
    bool image_not_readable;
    TableCounts counts;
};

// Removes the pass's image that an earlier run left, before romgen runs, so
// that a pass converts only an image of this run; an image that is not there
// counts as removed, and removal says which. Fails with image_not_removed.
Failure remove_old_image(PassKind kind, const RunNames& names, Removal& removal);

// Converts the pass's image into its header and deletes the image. An image
// that cannot be deleted fails the pass with image_not_removed, its header
// whole. Without an image that opens, missing or there but not readable, the
// header of its name that an earlier run left goes too, so that it is not
// taken for one of this run: the pass fails with missing_image, or
// header_not_removed when it stays.
Failure convert_pass(PassKind kind, const RunNames& names, PassFacts& facts);

// Writes the comment block that opens every generated header, naming
// file_name with its control characters escaped.
void write_banner(std::FILE* header, const char* file_name);

// Writes the whole header for image (opened in binary mode) to header:
// banner, declaration of the array and the boot table. Returns none once the
// end of table has been written, otherwise why the image was refused; a
// refused image leaves the header as far as it got. counts gets what the
// conversion met. Write errors on header are left for the caller to detect.
Failure write_header(std::FILE* image, std::FILE* header, const PassNames& names,
                     TableCounts& counts);
