// SPDX-License-Identifier: MIT
// The failures that the built dsphdr-info and the built dsphdr-pack share, as
// both read the pair of headers of a base name back and write one file of
// their own beside them: one table of cases, run against each command. A
// failed run says why in one line, with status 1, and leaves no file of its
// own, not even an older one, nor a temporary file.
#include "reading_tool.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A command that reads a pair of headers back.
struct ReadingCommand {
    const char* name;
    const char* path;
    // What the command's file adds to the base name.
    const char* output_suffix;
    // The longest file-name part of a base name it takes: the longest name,
    // its temporary file's, has seven characters more than its file.
    std::size_t longest_base;
};

const ReadingCommand kReadingCommands[] = {
    {"Info", DSPHDR_INFO_PATH, "_info.h", kLongestFileNamePart - 7 - 7},
    {"Pack", DSPHDR_PACK_PATH, "_packed.h", kLongestFileNamePart - 9 - 7},
};

void PrintTo(const ReadingCommand& command, std::ostream* out) {
    *out << command.name;
}

// text with each "{output}" replaced by the command's suffix.
std::string for_command(std::string text, const ReadingCommand& command) {
    const std::string mark = "{output}";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, mark.size(), command.output_suffix);
    }
    return text;
}

// Where a case runs the command.
enum class Around {
    nothing,
    // Root is run without the right to write where permission says no.
    permissions_that_bind_root,
    // A file size limit of one block, below the size of any file written.
    file_size_limit,
};

// A failure of either command: what the case puts in the scratch directory,
// the base name it runs on, and the message, where it names the command's
// file with "{output}" for its suffix. Older output is put where a failed
// run can remove it.
struct SharedFailure {
    const char* name;
    std::function<std::string(const ReadingCommand&)> put;
    const char* message;
    Around around;
};

