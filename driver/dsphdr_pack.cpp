// SPDX-License-Identifier: MIT
// dsphdr-pack: reads back the two headers of a base name and writes both
// tables packed, for the loader's decoder to unpack.
#include "command.h"
#include "driver.h"
#include "entry.h"
#include "pack.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage:   dsphdr-pack [--window N] <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool reads the header files <input file>_code.h and <input file>_data.h\n"
    "that dsphdr wrote, and writes <input file>_packed.h with both tables packed,\n"
    "for the MCU bootloader to unpack in a window of 2^N bytes of RAM\n"
    "(N from 8 to 12; 10 when not given).\n\n";

// Writes the one message line of result's failure; the file it names is
// shown with its control characters escaped.
void report(const PackResult& result) {
    InfoFailureText message = pack_failure_text(result);
    if (!message.names_file || result.file == nullptr) {
        std::printf("%s\n", message.text);
        return;
    }
    char printable[kPrintableNameSize];
    make_printable(result.file, printable, sizeof printable);
    if (!message.names_line) {
        std::printf("%s %s\n", message.text, printable);
        return;
    }
    char reason[kPrintableNameSize];
    describe_refusal(result.refusal, reason, sizeof reason);
    std::printf("%s %s line %lu: %s\n", message.text, printable, result.line, reason);
}

// The window's bits given as text, one digit from 8 to 12 or the two of
// 10, 11 or 12; 0 for anything else.
unsigned parse_window_bits(const char* text) {
    unsigned bits = 0;
    for (std::size_t k = 0; text[k] != '\0'; ++k) {
        if (k == 2 || text[k] < '0' || text[k] > '9' || (k == 0 && text[k] == '0')) {
            return 0;
        }
        bits = bits * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return bits >= kMinWindowBits && bits <= kMaxWindowBits ? bits : 0;
}

int pack(const char* base_name, unsigned window_bits) {
    PackNames names;
    InfoFailure failure = compose_pack_names(base_name, names);
    if (failure != InfoFailure::none) {
        report({failure, false, nullptr, 0, {}});
        return 1;
    }
    // The packed header an earlier run left: a failure removes it, as stale,
    // but not one that a run at the same time has put in its place since.
    const FileIdentity earlier_packed = file_identity(names.packed_header);
    PackResult result = pack_pair(names, window_bits);
    if (result.failure != InfoFailure::none || result.table_too_long) {
        report(result);
        // Packed tables that are not those of the headers are stale. The run
        // fails either way, and has said why.
        static_cast<void>(remove_file_if_same(names.packed_header, earlier_packed));
        return 1;
    }
    return 0;
}

int run(int argc, char* argv[]) {
    int status = run_help_or_version(argc, argv, kUsage, "dsphdr-pack " DSPHDR_VERSION);
    if (status >= 0) {
        return status;
    }
    if (argc == 2 && std::strcmp(argv[1], "--window") != 0) {
        return pack(argv[1], kDefaultWindowBits);
    }
    unsigned window_bits =
        argc == 4 && std::strcmp(argv[1], "--window") == 0 ? parse_window_bits(argv[2]) : 0;
    if (window_bits != 0) {
        return pack(argv[3], window_bits);
    }
    std::fputs(kUsage, stdout);
    return 2;
}

} // namespace

int run_dsphdr_pack(int argc, char* argv[]) {
    return run_command(argc, argv, run);
}

DSPHDR_ENTRY_POINT(run_dsphdr_pack)
