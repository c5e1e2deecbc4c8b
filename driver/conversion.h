// SPDX-License-Identifier: MIT
#pragma once

// What sets one command of the conversion apart from the other: its texts,
// and whether it tells each step of the run.
struct ConversionCommand {
    const char* usage;   // for a wrong argument count
    const char* help;    // for -h and --help
    const char* version; // for --version, without its line end
    bool traced;         // each step, one line, on standard output
};

// The one run of dsphdr and of dsphdr-trace, as a command: checks the
// argument, runs romgen and both passes, and prints their messages, with
// each step on standard output when the command is traced. Returns the exit
// status.
[[nodiscard]] int run_conversion(int argc, char* argv[], const ConversionCommand& command);
