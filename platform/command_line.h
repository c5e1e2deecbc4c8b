// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Joins the null-terminated argument list argv into the one command line
// that Windows passes to a program, quoted so that the Microsoft C runtime
// splits it back into exactly these arguments. The program name argv[0] is
// taken to hold no double quote. Returns 0, or -1 when the line would not fit
// in size characters, terminator included.
int build_command_line(const char* const argv[], char* line, std::size_t size);
