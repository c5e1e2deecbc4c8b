// SPDX-License-Identifier: MIT
#pragma once

// Makes the standard streams safe before a command does anything; false
// when they could not be set up.
[[nodiscard]] bool start_command();

// The exit status of a command whose body returned status: status, or 1
// when output was lost on a successful run.
[[nodiscard]] int end_command(int status);

// Runs body, the command proper, with the standard streams made safe first
// and its output checked at the end; returns body's exit status, or 1 when
// the streams could not be set up or output was lost on a successful run.
[[nodiscard]] int run_command(int argc, char* argv[], int (*body)(int, char*[]));

// The options every command takes alone: -h and --help print usage,
// --version prints version and a line end. Returns 0 when argv is one of
// them, -1 when it is not.
[[nodiscard]] int run_help_or_version(int argc, char* argv[], const char* usage,
                                      const char* version);
