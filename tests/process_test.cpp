// SPDX-License-Identifier: MIT
// Building the Windows command line, and starting a program so that it
// receives exactly the arguments it was given.
#include "command_line.h"
#include "platform.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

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

// A failing run removes a file it found only while the name still gives
// that file: never one put in its place since, as by another run, nor one
// that came where there was none. A read-only file goes on Windows too; a
// link goes, not the file it names.
TEST(RemoveFileIfSame, RemovesOnlyTheFileFound) {
    const fs::path dir = make_scratch_dir();
    const fs::path name = dir / "facts";
    const fs::path other = dir / "other";
    const std::string name_text = name.u8string();
    write_file(name, "found\n");
    fs::permissions(name, fs::perms::all, fs::perm_options::remove);
    FileIdentity found = file_identity(name_text.c_str());
    EXPECT_TRUE(found.exists);
    EXPECT_TRUE(remove_file_if_same(name_text.c_str(), found));
    EXPECT_FALSE(fs::exists(name));

    write_file(name, "found\n");
    found = file_identity(name_text.c_str());
    write_file(other, "put in place since\n");
    fs::rename(other, name);
    EXPECT_TRUE(remove_file_if_same(name_text.c_str(), found));
    EXPECT_EQ(read_file(name), "put in place since\n");

    fs::remove(name);
    const FileIdentity none = file_identity(name_text.c_str());
    EXPECT_FALSE(none.exists);
    write_file(name, "came since\n");
    EXPECT_TRUE(remove_file_if_same(name_text.c_str(), none));
    EXPECT_EQ(read_file(name), "came since\n");
#ifndef _WIN32
    fs::remove(name);
    write_file(other, "named\n");
    fs::create_symlink(other, name);
    found = file_identity(name_text.c_str());
    EXPECT_TRUE(remove_file_if_same(name_text.c_str(), found));
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
    EXPECT_EQ(read_file(other), "named\n");
#endif
    fs::remove_all(dir);
}

// run_program itself is under test; the stand-in it starts inherits the
// bound on the files it may write from this process, as every test
// program sets it.
class RunProgram : public StandinTest {};

#ifdef _WIN32
const char kProgramFile[] = "romgen.exe";
#else
const char kProgramFile[] = "romgen";
#endif

const char* const kRomgenRun[] = {"romgen", "-q", "-i", "-romwidth", "16", "app.out", nullptr};

// What the whole search for name found: each entry passed over and why, and
// the program.
struct FoundProgram {
    bool path_set;
    std::vector<std::pair<std::string, PathRefusal>> passed_over;
    std::string program;
};

FoundProgram find_program(const char* name) {
    ProgramSearch search = start_program_search(name);
    FoundProgram found{search.path_set, {}, {}};
    while (pass_over_next_entry(search)) {
        found.passed_over.emplace_back(search.entry, search.refusal);
    }
    found.program = search.program;
    return found;
}

// The exit status of argv[0], found and run as the tool runs romgen, or -1
// when it did not exit.
int run_found(const char* const argv[]) {
    ProgramExit exit = run_program(find_program(argv[0]).program.c_str(), argv);
    return exit.end == ProgramEnd::exited ? static_cast<int>(exit.code) : -1;
}

// The other side of the quoting table: what the started program receives.
TEST_F(RunProgram, ArgumentsArriveIntact) {
    for (const QuotingCase& c : kQuotingCases) {
        const std::string argument = c.argument;
        if (argument.find('\n') != std::string::npos) {
            continue; // the stand-in logs one argument a line
        }
        const char* const argv[] = {"romgen", "-q", c.argument, "last\\", nullptr};
        // The stand-in logs them, then refuses arguments that are not romgen's.
        EXPECT_EQ(run_found(argv), 2) << argument;
        EXPECT_EQ(romgen_arguments(), "-q\n" + argument + "\nlast\\\n") << argument;
    }
}

TEST_F(RunProgram, ReturnsExitStatus) {
    write_file("app.out", "");
    EXPECT_EQ(run_found(kRomgenRun), 0);
    set_variable("ROMGEN_STANDIN_EXIT", "7");
    EXPECT_EQ(run_found(kRomgenRun), 7);
}

