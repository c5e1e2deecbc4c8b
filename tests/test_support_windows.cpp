// SPDX-License-Identifier: MIT
#include "command_line.h"
#include "platform.h"
#include "test_support.h"

#include <cstdlib>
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

namespace {

// Starts argv[0] with its standard output going to output and waits for it;
// the exit code, or -1 when it could not be started.
int run_with_output(const std::vector<std::string>& argv, HANDLE output) {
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
    if (!CreateProcessW(widen(argv[0].c_str()).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        0, nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    CloseHandle(process.hThread);
    DWORD exit_code = 0;
    bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    if (!ended) {
        throw std::runtime_error("cannot wait for " + argv[0]);
    }
    return static_cast<int>(exit_code);
}

} // namespace

RunResult run_captured(const std::vector<std::string>& argv) {
    fs::path output_file = make_scratch_dir() / "stdout";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + output_file.u8string());
    }
    int status = run_with_output(argv, output);
    CloseHandle(output);
    RunResult result{status, read_file(output_file)};
    fs::remove_all(output_file.parent_path());
    return result;
}
