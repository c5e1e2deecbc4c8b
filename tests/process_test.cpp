// Building the Windows command line, and starting a program so that it
// receives exactly the arguments it was given.
#include "command_line.h"
#include "platform.h"
#include "standin_test.h"

#include <gtest/gtest.h>

namespace {

struct QuotingCase {
    const char* argument;
    const char* quoted;
};

// Each argument and how it must stand on the command line for the Microsoft
// C runtime to split it back unchanged.
const QuotingCase kQuotingCases[] = {
    {"plain", "plain"},
    {"", "\"\""},
    {"my app.out", "\"my app.out\""},
    {"tab\there", "\"tab\there\""},
    {"line\nend", "\"line\nend\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"\"", "\"\\\"\""},
    {"C:\\dsp\\app.out", "C:\\dsp\\app.out"},
    {"C:\\my dsp\\app.out", "\"C:\\my dsp\\app.out\""},
    {"C:\\my dsp\\", "\"C:\\my dsp\\\\\""},
    {"trailing\\", "trailing\\"},
    {"a\\\"b", "\"a\\\\\\\"b\""},
    {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},
    {"\\\\server\\share dir", "\"\\\\server\\share dir\""},
    {"%PATH% & ^!", "\"%PATH% & ^!\""},
    {"Donn\xC3\xA9"
     "es/\xD0\x94\xD0\xA1\xD0\x9F",
     "Donn\xC3\xA9"
     "es/\xD0\x94\xD0\xA1\xD0\x9F"},
};

TEST(BuildCommandLine, QuotesEachArgumentAsTheRuntimeSplitsIt) {
    for (const QuotingCase& c : kQuotingCases) {
        const char* const argv[] = {"romgen", "-q", c.argument, "16", nullptr};
        char line[256];
        ASSERT_EQ(build_command_line(argv, line, sizeof line), 0) << c.argument;
        EXPECT_EQ(std::string(line), std::string("romgen -q ") + c.quoted + " 16") << c.argument;
    }
}

TEST(BuildCommandLine, RefusesLineThatDoesNotFit) {
    const char* const argv[] = {"romgen", "a b", nullptr};
    const std::string whole = "romgen \"a b\"";
    char line[32];
    EXPECT_EQ(build_command_line(argv, line, whole.size() + 1), 0);
    EXPECT_EQ(std::string(line), whole);
    EXPECT_EQ(build_command_line(argv, line, whole.size()), -1);
    EXPECT_EQ(std::string(line), whole.substr(0, whole.size() - 1));
    EXPECT_EQ(build_command_line(argv, line, 0), -1);
}

using RunProgram = StandinTest;

// The other side of the quoting table: what the started program receives.
TEST_F(RunProgram, ArgumentsArriveIntact) {
    for (const QuotingCase& c : kQuotingCases) {
        const std::string argument = c.argument;
        if (argument.find('\n') != std::string::npos) {
            continue; // the stand-in logs one argument a line
        }
        const char* const argv[] = {"romgen", "-q", c.argument, "last\\", nullptr};
        run_program(argv);
        EXPECT_EQ(romgen_arguments(), "-q\n" + argument + "\nlast\\\n") << argument;
    }
}

TEST_F(RunProgram, ReturnsExitStatus) {
    write_file("app.out", "");
    const char* const argv[] = {"romgen", "-q", "-i", "-romwidth", "16", "app.out", nullptr};
    EXPECT_EQ(run_program(argv), 0);
    set_variable("ROMGEN_STANDIN_EXIT", "7");
    EXPECT_EQ(run_program(argv), 7);
}

// What is not a file does not hide the program in a later PATH directory.
TEST_F(RunProgram, DirectoryOfProgramsNameIsSkipped) {
#ifdef _WIN32
    const char kProgramFile[] = "romgen.exe";
#else
    const char kProgramFile[] = "romgen";
#endif
    fs::create_directories(dir_ / "earlier" / kProgramFile);
    set_variable("PATH", (dir_ / "earlier").u8string() + kPathListSeparator + STANDIN_DIR);
    write_file("app.out", "");
    const char* const argv[] = {"romgen", "-q", "-i", "-romwidth", "16", "app.out", nullptr};
    EXPECT_EQ(run_program(argv), 0);
    EXPECT_TRUE(romgen_ran());
}

// POSIX lets posix_spawnp report a program it cannot start either itself or
// by the child's exit status 127; QEMU's user-mode emulation, which runs the
// child as a fork, does the latter.
bool not_started(int status) {
#ifdef _WIN32
    return status == -1;
#else
    return status == -1 || status == 127;
#endif
}

// Only PATH is searched: a program of the same name in the current
// directory is not started.
TEST_F(RunProgram, ProgramNotOnPathIsNotStarted) {
    const char* const argv[] = {"romgen", "x", nullptr};
    for (const std::string& path : {std::string(), (dir_ / "none").u8string()}) {
        set_variable("PATH", path);
        EXPECT_PRED1(not_started, run_program(argv)) << path;
    }
    for (const fs::path& program : fs::directory_iterator(STANDIN_DIR)) {
        fs::copy_file(program, dir_ / program.filename());
    }
    EXPECT_PRED1(not_started, run_program(argv));
    EXPECT_FALSE(romgen_ran());
}

} // namespace
