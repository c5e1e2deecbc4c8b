// SPDX-License-Identifier: MIT
#include "command.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

bool start_command() {
    if (!open_closed_standard_streams()) {
        return false;
    }
    ignore_broken_pipe_signal();
    return true;
}

int end_command(int status) {
    // Output that never arrived must not pass for success.
    bool output_lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    return output_lost && status == 0 ? 1 : status;
}

int run_command(int argc, char* argv[], int (*body)(int, char*[])) {
    // With no standard stream to report on, a failure here can only be told
    // by the status.
    return start_command() ? end_command(body(argc, argv)) : 1;
}

int run_help_or_version(int argc, char* argv[], const char* usage, const char* version) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(version);
        return 0;
    }
    return -1;
}
