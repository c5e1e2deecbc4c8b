// SPDX-License-Identifier: MIT
#include "driver.h"

#ifdef _WIN32
#include "platform.h"

int wmain(int argc, wchar_t* argv[]) {
    // Windows hands over wide-character arguments; run_driver takes char strings, so they are
    // converted first.
    return run_with_utf8_arguments(argc, argv, run_driver);
}
#else
int main(int argc, char* argv[]) {
    return run_driver(argc, argv);
}
#endif
