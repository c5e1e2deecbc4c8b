// SPDX-License-Identifier: MIT
// The entry point of a command, which its own file gives with the name of its
// run: main, or on Windows wmain, whose arguments come in UTF-16 and reach the
// run in UTF-8.
#pragma once

#ifdef _WIN32
#include "platform.h"

#define DSPHDR_ENTRY_POINT(run)                                                                    \
    int wmain(int argc, wchar_t* argv[]) {                                                         \
        return run_with_utf8_arguments(argc, argv, run);                                           \
    }
#else
#define DSPHDR_ENTRY_POINT(run)                                                                    \
    int main(int argc, char* argv[]) {                                                             \
        return run(argc, argv);                                                                    \
    }
#endif
