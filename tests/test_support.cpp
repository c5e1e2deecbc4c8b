#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

fs::path make_scratch_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        fs::path dir = fs::temp_directory_path() / ("dsphdr-test-" + std::to_string(random()));
        if (fs::create_directory(dir)) {
            return dir;
        }
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void set_environment(const char* name, const char* value) {
    if ((value != nullptr ? setenv(name, value, 1) : unsetenv(name)) != 0) {
        throw std::runtime_error(std::string("cannot set ") + name);
    }
}

void put_first_on_path(const fs::path& dir) {
    const char* path = std::getenv("PATH");
    set_environment("PATH",
                    (dir.string() + (path != nullptr ? std::string(":") + path : "")).c_str());
}

RunResult run_captured(const std::vector<std::string>& argv) {
    fs::path output_file = make_scratch_dir() / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + argv[0]);
        }
    }
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output_file)};
    fs::remove_all(output_file.parent_path());
    return result;
}
