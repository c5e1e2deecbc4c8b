// SPDX-License-Identifier: MIT
#include "command_line.h"
#include "platform.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <windows.h>

void set_variable(const char* name, const std::string& value) {
    if (_wputenv_s(widen(name).c_str(), widen(value.c_str()).c_str()) != 0) {
        throw std::runtime_error(std::string("cannot set ") + name);
    }
}

void unset_variable(const char* name) {
    _wputenv_s(widen(name).c_str(), L"");
}

// The size of the files that a test program and its programs write is
// bounded from the Linux side, on the Wine command that runs the test
// program: Windows has no such limit for a process. A file's size set without
// writing it is set by the Wine server, outside the bound, so the one test
// that needs a larger file has no limit to raise.
void bound_file_size() {}
FileSizeLimitRaised::FileSizeLimitRaised() : saved_(0) {}
FileSizeLimitRaised::~FileSizeLimitRaised() = default;

namespace {

// A job that ends every process in it when it is closed.
HANDLE make_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        throw std::runtime_error("cannot make a job object");
    }
    return job;
}

// A program started in a job of its own, with every process it starts.
struct Started {
    HANDLE process;
    HANDLE thread;
    HANDLE job;
};

// Starts argv[0] suspended, with its standard output going to output, in a
// job of its own: it runs once its thread is resumed, and nothing it starts
// escapes the job.
Started start_in_job(const std::vector<std::string>& argv, HANDLE output) {
    std::vector<const char*> args;
    for (const std::string& arg : argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    char line[4096];
    if (build_command_line(args.data(), line, sizeof line) != 0) {
        throw std::runtime_error("command line too long for " + argv[0]);
    }
    std::wstring command_line = widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    HANDLE job = make_job();
    if (!CreateProcessW(widen(argv[0].c_str()).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
        CloseHandle(job);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(job);
        throw std::runtime_error("cannot put " + argv[0] + " in a job");
    }
    return {process.hProcess, process.hThread, job};
}

// Waits for the started program until deadline; then its job is ended. The
// exit code, or none when time ran out.
std::optional<int> finish(const Started& started, std::chrono::steady_clock::time_point deadline,
                          const std::string& program) {
    const auto time_left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD waited = WaitForSingleObject(
        started.process, static_cast<DWORD>(std::max<long long>(time_left.count(), 0)));
    // Whatever the program started and left running ends with it.
    TerminateJobObject(started.job, 1);
    WaitForSingleObject(started.process, INFINITE);
    DWORD exit_code = 0;
    bool ended = GetExitCodeProcess(started.process, &exit_code);
    CloseHandle(started.process);
    CloseHandle(started.job);
    if (waited == WAIT_TIMEOUT) {
        return std::nullopt;
    }
    if (waited != WAIT_OBJECT_0 || !ended) {
        throw std::runtime_error("cannot wait for " + program);
    }
    return static_cast<int>(exit_code);
}

} // namespace

std::vector<RunResult>
run_captured_together(const std::vector<std::vector<std::string>>& commands) {
    const fs::path output_dir = make_scratch_dir();
    std::vector<HANDLE> outputs;
    std::vector<Started> started;
    try {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const fs::path output_file = output_dir / ("stdout" + std::to_string(k));
            SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
            HANDLE output =
                CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (output == INVALID_HANDLE_VALUE) {
                throw std::runtime_error("cannot create " + output_file.u8string());
            }
            outputs.push_back(output);
            started.push_back(start_in_job(commands[k], output));
        }
    } catch (const std::runtime_error&) {
        // Those started already never run.
        for (const Started& program : started) {
            TerminateJobObject(program.job, 1);
            CloseHandle(program.thread);
            CloseHandle(program.process);
            CloseHandle(program.job);
        }
        for (HANDLE output : outputs) {
            CloseHandle(output);
        }
        fs::remove_all(output_dir);
        throw;
    }
    for (const Started& program : started) {
        ResumeThread(program.thread);
        CloseHandle(program.thread);
    }
    const auto deadline = run_deadline();
    std::vector<RunResult> results;
    std::string too_long;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        std::optional<int> status = finish(started[k], deadline, commands[k][0]);
        CloseHandle(outputs[k]);
        results.push_back(
            {status.value_or(-1), read_file(output_dir / ("stdout" + std::to_string(k)))});
        if (!status && too_long.empty()) {
            too_long = commands[k][0];
        }
    }
    fs::remove_all(output_dir);
    if (!too_long.empty()) {
        throw_ran_too_long(too_long);
    }
    return results;
}
