// SPDX-License-Identifier: MIT
// What each built command says of itself: one table of the four commands,
// with the help that -h and --help print, the version line, and the lists of
// arguments that are refused with the usage text and status 2. None of these
// runs starts romgen or changes a file. Standard output is text, with CR LF
// line ends on Windows.
#include "reading_tool.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const char kDsphdrUsage[] =
    "Usage:   dsphdr <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool converts an input coff file into header files\n"
    "<input file>_code.h and <input file>_data.h, for use by the MCU bootloader.\n\n";

const char kTraceUsage[] =
    "Usage:   dsphdr-trace <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool does what dsphdr <input file> does, with the same headers and\n"
    "exit status, and prints each step of the run and what it found.\n\n";

const char kInfoUsage[] =
    "Usage:   dsphdr-info [--list] <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool reads the header files <input file>_code.h and <input file>_data.h\n"
    "that dsphdr wrote, and writes <input file>_info.h with the tables' checksums\n"
    "and facts, for use by the MCU bootloader. --list prints each table's blocks\n"
    "instead, and writes no file.\n\n";

const char kPackUsage[] =
    "Usage:   dsphdr-pack [--window N] <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool reads the header files <input file>_code.h and <input file>_data.h\n"
    "that dsphdr wrote, and writes <input file>_packed.h with both tables packed,\n"
    "for the MCU bootloader to unpack in a window of 2^N bytes of RAM\n"
    "(N from 8 to 12; 10 when not given).\n\n";

struct Command {
    const char* name;
    const char* path;
    // What -h and --help print after the usage text.
    const char* help_after_usage;
    const char* version_line;
    const char* usage;
    std::vector<std::vector<std::string>> wrong_arguments;
};

void PrintTo(const Command& command, std::ostream* out) {
    *out << command.name;
}

const Command kCommands[] = {
    // dsphdr's help says where to learn why a run failed.
    {"Dsphdr",
     DSPHDR_PATH,
     "dsphdr-trace <input file> does the same and prints each step, to tell why a run\n"
     "failed.\n",
     "dsphdr " DSPHDR_VERSION "\n",
     kDsphdrUsage,
     {{}, {"app", "more"}, {"a", "b", "c"}}},
    {"DsphdrTrace",
     DSPHDR_TRACE_PATH,
     "",
     "dsphdr-trace " DSPHDR_VERSION "\n",
     kTraceUsage,
     {{}, {"a", "b"}}},
    {"DsphdrInfo",
     DSPHDR_INFO_PATH,
     "",
     "dsphdr-info " DSPHDR_VERSION "\n",
     kInfoUsage,
     {{}, {"--list"}, {"app", "more"}, {"app", "--list"}, {"--list", "app", "more"}}},
    {"DsphdrPack",
     DSPHDR_PACK_PATH,
     "",
     "dsphdr-pack " DSPHDR_VERSION "\n",
     kPackUsage,
     {{},
      {"--window"},
      {"app", "more"},
      {"--window", "10"},
      {"--window", "7", "app"},
      {"--window", "13", "app"},
      {"--window", "010", "app"},
      // A leading zero, which only the digits' form refuses.
      {"--window", "08", "app"},
      {"--window", "1O", "app"},
      {"--window", "", "app"},
      {"--window=10", "app"},
      {"--window", "10", "app", "more"}}},
};

// The arguments as a failure names them, each in quotes.
std::string quoted(const std::vector<std::string>& args) {
    std::string text = "arguments:";
    for (const std::string& arg : args) {
        text += " \"" + arg + "\"";
    }
    return text;
}

// Every command finds what a run of it on "app" reads, the executable and
// both headers, so that only the arguments can stop it.
class CommandLine : public StandinTest, public testing::WithParamInterface<Command> {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        write_file("app.out", kExampleImage + "%%\n" + kExampleImage);
        write_headers(kExampleBlocks, kDataBlocks);
        before_ = contents();
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), GetParam().path);
        return run_captured(built_program(args));
    }

    // Each file of the scratch directory, but the stand-in's log, with what
    // it holds.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : files_in(dir_)) {
            files[name] = read_file(dir_ / name);
        }
        return files;
    }

    void expect_nothing_done() const {
        EXPECT_FALSE(romgen_ran());
        EXPECT_EQ(contents(), before_);
    }

    std::map<std::string, std::string> before_;
};

TEST_P(CommandLine, HelpAndVersion) {
    const Command& command = GetParam();
    for (const char* option : {"-h", "--help"}) {
        RunResult result = run({option});
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_EQ(result.output,
                  with_text_line_ends(std::string(command.usage) + command.help_after_usage))
            << option;
    }
    RunResult result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, with_text_line_ends(command.version_line));
    expect_nothing_done();
}

TEST_P(CommandLine, WrongArgumentsPrintUsage) {
    const Command& command = GetParam();
    for (const auto& args : command.wrong_arguments) {
        RunResult result = run(args);
        EXPECT_EQ(result.status, 2) << quoted(args);
        EXPECT_EQ(result.output, with_text_line_ends(command.usage)) << quoted(args);
    }
    expect_nothing_done();
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandLine, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
