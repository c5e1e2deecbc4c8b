// Conversion of one Intel hex image into one header holding a boot table.
#pragma once

#include <cstddef>
#include <cstdio>

// Which memory image a pass converts; selects the file and array names.
enum class PassKind { program, data };

// Longest file name, terminator included, that a pass composes.
constexpr std::size_t kFileNameSize = 260;

// Returns 0 when every file name built from base_name fits, else writes
// "input file name too long" and returns 1.
int check_base_name(const char* base_name);

// Converts <base_name>.i00 (program) or <base_name>.i10 (data) into
// <base_name>_code.h or <base_name>_data.h and deletes the image.
// Returns 0 on success, 1 on failure; every failure but a missing image
// writes one message line to standard output.
int convert_pass(PassKind kind, const char* base_name);

// Writes the comment block that opens every generated header.
void write_banner(std::FILE* header, const char* file_name);

// Writes the block lines and the closing line of the boot table read from
// image (opened in binary mode) to header. Returns nullptr once the end of
// table has been written, otherwise the message line telling why the image
// was refused. Write errors on header are left for the caller to detect.
const char* convert_records(std::FILE* image, std::FILE* header);
