/*
 * Builds the comment block that opens a generated header: a rule, the line with the file name, a
 * fixed description and the rule again. The pieces pass in that order through add_text into the
 * writer's buffer, so the banner may not yet be in the file when write_banner returns.
 */
#include "header_writer.h"

namespace {

const char kRule[] =
    "//=========================================================================\n";

// The text is copied as it stands, so each line brings its own // and line end.
const char kDescription[] =
    "//\n"
    "// Description:\n"
    "//\n"
    "// DSP code to be initalized by the bootloader.\n"
    "// This file was created automatically by dsphdr.exe\n"
    "// DO NOT MODIFY IT BY HAND; it will be overwritten\n"
    "//\n"
    "// The format of each line is as follows: \n"
    "//     - the number of data words to follow\n"
    "//     - the starting destination address\n"
    "//     - the data itself\n"
    "// The final line with the length set to zero marks the end of the data.\n"
    "//\n"
    "// Generated from your DSP program; it belongs to whoever owns that program.\n";

} // namespace

void write_banner(HeaderWriter& header, const char* file_name) {
    // A line end in the name would end the comment and let the rest of the
    // name stand as C code.
    char printable[kPrintableNameSize];
    make_printable(file_name, printable, sizeof printable);
    add_text(header, kRule);
    add_text(header, "// Filename:       ");
    add_text(header, printable);
    add_text(header, "\n");
    add_text(header, kDescription);
    add_text(header, kRule);
}
