// SPDX-License-Identifier: MIT
// Helpers shared by the test programs: scratch directories, whole-file I/O,
// the environment, and running a program with its standard output captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new empty directory below the system's temporary directory.
fs::path make_scratch_dir();

// One scratch directory for the whole test program, made at its first use
// and removed as the program ends, for a helper that a test calls for many
// cases: a directory made and removed for each case costs many times the
// case itself, on a busy disk more than a test's time bound.
const fs::path& program_scratch_dir();

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);

// The path named by a UTF-8 string, the encoding the tool takes names in; a
// plain std::string would be read in the ANSI code page on Windows.
fs::path utf8_path(const std::string& name);

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// Sets or removes a variable of this process's environment, which the
// programs it starts inherit.
void set_variable(const char* name, const std::string& value);
void unset_variable(const char* name);

struct RunResult {
    int status; // the exit status, or -1 when the program did not exit normally
    std::string output;
};

// Runs argv[0] (a path, not searched for) in the current directory, with
// standard output captured and SIGPIPE at its default action. All strings are
// UTF-8. A runaway program fails its test rather than fill the disk or stall
// the suite: it inherits this program's bound on the size of a file, and it
// is ended, with every process it started, once run_time_limit() has passed
// since it or its test started, whichever was first; the latter throws.
RunResult run_captured(const std::vector<std::string>& argv);

// Runs each of commands as run_captured does, all at once: every one is
// started before any is waited for, within one time limit. Their results, in
// the order of commands.
std::vector<RunResult> run_captured_together(const std::vector<std::vector<std::string>>& commands);

// From tests/CMakeLists.txt, which sets it under Wine too.
constexpr unsigned long kRunFileSizeLimit = RUN_FILE_SIZE_LIMIT;

// 20 s times the whole number in DSPHDR_TEST_SLOWDOWN (1 when unset), which
// the runs under valgrind, the sanitizers and emulation set: the time a test
// may take, with the programs it runs.
std::chrono::seconds run_time_limit();

// The whole number in DSPHDR_TEST_SLOWDOWN, 1 when unset: how many times
// slower than natively each run is, for a test that makes many runs to make
// fewer.
int test_slowdown();

// When a run that starts now must end: run_time_limit() after now or after
// the start of the test that runs it, whichever comes first.
std::chrono::steady_clock::time_point run_deadline();

// The failure of a run that reached its deadline.
[[noreturn]] void throw_ran_too_long(const std::string& program);

// Bounds the size of every file this process and the programs it starts
// write to kRunFileSizeLimit bytes, with its soft limit; each test program
// does so at start. Under Wine the Linux side bounds it, on the Wine command.
void bound_file_size();

// While it lives, this process may write files up to its hard limit, for the
// one test that must write more; a program started meanwhile would inherit
// that, so none is.
class FileSizeLimitRaised {
  public:
    FileSizeLimitRaised();
    ~FileSizeLimitRaised();
    FileSizeLimitRaised(const FileSizeLimitRaised&) = delete;
    FileSizeLimitRaised& operator=(const FileSizeLimitRaised&) = delete;

  private:
    unsigned long long saved_;
};

// The command that runs argv[0], a program built for the target, with argv's
// arguments: under user-mode emulation the emulator comes first.
std::vector<std::string> built_program(std::vector<std::string> argv);
