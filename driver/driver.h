// SPDX-License-Identifier: MIT
#pragma once

// Runs the tool for the process's arguments; returns the exit status:
// 0 success, 1 a failed utility run or pass, 2 a wrong argument count.
int run_driver(int argc, char* argv[]);
