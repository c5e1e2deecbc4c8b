// SPDX-License-Identifier: MIT
#pragma once

// Each command's run for the process's arguments, defined in the command's
// own file behind its entry point; each returns the exit status: 0 success,
// 1 a failed run, 2 a wrong argument count.

// dsphdr (dsphdr.cpp): the conversion, with no trace.
[[nodiscard]] int run_driver(int argc, char* argv[]);

// dsphdr-trace (dsphdr_trace.cpp): the same run, each step told.
[[nodiscard]] int run_dsphdr_trace(int argc, char* argv[]);

// dsphdr-info (dsphdr_info.cpp): the facts of a pair of tables.
[[nodiscard]] int run_dsphdr_info(int argc, char* argv[]);

// dsphdr-pack (dsphdr_pack.cpp): both tables of a pair packed.
[[nodiscard]] int run_dsphdr_pack(int argc, char* argv[]);
