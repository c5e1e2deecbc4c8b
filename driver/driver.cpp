#include "driver.h"

#include "convert.h"
#include "run_program.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage:   dsphdr <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool converts an input coff file into header files\n"
    "<input file>_code.h and <input file>_data.h, for use by the MCU bootloader.\n\n";

// Has romgen turn <base_name>.out into <base_name>.i00 and <base_name>.i10.
int run_romgen(const char* base_name) {
    // A leading '-' would make the file name read as an option.
    const char* prefix = base_name[0] == '-' ? "./" : "";
    char input_name[kFileNameSize];
    std::snprintf(input_name, sizeof input_name, "%s%s.out", prefix, base_name);
    const char* const arguments[] = {"romgen", "-q", "-i", "-romwidth", "16", input_name, nullptr};
    return run_program(arguments);
}

} // namespace

int run_driver(int argc, char* argv[]) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("dsphdr " DSPHDR_VERSION);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stdout);
        return 2;
    }
    const char* base_name = argv[1];
    if (check_base_name(base_name) != 0) {
        return 1;
    }
    if (run_romgen(base_name) != 0) {
        std::fputs("romgen failed.\n", stdout);
        return 1;
    }
    // The data pass runs whatever became of the program pass.
    int program_result = convert_pass(PassKind::program, base_name);
    int data_result = convert_pass(PassKind::data, base_name);
    return program_result != 0 || data_result != 0 ? 1 : 0;
}
