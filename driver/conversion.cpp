// SPDX-License-Identifier: MIT
// The run of dsphdr: romgen, then both passes. dsphdr-trace runs the same
// and tells each step on a trace sink as it goes.
#include "conversion.h"

#include "command.h"
#include "convert.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

namespace {

// Every name in a line, a message's or a trace's, is shown with its control
// characters escaped, so that the line stays one line. A PATH entry or the
// path of romgen may be longer than any name a run composes.
struct Printable {
    char text[4 * kProgramPathSize];
};

Printable printable(const char* name) {
    Printable shown;
    make_printable(name, shown.text, sizeof shown.text);
    return shown;
}

// Writes the one message line of failure, if it has one; file_name is the
// file it concerns.
void report(Failure failure, const char* file_name) {
    FailureText message = failure_text(failure);
    if (message.text == nullptr) {
        return;
    }
    if (!message.names_file) {
        std::printf("%s\n", message.text);
        return;
    }
    std::printf("%s %s\n", message.text, printable(file_name).text);
}

// A trace line: text, then the name when there is one, an empty one (an
// empty PATH entry) ending the line. Nothing without a sink.
void trace(std::FILE* sink, const char* text, const char* name = nullptr) {
    if (sink == nullptr) {
        return;
    }
    if (name == nullptr || *name == '\0') {
        std::fprintf(sink, "%s\n", text);
        return;
    }
    std::fprintf(sink, "%s %s\n", text, printable(name).text);
}

const char* refusal_text(PathRefusal refusal) {
    switch (refusal) {
    case PathRefusal::relative:
        return "PATH entry passed over, relative:";
    case PathRefusal::too_long:
        return "PATH entry passed over, too long:";
    case PathRefusal::missing:
        return "PATH entry passed over, no romgen in it:";
    case PathRefusal::not_regular_file:
        return "PATH entry passed over, romgen not a regular file:";
    case PathRefusal::not_executable:
        return "PATH entry passed over, romgen not executable:";
    }
    return "PATH entry passed over:";
}

// Searches PATH for romgen, telling each entry passed over and why.
ProgramSearch find_romgen(std::FILE* sink) {
    ProgramSearch search = start_program_search("romgen");
    if (!search.path_set) {
        trace(sink, "PATH not set");
    }
    while (pass_over_next_entry(search)) {
        trace(sink, refusal_text(search.refusal), search.entry);
    }
    if (search.path_set && search.program[0] == '\0') {
        trace(sink, "romgen not found in PATH");
    }
    return search;
}

void trace_start(std::FILE* sink, const ProgramSearch& search, const char* const arguments[]) {
    if (sink == nullptr || search.program[0] == '\0') {
        return;
    }
    trace(sink, "running romgen:", search.program);
    std::fputs("romgen arguments:", sink);
    for (const char* const* argument = arguments + 1; *argument != nullptr; ++argument) {
        std::fprintf(sink, " %s", printable(*argument).text);
    }
    std::fputs("\n", sink);
}

void trace_exit(std::FILE* sink, const ProgramSearch& search, ProgramExit ending) {
    if (sink == nullptr || search.program[0] == '\0') {
        return;
    }
    switch (ending.end) {
    case ProgramEnd::not_started:
        std::fprintf(sink, "romgen could not be started\n");
        return;
    case ProgramEnd::exited:
        std::fprintf(sink, "romgen ended with status %lu\n", ending.code);
        return;
    case ProgramEnd::signalled:
        std::fprintf(sink, "romgen ended by signal %lu\n", ending.code);
        return;
    case ProgramEnd::abnormal:
        std::fprintf(sink, "romgen ended abnormally with code 0x%08lX\n", ending.code);
        return;
    }
}

bool ends_with(const char* text, const char* end) {
    std::size_t length = std::strlen(text);
    std::size_t end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

// What can be told of why romgen failed: whether its input is there, and
// what a base name that does not name one probably meant.
void trace_cause(std::FILE* sink, const char* base_name, const RunNames& names) {
    if (sink == nullptr) {
        return;
    }
    switch (check_input_file(names.utility_input)) {
    case FileAccess::readable:
        trace(sink, "input file readable:", names.utility_input);
        return;
    case FileAccess::not_readable:
        trace(sink, "input file not readable:", names.utility_input);
        return;
    case FileAccess::missing:
        trace(sink, "input file missing:", names.utility_input);
        break;
    }
    if (ends_with(base_name, ".out")) {
        // Fits: the base name is shorter than any name composed from it.
        char meant[kFileNameSize];
        std::snprintf(meant, sizeof meant, "%.*s",
                      static_cast<int>(std::strlen(base_name) - std::strlen(".out")), base_name);
        trace(sink, "base name ends in .out, which is added to it: probably meant", meant);
    }
    if (base_name[0] == '-') {
        trace(sink, "base name begins with -: probably meant as an option, but dsphdr takes none");
    }
}

// Has romgen turn <base>.out into <base>.i00 and <base>.i10.
Failure run_romgen(const char* base_name, const RunNames& names, std::FILE* sink) {
    const char* const arguments[] = {"romgen", "-q", "-i", "-romwidth", "16", names.utility_input,
                                     nullptr};
    ProgramSearch search = find_romgen(sink);
    trace_start(sink, search, arguments);
    // What romgen prints comes after the lines that lead to it.
    if (sink != nullptr) {
        std::fflush(sink);
    }
    ProgramExit ending = run_program(search.program, arguments);
    trace_exit(sink, search, ending);
    if (ending.end == ProgramEnd::exited && ending.code == 0) {
        return Failure::none;
    }
    trace_cause(sink, base_name, names);
    return Failure::romgen_failed;
}

// The file that a failure of a pass concerns.
const char* file_concerned(Failure failure, const PassNames& names) {
    return failure == Failure::image_not_removed ? names.image : names.header;
}

bool is_record_failure(Failure failure) {
    switch (failure) {
    case Failure::missing_end_record:
    case Failure::overlong_record:
    case Failure::truncated_record:
    case Failure::invalid_record_mark:
    case Failure::invalid_hex_digit:
    case Failure::invalid_record_type:
    case Failure::odd_byte_count:
    case Failure::invalid_checksum:
        return true;
    default:
        return false;
    }
}

// The steps of one pass, told once it has run: what became of its image, its
// table and its header.
void trace_pass(std::FILE* sink, Failure failure, const PassNames& names, const PassFacts& facts) {
    if (sink == nullptr) {
        return;
    }
    if (failure == Failure::missing_image || failure == Failure::header_not_removed) {
        trace(sink,
              facts.image_not_readable ? "image not readable:" : "image missing:", names.image);
        if (facts.old_header == Removal::removed) {
            trace(sink, "old header removed:", names.header);
        }
        return;
    }
    trace(sink, "image read:", names.image);
    if (is_record_failure(failure)) {
        std::fprintf(sink, "image refused at line %lu: %s\n", facts.counts.line,
                     printable(names.image).text);
        return;
    }
    if (failure == Failure::header_not_created) {
        return;
    }
    const TableCounts& counts = facts.counts;
    std::fprintf(sink, "records %lu, blocks %lu, words %llu\n", counts.records, counts.blocks,
                 counts.words);
    if (failure == Failure::header_not_written) {
        return;
    }
    trace(sink, "header written:", names.header);
    if (failure == Failure::none) {
        trace(sink, "image deleted:", names.image);
    }
}

// Runs the utility and both passes; returns 0, or 1 when anything failed.
int convert_both(const char* base_name, std::FILE* sink) {
    RunNames names;
    Failure failure = compose_names(base_name, names);
    if (failure != Failure::none) {
        report(failure, nullptr);
        return 1;
    }
    // Images of an earlier run go first: romgen may leave only one image, and
    // the other must not pass for one of this run.
    for (const Pass& pass : kPasses) {
        Removal removal = Removal::absent;
        failure = remove_old_image(pass.kind, names, removal);
        if (removal == Removal::removed) {
            trace(sink, "old image removed:", pass_names(names, pass.kind).image);
        }
        if (failure != Failure::none) {
            report(failure, file_concerned(failure, pass_names(names, pass.kind)));
            return 1;
        }
    }
    failure = run_romgen(base_name, names, sink);
    if (failure != Failure::none) {
        report(failure, nullptr);
        return 1;
    }
    // The data pass runs whatever became of the program pass.
    int status = 0;
    for (const Pass& pass : kPasses) {
        PassFacts facts;
        failure = convert_pass(pass.kind, names, facts);
        trace_pass(sink, failure, pass_names(names, pass.kind), facts);
        report(failure, file_concerned(failure, pass_names(names, pass.kind)));
        status = failure != Failure::none ? 1 : status;
    }
    return status;
}

int conversion_status(int argc, char* argv[], const ConversionCommand& command) {
    int status = run_help_or_version(argc, argv, command.help, command.version);
    if (status >= 0) {
        return status;
    }
    if (argc != 2) {
        std::fputs(command.usage, stdout);
        return 2;
    }
    return convert_both(argv[1], command.traced ? stdout : nullptr);
}

} // namespace

int run_conversion(int argc, char* argv[], const ConversionCommand& command) {
    // With no standard stream to report on, a failure here can only be told
    // by the status.
    return start_command() ? end_command(conversion_status(argc, argv, command)) : 1;
}
