// SPDX-License-Identifier: MIT
#pragma once

// Runs the command for the process's arguments; returns the exit status:
// 0 success, 1 a failed run, 2 a wrong argument count. Each command has a
// driver of its own that defines it (dsphdr's driver.cpp, dsphdr-trace's
// trace_driver.cpp, dsphdr-info's info_driver.cpp), behind the one entry
// point.
[[nodiscard]] int run_driver(int argc, char* argv[]);
