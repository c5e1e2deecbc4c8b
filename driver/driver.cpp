// SPDX-License-Identifier: MIT
#include "driver.h"

#include "command.h"
#include "convert.h"
#include "platform.h"

#include <cstdio>
#include <initializer_list>

namespace {

// The usage text users and scripts know, "coff file" included.
const char kUsage[] =
    "Usage:   dsphdr <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool converts an input coff file into header files\n"
    "<input file>_code.h and <input file>_data.h, for use by the MCU bootloader.\n\n";

// Writes the one message line of failure, if it has one; file_name is the
// file it concerns, shown with its control characters escaped.
void report(Failure failure, const char* file_name) {
    FailureText message = failure_text(failure);
    if (message.text == nullptr) {
        return;
    }
    if (!message.names_file) {
        std::printf("%s\n", message.text);
        return;
    }
    char printable[kPrintableNameSize];
    make_printable(file_name, printable, sizeof printable);
    std::printf("%s %s\n", message.text, printable);
}

// Has romgen turn <base>.out into <base>.i00 and <base>.i10.
Failure run_romgen(const RunNames& names) {
    const char* const arguments[] = {"romgen", "-q", "-i", "-romwidth", "16", names.utility_input,
                                     nullptr};
    return run_program(arguments) == 0 ? Failure::none : Failure::romgen_failed;
}

// The file that a failure of a pass concerns.
const char* file_concerned(Failure failure, const PassNames& names) {
    return failure == Failure::image_not_removed ? names.image : names.header;
}

// Runs the utility and both passes; returns 0, or 1 when anything failed.
int convert_both(const char* base_name) {
    constexpr PassKind kPasses[] = {PassKind::program, PassKind::data};
    RunNames names;
    Failure failure = compose_names(base_name, names);
    if (failure != Failure::none) {
        report(failure, nullptr);
        return 1;
    }
    // Images of an earlier run go first: romgen may leave only one image, and
    // the other must not pass for one of this run.
    for (PassKind kind : kPasses) {
        failure = remove_old_image(kind, names);
        if (failure != Failure::none) {
            report(failure, file_concerned(failure, pass_names(names, kind)));
            return 1;
        }
    }
    failure = run_romgen(names);
    if (failure != Failure::none) {
        report(failure, nullptr);
        return 1;
    }
    // The data pass runs whatever became of the program pass.
    int status = 0;
    for (PassKind kind : kPasses) {
        failure = convert_pass(kind, names);
        report(failure, file_concerned(failure, pass_names(names, kind)));
        status = failure != Failure::none ? 1 : status;
    }
    return status;
}

int run(int argc, char* argv[]) {
    int status = run_help_or_version(argc, argv, kUsage, "dsphdr " DSPHDR_VERSION);
    if (status >= 0) {
        return status;
    }
    if (argc != 2) {
        std::fputs(kUsage, stdout);
        return 2;
    }
    return convert_both(argv[1]);
}

} // namespace

int run_driver(int argc, char* argv[]) {
    return run_command(argc, argv, run);
}
