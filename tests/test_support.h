// Helpers shared by the test programs: scratch directories, whole-file I/O
// and running a program with its standard output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new empty directory below the system's temporary directory.
fs::path make_scratch_dir();

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);

struct RunResult {
    int status; // the exit status, or -1 when the program did not exit normally
    std::string output;
};

// Sets an environment variable of this process and the programs it starts,
// or removes it when value is null.
void set_environment(const char* name, const char* value);

// Puts dir first on the PATH that this process and the programs it starts
// search.
void put_first_on_path(const fs::path& dir);

// Runs argv[0] (a path, not searched for) in the current directory, with
// standard output captured.
RunResult run_captured(const std::vector<std::string>& argv);
