// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

void set_variable(const char* name, const std::string& value) {
    if (setenv(name, value.c_str(), 1) != 0) {
        throw std::runtime_error(std::string("cannot set ") + name);
    }
}

void unset_variable(const char* name) {
    unsetenv(name);
}

namespace {

rlimit file_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error("cannot read the file size limit");
    }
    return limit;
}

void set_file_size_limit(const rlimit& limit) {
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error("cannot set the file size limit");
    }
}

} // namespace

// posix_spawn has no attribute for a resource limit: the programs a test
// starts inherit this process's soft limit.
void bound_file_size() {
    rlimit limit = file_size_limit();
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kRunFileSizeLimit) {
        limit.rlim_cur = kRunFileSizeLimit;
    }
    set_file_size_limit(limit);
}

FileSizeLimitRaised::FileSizeLimitRaised() {
    rlimit limit = file_size_limit();
    saved_ = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    set_file_size_limit(limit);
}

FileSizeLimitRaised::~FileSizeLimitRaised() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = saved_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

// Starts argv in a process group of its own, with standard output going to
// output_file; returns its process ID.
pid_t start_in_own_group(const std::vector<std::string>& argv, const fs::path& output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // A step that fails would start the program without its output file,
    // its signals or its group: the run must not go on.
    bool prepared = posix_spawn_file_actions_init(&actions) == 0;
    prepared = prepared && posix_spawnattr_init(&attributes) == 0;
    if (!prepared) {
        throw std::runtime_error("cannot prepare the start of " + argv[0]);
    }
    // The test's own parent may ignore SIGPIPE, and the programs would
    // inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    prepared =
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    int error = prepared ? 0 : EINVAL;
    if (prepared) {
        error = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return child;
}

// Whether child ends before the deadline; it is left to be reaped, so that
// its process group's number cannot be taken by another process meanwhile.
bool ends_in_time(pid_t child, std::chrono::steady_clock::time_point deadline,
                  const std::string& name) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("cannot wait for " + name);
        }
        if (info.si_pid == child) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::vector<RunResult>
run_captured_together(const std::vector<std::vector<std::string>>& commands) {
    const fs::path output_dir = make_scratch_dir();
    const auto deadline = run_deadline();
    std::vector<pid_t> children;
    std::vector<RunResult> results;
    std::string too_long;
    std::string too_large;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        try {
            children.push_back(
                start_in_own_group(commands[k], output_dir / ("stdout" + std::to_string(k))));
        } catch (const std::runtime_error&) {
            // Those started already must not outlive the test.
            for (pid_t child : children) {
                kill(-child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
            fs::remove_all(output_dir);
            throw;
        }
    }
    for (std::size_t k = 0; k < commands.size(); ++k) {
        const std::string& program = commands[k][0];
        const bool in_time = ends_in_time(children[k], deadline, program);
        // Whatever the program started and left running ends with it.
        kill(-children[k], SIGKILL);
        int status = 0;
        while (waitpid(children[k], &status, 0) < 0) {
            if (errno != EINTR) {
                throw std::runtime_error("cannot wait for " + program);
            }
        }
        results.push_back({WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                           read_file(output_dir / ("stdout" + std::to_string(k)))});
        if (!in_time && too_long.empty()) {
            too_long = program;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ && too_large.empty()) {
            too_large = program;
        }
    }
    fs::remove_all(output_dir);
    if (!too_long.empty()) {
        throw_ran_too_long(too_long);
    }
    if (!too_large.empty()) {
        throw std::runtime_error(too_large + " wrote a file beyond the limit of " +
                                 std::to_string(kRunFileSizeLimit) + " bytes");
    }
    return results;
}