// An entry of PATH whose program cannot run does not hide the program in a
// later one: a directory of its name, and on POSIX a file that is not
// executable, a symbolic link loop and a dangling link.
TEST_F(RunProgram, UnusableEntriesArePassedOver) {
    const fs::path earlier = dir_ / "earlier";
    struct Unusable {
        const char* name;
        std::function<void(const fs::path&)> put;
        PathRefusal reason;
    };
    std::vector<Unusable> unusable = {{"directory",
                                       [](const fs::path& at) { fs::create_directories(at); },
                                       PathRefusal::not_regular_file},
                                      {"nothing", [](const fs::path&) {}, PathRefusal::missing}};
#ifndef _WIN32
    unusable.push_back({"not executable",
                        [](const fs::path& at) {
                            fs::copy_file(fs::path(STANDIN_DIR) / kProgramFile, at);
                            fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
                        },
                        PathRefusal::not_executable});
    unusable.push_back({"link loop", [](const fs::path& at) { fs::create_symlink(at, at); },
                        PathRefusal::missing});
    unusable.push_back(
        {"dangling link",
         [](const fs::path& at) { fs::create_symlink(at.parent_path() / "none", at); },
         PathRefusal::missing});
#endif
    write_file("app.out", "");
    for (const auto& [name, put, reason] : unusable) {
        fs::create_directories(earlier);
        put(earlier / kProgramFile);
        set_variable("PATH", earlier.u8string() + kPathListSeparator + STANDIN_DIR);
        FoundProgram search = find_program("romgen");
        ASSERT_EQ(search.passed_over.size(), 1u) << name;
        EXPECT_EQ(search.passed_over[0].first, earlier.u8string()) << name;
        EXPECT_EQ(search.passed_over[0].second, reason) << name;
        EXPECT_EQ(search.program, (fs::path(STANDIN_DIR) / kProgramFile).u8string()) << name;
        EXPECT_EQ(run_found(kRomgenRun), 0) << name;
        EXPECT_TRUE(romgen_ran()) << name;
        fs::remove_all(earlier);
        fs::remove(dir_ / "romgen.args");
    }
}

#ifndef _WIN32
// The longest name of a program that POSIX can start, PATH_MAX - 1 bytes
// once the entry and the program's name are joined, is searched.
TEST_F(RunProgram, EntryOfTheLongestJoinedNameIsSearched) {
    std::string deep = dir_.string();
    const std::size_t wanted = PATH_MAX - 1 - std::strlen("/romgen");
    while (deep.size() < wanted) {
        const std::size_t rest = wanted - deep.size() - 1;
        deep += "/" + std::string(rest > 200 ? 150 : rest, 'd');
    }
    ASSERT_EQ((deep + "/romgen").size(), static_cast<std::size_t>(PATH_MAX - 1));
    fs::create_directories(deep);
    fs::copy_file(fs::path(STANDIN_DIR) / kProgramFile, fs::path(deep) / kProgramFile);
    write_file("app.out", "");
    set_variable("PATH", deep);
    EXPECT_EQ(run_found(kRomgenRun), 0);
    EXPECT_TRUE(romgen_ran());
}
#endif

