#include "command_line.h"
#include "files.h"
#include "run_program.h"

#include <string>
#include <windows.h>

namespace {

// Room for the utility's fixed options and a file name of up to 259
// characters, even with every character quoted.
constexpr std::size_t kCommandLineSize = 2048;

// Finds <name>.exe in the directories of PATH, and only there, as a POSIX
// shell does: a program planted in the current directory or beside this tool
// is never started, nor a batch file through the command interpreter.
bool find_program(const char* name, wchar_t* path, DWORD size) {
    DWORD list_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (list_size == 0) {
        return false;
    }
    std::wstring directories(list_size, L'\0');
    if (GetEnvironmentVariableW(L"PATH", directories.data(), list_size) >= list_size) {
        return false;
    }
    DWORD length =
        SearchPathW(directories.c_str(), widen(name).c_str(), L".exe", size, path, nullptr);
    return length > 0 && length < size;
}

} // namespace

int run_program_at(const wchar_t* program, const char* const argv[], void* standard_output) {
    char line[kCommandLineSize];
    if (build_command_line(argv, line, sizeof line) != 0) {
        return -1;
    }
    std::wstring command_line = widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (standard_output != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = standard_output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD exit_code = 0;
    bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    if (!ended) {
        return -1;
    }
    // Windows exit codes are unsigned 32-bit values; keep every failure non-zero.
    return exit_code <= 0x7FFFFFFF ? static_cast<int>(exit_code) : -1;
}

int run_program(const char* const argv[]) {
    wchar_t program[MAX_PATH];
    if (!find_program(argv[0], program, MAX_PATH)) {
        return -1;
    }
    return run_program_at(program, argv, nullptr);
}
