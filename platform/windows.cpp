// SPDX-License-Identifier: MIT
// The narrow Windows API reads names in the ANSI code page, which cannot hold
// every name; the wide API takes them all, so every name is widened from the
// UTF-8 the tool works in.
#include "command_line.h"
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

namespace {

// Room for the utility's fixed options and a file name of up to 259
// characters, even with every character quoted.
constexpr std::size_t kCommandLineSize = 2048;

// Whether directory is absolute: a drive and its root ("C:\dsp"), or a UNC
// path ("\\server\share"). "C:dsp" and "\dsp" depend on the current
// directory of a drive, as "." and "dsp" do on the current one.
bool is_absolute_directory(const std::wstring& directory) {
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    bool drive_root = directory.size() >= 3 && directory[1] == L':' && separator(directory[2]);
    bool unc = directory.size() >= 2 && separator(directory[0]) && separator(directory[1]);
    return drive_root || unc;
}

// The entries of a PATH list as the command interpreter reads them: a ';'
// inside double quotes does not end an entry, and the quotes are taken off,
// so that "C:\Program Files\DSP\bin" is the directory it names.
std::vector<std::wstring> path_entries(const std::wstring& list) {
    std::vector<std::wstring> entries(1);
    bool quoted = false;
    for (wchar_t c : list) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            entries.emplace_back();
        } else {
            entries.back() += c;
        }
    }
    return entries;
}

// Finds <name>.exe in the absolute directories of PATH, and only there: a
// program planted in the current directory or beside this tool is never
// started, nor a batch file through the command interpreter. Each directory
// is looked into on its own, so that a directory of that name does not hide
// the program in a later one; the name is joined by hand, as SearchPathW
// would take a ';' in the directory's name for a list. Returns the path,
// shorter than MAX_PATH, or nothing.
std::wstring find_program(const char* name) {
    DWORD list_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (list_size == 0) {
        return {};
    }
    std::wstring list(list_size, L'\0');
    if (GetEnvironmentVariableW(L"PATH", list.data(), list_size) >= list_size) {
        return {};
    }
    list.resize(list_size - 1);
    const std::wstring program = widen(name) + L".exe";
    for (const std::wstring& directory : path_entries(list)) {
        if (!is_absolute_directory(directory)) {
            continue;
        }
        wchar_t last = directory.back();
        std::wstring path = directory + (last == L'\\' || last == L'/' ? L"" : L"\\") + program;
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (path.size() < MAX_PATH && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return path;
        }
    }
    return {};
}

} // namespace

// A standard handle that is not valid in this process, one the parent closed
// say, is a number that the next file opened may get; the utility inherits
// the standard handles and would then write into that file.
bool open_closed_standard_streams() {
    for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            continue; // no number that a file could get
        }
        SetLastError(NO_ERROR);
        if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR) {
            continue;
        }
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE || !SetStdHandle(stream, null_device)) {
            return false;
        }
    }
    return true;
}

// A write to a pipe whose reader has gone fails with an error on Windows.
void ignore_broken_pipe_signal() {}

// Only a disk file is read: a name such as CON can stand for the console,
// and a pipe can stand where a file is expected; reading either could wait
// for ever. A directory does not open as a file.
std::FILE* open_image(const char* name) {
    HANDLE file = CreateFileW(widen(name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "rb");
    if (stream == nullptr) {
        _close(descriptor); // closes the handle too
    }
    return stream;
}

// Windows has no FIFO in the file system, so creating a header cannot block.
std::FILE* create_header(const char* name) {
    return _wfopen(widen(name).c_str(), L"w");
}

bool remove_file(const char* name) {
    constexpr int kRetries = 10;
    constexpr DWORD kRetryPause = 50; // milliseconds
    const std::wstring wide = widen(name);
    for (int retry = 0;; ++retry) {
        if (DeleteFileW(wide.c_str())) {
            return true;
        }
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION || retry == kRetries) {
            return false;
        }
        Sleep(kRetryPause);
    }
}

// _wrename fails when the new name exists.
int rename_file(const char* from, const char* to) {
    return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

bool ends_directory_part(const char* path, std::size_t index) {
    char c = path[index];
    bool drive_letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return c == '/' || c == '\\' || (c == ':' && index == 1 && drive_letter);
}

int run_program(const char* const argv[]) {
    const std::wstring program = find_program(argv[0]);
    char line[kCommandLineSize];
    if (program.empty() || build_command_line(argv, line, sizeof line) != 0) {
        return -1;
    }
    std::wstring command_line = widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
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

std::wstring widen(const char* utf8) {
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

int run_with_utf8_arguments(int argc, wchar_t* argv[], int (*main_body)(int, char*[])) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(narrow(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return main_body(argc, pointers.data());
}