// Each relative entry is passed over as such, an empty one and one too long
// for a path included, in PATH's order; no PATH at all is told apart.
TEST_F(RunProgram, SearchTellsWhyEachEntryWasPassedOver) {
    const std::string separator(1, kPathListSeparator);
    const std::string too_long = "/" + std::string(5000, 'd');
    set_variable("PATH", "bin" + separator + separator + too_long);
    FoundProgram search = find_program("romgen");
    EXPECT_TRUE(search.path_set);
    EXPECT_EQ(search.program, "");
    ASSERT_EQ(search.passed_over.size(), 3u);
    EXPECT_EQ(search.passed_over[0].first, "bin");
    EXPECT_EQ(search.passed_over[0].second, PathRefusal::relative);
    EXPECT_EQ(search.passed_over[1].first, "");
    EXPECT_EQ(search.passed_over[1].second, PathRefusal::relative);
#ifdef _WIN32
    // Not absolute for Windows; a drive's root makes it so.
    EXPECT_EQ(search.passed_over[2].second, PathRefusal::relative);
    set_variable("PATH", "C:" + too_long);
    search = find_program("romgen");
    ASSERT_EQ(search.passed_over.size(), 1u);
#else
    EXPECT_EQ(search.passed_over[2].first, too_long.substr(0, kShownEntrySize - 1));
#endif
    EXPECT_EQ(search.passed_over.back().second, PathRefusal::too_long);
    unset_variable("PATH");
    search = find_program("romgen");
    EXPECT_FALSE(search.path_set);
    EXPECT_TRUE(search.passed_over.empty());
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

// Only the absolute directories of PATH are searched: with copies of the
// program planted in the current directory and in a directory below it, no
// PATH made of relative entries (an empty one means the current directory)
// starts either.
TEST_F(RunProgram, ProgramNotOnPathIsNotStarted) {
    fs::create_directory(dir_ / "bin");
    for (const fs::path& program : fs::directory_iterator(STANDIN_DIR)) {
        fs::copy_file(program, dir_ / program.filename());
        fs::copy_file(program, dir_ / "bin" / program.filename());
    }
    write_file("app.out", "");
    const std::string separator(1, kPathListSeparator);
    const std::string paths[] = {"",
                                 separator,
                                 ".",
                                 "bin",
                                 "./bin",
                                 "bin" + separator,
                                 separator + (dir_ / "none").u8string(),
#ifdef _WIN32
                                 ".\\bin",
                                 "\\bin",
#endif
                                 (dir_ / "none").u8string()};
    for (const std::string& path : paths) {
        set_variable("PATH", path);
        EXPECT_PRED1(not_started, run_found(kRomgenRun)) << path;
        EXPECT_FALSE(romgen_ran()) << path;
    }
    unset_variable("PATH");
    EXPECT_PRED1(not_started, run_found(kRomgenRun));
    EXPECT_FALSE(romgen_ran());
}

// A romgen that is found but cannot be started, a file that is not a
// program or, on POSIX, a script whose interpreter is missing, ends the
// search: the program in a later entry is not started in its place.
TEST_F(RunProgram, FoundProgramThatCannotStartEndsSearch) {
    const fs::path earlier = dir_ / "earlier";
    std::vector<std::pair<const char*, std::string>> broken = {
        {"not a program", "not a program\n"}};
#ifndef _WIN32
    broken.push_back({"missing interpreter", "#!" + (dir_ / "none").string() + "\n"});
#endif
    write_file("app.out", "");
    for (const auto& [name, text] : broken) {
        fs::create_directories(earlier);
        write_file(earlier / kProgramFile, text);
        fs::permissions(earlier / kProgramFile, fs::perms::owner_all);
        set_variable("PATH", earlier.u8string() + kPathListSeparator + STANDIN_DIR);
        EXPECT_PRED1(not_started, run_found(kRomgenRun)) << name;
        EXPECT_FALSE(romgen_ran()) << name;
        fs::remove_all(earlier);
    }
}

#ifdef _WIN32
// PATH as the command interpreter reads it: double quotes are taken off an
// entry, wherever they stand, and a ';' between them does not end it.
TEST_F(RunProgram, QuotedPathEntriesAreSearched) {
    const std::string with_semicolon = (dir_ / "dsp;bin").u8string();
    fs::create_directories(utf8_path(with_semicolon));
    fs::copy_file(fs::path(STANDIN_DIR) / kProgramFile, utf8_path(with_semicolon) / kProgramFile);
    const std::string none = (dir_ / "none").u8string();
    const std::string standin = STANDIN_DIR;
    const struct {
        std::string path;
        bool starts;
    } cases[] = {
        {"\"" + standin + "\"", true},
        {"\"" + none + "\";\"" + standin + "\"", true},
        {"\"" + with_semicolon + "\"", true},
        {dir_.u8string() + "\\\"dsp;bin\"", true},
        {"\"" + with_semicolon + "\";" + none, true},
        {with_semicolon, false},
        {"\"" + none + ";" + standin + "\"", false},
    };
    write_file("app.out", "");
    for (const auto& c : cases) {
        set_variable("PATH", c.path);
        if (c.starts) {
            EXPECT_EQ(run_found(kRomgenRun), 0) << c.path;
        } else {
            EXPECT_PRED1(not_started, run_found(kRomgenRun)) << c.path;
        }
        EXPECT_EQ(romgen_ran(), c.starts) << c.path;
        fs::remove(dir_ / "romgen.args");
    }
}
#endif

#ifndef _WIN32
// The suite's own bound: a program that writes without end is stopped at the
// file size limit, and its run throws, so that its test fails.
TEST(RunCaptured, RunawayWriterStopsAtTheSizeLimit) {
    const fs::path dir = make_scratch_dir();
    const std::string file = (dir / "runaway").string();
    EXPECT_THROW(run_captured({"/bin/sh", "-c", "exec yes >\"$0\"", file}), std::runtime_error);
    EXPECT_EQ(fs::file_size(file), kRunFileSizeLimit);
    fs::remove_all(dir);
}
#endif

#ifdef _WIN32
// A standard handle that is no longer valid is a number a file opened later
// could get: it is replaced by the null device, and a valid one is kept.
TEST(StandardStreams, InvalidHandleIsReplacedByNullDevice) {
    HANDLE kept = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE closed = CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    CloseHandle(closed);
    SetStdHandle(STD_INPUT_HANDLE, closed);
    EXPECT_TRUE(open_closed_standard_streams());
    HANDLE now = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, saved);
    // The null device may well get the number that was freed.
    EXPECT_EQ(GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), kept);
    CloseHandle(now);
}
#endif

} // namespace
