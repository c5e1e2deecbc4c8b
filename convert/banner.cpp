#include "convert.h"

namespace {

const char kRule[] =
    "//=========================================================================\n";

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

void write_banner(std::FILE* header, const char* file_name) {
    std::fputs(kRule, header);
    std::fprintf(header, "// Filename:       %s\n", file_name);
    std::fputs(kDescription, header);
    std::fputs(kRule, header);
}