void PrintTo(const SharedFailure& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<ModelBlock> kLongProgram(40, counting_block(0x1000, 127));

// Both headers of "app" and an older file of the command's, header replaced
// by put.
std::function<std::string(const ReadingCommand&)>
app_with(const char* header, std::function<void(const fs::path&)> put) {
    return [header, put](const ReadingCommand& command) {
        write_headers(kExampleBlocks, kDataBlocks);
        write_file(for_command("app{output}", command), "older output\n");
        fs::remove(header);
        put(header);
        return std::string("app");
    };
}

const SharedFailure kSharedFailures[] = {
    {"MissingCode", app_with("app_code.h", [](const fs::path&) {}),
     "unable to open input file app_code.h\n", Around::nothing},
    {"MissingData", app_with("app_data.h", [](const fs::path&) {}),
     "unable to open input file app_data.h\n", Around::nothing},
    // Only a regular file is read.
    {"CodeIsADirectory",
     app_with("app_code.h", [](const fs::path& at) { fs::create_directory(at); }),
     "unable to open input file app_code.h\n", Around::nothing},
    {"DataIsADirectory",
     app_with("app_data.h", [](const fs::path& at) { fs::create_directory(at); }),
     "unable to open input file app_data.h\n", Around::nothing},
    {"MissingDataInADirectory",
     [](const ReadingCommand& command) {
         fs::create_directory("sub");
         write_headers(kExampleBlocks, {}, "sub/app");
         write_file(for_command("sub/app{output}", command), "older output\n");
         fs::remove("sub/app_data.h");
         return std::string("sub/app");
     },
     "unable to open input file sub/app_data.h\n", Around::nothing},
    {"NameTooLong", [](const ReadingCommand&) { return std::string(kFileNameSize, 'a'); },
     kNameTooLong, Around::nothing},
    // One more than the longest is refused before the headers are read,
    // where creating the temporary file would fail.
    {"BaseOneLongerThanTheLongest",
     [](const ReadingCommand& command) {
         const std::string base(command.longest_base + 1, 'a');
         write_headers(kExampleBlocks, kDataBlocks, base);
         return base;
     },
     kNameTooLong, Around::nothing},
    // The temporary file goes beside the command's file: a directory without
    // write permission lets none be created.
    {"OutputThatCannotBeCreated",
     [](const ReadingCommand&) {
         fs::create_directory("locked");
         write_headers(kExampleBlocks, kDataBlocks, "locked/app");
         fs::permissions("locked",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return std::string("locked/app");
     },
     "unable to open output file locked/app{output}\n", Around::permissions_that_bind_root},
    {"OutputThatCannotBeWritten",
     [](const ReadingCommand& command) {
         write_headers(kLongProgram, kDataBlocks);
         write_file(for_command("app{output}", command), "older output\n");
         return std::string("app");
     },
     "unable to write output file app{output}\n", Around::file_size_limit},
};

// The command that runs the built argv where around says.
std::vector<std::string> around_command(Around around, const std::vector<std::string>& argv) {
    std::vector<std::string> command = built_program(argv);
#ifndef _WIN32
    if (around == Around::permissions_that_bind_root && geteuid() == 0) {
        command.insert(command.begin(), {"/usr/bin/setpriv", "--bounding-set=-dac_override"});
    }
#endif
    if (around == Around::file_size_limit) {
        command.insert(command.begin(),
                       {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "bash"});
    }
    return command;
}

class ReadBack : public StandinTest {
  protected:
    // Runs command on base and checks that it failed with message, leaving
    // the directory of base as it found it, less the command's file.
    void expect_failure(const ReadingCommand& command, const std::string& base,
                        const std::string& message, Around around = Around::nothing) {
        const fs::path directory =
            fs::path(base).parent_path().empty() ? fs::path(".") : fs::path(base).parent_path();
        const std::string output =
            fs::path(for_command(base + "{output}", command)).filename().u8string();
        std::vector<std::string> kept = files_in(directory);
        kept.erase(std::remove(kept.begin(), kept.end(), output), kept.end());
        RunResult result = run_captured(around_command(around, {command.path, base}));
        if (around == Around::permissions_that_bind_root) {
            fs::permissions(directory, fs::perms::owner_write, fs::perm_options::add);
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, with_text_line_ends(message));
        EXPECT_EQ(files_in(directory), kept);
    }
};

using FailureOfCommand = std::tuple<ReadingCommand, SharedFailure>;

class SharedFailureOf : public ReadBack, public testing::WithParamInterface<FailureOfCommand> {};

TEST_P(SharedFailureOf, SaysWhyAndLeavesNoOutput) {
    const auto& [command, c] = GetParam();
#ifdef _WIN32
    if (c.around != Around::nothing) {
        GTEST_SKIP() << "a directory without write permission and a file size limit are "
                        "POSIX's; the Linux suite runs this";
    }
#endif
    const std::string base = c.put(command);
    expect_failure(command, base, for_command(c.message, command), c.around);
}

INSTANTIATE_TEST_SUITE_P(Commands, SharedFailureOf,
                         testing::Combine(testing::ValuesIn(kReadingCommands),
                                          testing::ValuesIn(kSharedFailures)),
                         cases_name<FailureOfCommand>);

using RefusedOfCommand = std::tuple<ReadingCommand, RefusedHeader, PassSample>;

class RefusedHeaderOf : public ReadBack, public testing::WithParamInterface<RefusedOfCommand> {};

// Either table may be the one refused; the other is a plain one.
TEST_P(RefusedHeaderOf, NamesFileAndLineAndLeavesNoOutput) {
    const auto& [command, c, pass] = GetParam();
    write_headers(kExampleBlocks, kDataBlocks);
    const std::string header = std::string("app") + pass.header_suffix;
    write_file(header, in_pass(c.text, pass));
    write_file(for_command("app{output}", command), "older output\n");
    expect_failure(command, "app",
                   "malformed table in " + header + " line " + std::to_string(c.line) + ": " +
                       in_pass(c.reason, pass) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedHeaderOf,
                         testing::Combine(testing::ValuesIn(kReadingCommands),
                                          testing::ValuesIn(kRefusedHeaders),
                                          testing::ValuesIn(kPassSamples)),
                         cases_name<RefusedOfCommand>);

class LongestBaseOf : public ReadBack, public testing::WithParamInterface<ReadingCommand> {};

TEST_P(LongestBaseOf, IsTaken) {
    const ReadingCommand& command = GetParam();
    const std::string base(command.longest_base, 'a');
    write_headers(kExampleBlocks, kDataBlocks, base);
    RunResult result = run_captured(built_program({command.path, base}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::is_regular_file(base + command.output_suffix));
}

INSTANTIATE_TEST_SUITE_P(Commands, LongestBaseOf, testing::ValuesIn(kReadingCommands),
                         [](const testing::TestParamInfo<ReadingCommand>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
