// SPDX-License-Identifier: MIT
// The narrow Windows API reads names in the ANSI code page, which cannot hold
// every name; the wide API takes them all, so every name is widened from the
// UTF-8 the tool works in.
#include "command_line.h"
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <optional>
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

// Why the program at path cannot run, or nothing when it can.
std::optional<PathRefusal> refusal_of(const std::wstring& path) {
    if (path.size() >= MAX_PATH) {
        return PathRefusal::too_long;
    }
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathRefusal::missing;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PathRefusal::not_regular_file;
    }
    return std::nullopt;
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

Removal remove_entry(const char* name) {
    constexpr int kRetries = 10;
    constexpr DWORD kRetryPause = 50; // milliseconds
    const std::wstring wide = widen(name);
    for (int retry = 0;; ++retry) {
        if (DeleteFileW(wide.c_str())) {
            return Removal::removed;
        }
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return Removal::absent;
        }
        if (error != ERROR_SHARING_VIOLATION || retry == kRetries) {
            return Removal::failed;
        }
        Sleep(kRetryPause);
    }
}

// A directory does not open as a file, nor does a file this user may not
// read.
FileAccess check_input_file(const char* name) {
    const std::wstring wide = widen(name);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? FileAccess::missing
                   : FileAccess::not_readable;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FileAccess::not_readable;
    }
    bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return disk_file ? FileAccess::readable : FileAccess::not_readable;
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

ProgramSearch start_program_search(const char* name) {
    ProgramSearch search{};
    search.name = name;
    search.path_set = GetEnvironmentVariableW(L"PATH", nullptr, 0) != 0;
    search.at_end = !search.path_set;
    return search;
}

// Finds <name>.exe in the absolute directories of PATH, and only there: a
// program planted in the current directory or beside this tool is never
// started, nor a batch file through the command interpreter. Each directory
// is looked into on its own, so that a directory of that name does not hide
// the program in a later one; the name is joined by hand, as SearchPathW
// would take a ';' in the directory's name for a list. A path found is
// shorter than MAX_PATH. PATH is read again at each step, and next counts
// its entries: the tool never changes its environment.
bool pass_over_next_entry(ProgramSearch& search) {
    DWORD list_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring list(list_size > 0 ? list_size : 1, L'\0');
    if (search.at_end || list_size == 0 ||
        GetEnvironmentVariableW(L"PATH", list.data(), list_size) >= list_size) {
        search.at_end = true;
        return false;
    }
    list.resize(list_size - 1);
    const std::vector<std::wstring> entries = path_entries(list);
    if (search.next >= entries.size()) {
        search.at_end = true;
        return false;
    }
    const std::wstring& directory = entries[search.next];
    search.at_end = ++search.next == entries.size();
    std::optional<PathRefusal> refusal = PathRefusal::relative;
    std::wstring path;
    if (is_absolute_directory(directory)) {
        wchar_t last = directory.back();
        path = directory + (last == L'\\' || last == L'/' ? L"" : L"\\") + widen(search.name) +
               L".exe";
        refusal = refusal_of(path);
    }
    if (!refusal) {
        std::snprintf(search.program, sizeof search.program, "%s", narrow(path.c_str()).c_str());
        return false;
    }
    search.refusal = *refusal;
    std::snprintf(search.entry, sizeof search.entry, "%s", narrow(directory.c_str()).c_str());
    return true;
}

ProgramExit run_program(const char* program, const char* const argv[]) {
    const ProgramExit not_started{ProgramEnd::not_started, 0};
    char line[kCommandLineSize];
    if (*program == '\0' || build_command_line(argv, line, sizeof line) != 0) {
        return not_started;
    }
    std::wstring command_line = widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(widen(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return not_started;
    }
    CloseHandle(process.hThread);
    DWORD exit_code = 0;
    bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    if (!ended) {
        return not_started;
    }
    // Windows exit codes are unsigned 32-bit values; those of a crash, an
    // NTSTATUS such as 0xC0000005, have the top bit set.
    return {exit_code <= 0x7FFFFFFF ? ProgramEnd::exited : ProgramEnd::abnormal, exit_code};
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
