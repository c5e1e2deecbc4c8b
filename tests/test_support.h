// SPDX-License-Identifier: MIT
// Helpers shared by the test programs: scratch directories, whole-file I/O,
// the environment, and running a program with its standard output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new empty directory below the system's temporary directory.
fs::path make_scratch_dir();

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
// standard output captured. All strings are UTF-8.
RunResult run_captured(const std::vector<std::string>& argv);

// The command that runs argv[0], a program built for the target, with argv's
// arguments: under user-mode emulation the emulator comes first.
std::vector<std::string> built_program(std::vector<std::string> argv);
