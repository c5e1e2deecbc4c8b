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

// The file open as handle as a stream, opened with the C runtime's flags and
// mode; closes the handle when it cannot.
std::FILE* stream_of(HANDLE handle, int flags, const char* mode) {
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, mode);
    if (stream == nullptr) {
        _close(descriptor); // closes the handle too
    }
    return stream;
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
std::FILE* open_regular_file(const char* name) {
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
    return stream_of(file, _O_RDONLY | _O_BINARY, "rb");
}

// Windows has no FIFO in the file system, so creating a header cannot block.
std::FILE* create_header(const char* name) {
    return _wfopen(widen(name).c_str(), L"w");
}

namespace {

// A name that no file can have, one holding '"', '*', '?', '<', '>', '|' or
// a control character, is ERROR_INVALID_NAME.
bool names_no_file(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

// Sets the attributes of the file open as handle; 0 would leave them as
// they are.
bool set_attributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Runs step until it succeeds, as POSIX would: Windows refuses to delete or
// replace a read-only file, where POSIX looks only at the directory's
// permissions, so the attribute of target is taken off (and put back when
// the step fails all the same); a file held open, as a virus scanner or the
// indexer holding a file just written does, or another run of the tool
// looking at it, is waited for about half a second, since Windows gives
// ERROR_SHARING_VIOLATION or ERROR_ACCESS_DENIED while it is. Returns
// NO_ERROR, or the step's last error.
template <typename Step> DWORD retry_step(const std::wstring& target, Step step) {
    constexpr int kRetries = 10;
    constexpr DWORD kRetryPause = 50;        // milliseconds
    DWORD cleared = INVALID_FILE_ATTRIBUTES; // the attributes before, once cleared
    for (int retry = 0;; ++retry) {
        if (step()) {
            return NO_ERROR;
        }
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(target.c_str());
        // A directory is refused at once, with ERROR_ACCESS_DENIED too.
        bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (error == ERROR_ACCESS_DENIED && cleared == INVALID_FILE_ATTRIBUTES && !directory &&
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            cleared = attributes;
            continue;
        }
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || directory ||
            retry == kRetries) {
            if (cleared != INVALID_FILE_ATTRIBUTES) {
                static_cast<void>(SetFileAttributesW(target.c_str(), cleared));
            }
            return error;
        }
        Sleep(kRetryPause);
    }
}

// Opens name itself, a symbolic link and not what it names, a directory too,
// for access.
HANDLE open_entry(const std::wstring& name, DWORD access) {
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
    return {true, information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}

// Marks the file open as handle for deletion when it is the one identity
// gives and no directory, clearing its read-only attribute first (and
// setting it again when that fails). True when it is marked, or is another
// file.
bool delete_if_same(HANDLE handle, const FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    FileIdentity now = identity_of(information);
    DWORD attributes = information.dwFileAttributes;
    if (now.volume != identity.volume || now.file != identity.file ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return true;
    }
    bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only && !set_attributes(handle, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
        return true;
    }
    DWORD error = GetLastError();
    if (read_only) {
        static_cast<void>(set_attributes(handle, attributes));
    }
    SetLastError(error);
    return false;
}

// Creates, exclusively, a file of name followed by a dot and six lowercase
// letters or digits (names differ by case alone on no Windows volume),
// trying another name while one is taken; CREATE_NEW fails on any name
// that is there, a symbolic link included, and so never follows one. The
// names come from the process and the time, which only need to differ
// between runs; the creation is what makes the name the run's own.
HANDLE create_temporary(const std::wstring& name, std::wstring& temporary) {
    constexpr int kAttempts = 100;
    constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t state = static_cast<std::uint64_t>(counter.QuadPart) ^
                          (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        std::uint64_t bits = state >> 16;
        temporary = name + L'.';
        for (std::size_t k = 1; k < kTemporarySuffixLength; ++k) {
            temporary += static_cast<wchar_t>(kCharacters[bits % 36]);
            bits /= 36;
        }
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE ||
            (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

Removal remove_entry(const char* name) {
    const std::wstring wide = widen(name);
    DWORD error = retry_step(wide, [&] { return DeleteFileW(wide.c_str()) != 0; });
    if (error == NO_ERROR) {
        return Removal::removed;
    }
    return names_no_file(error) ? Removal::absent : Removal::failed;
}

// A directory does not open as a file, nor does a file this user may not
// read.
FileAccess check_input_file(const char* name) {
    const std::wstring wide = widen(name);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return names_no_file(GetLastError()) ? FileAccess::missing : FileAccess::not_readable;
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

FileIdentity file_identity(const char* name) {
    HANDLE handle = open_entry(widen(name), FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return known ? identity_of(information) : FileIdentity{};
}

bool remove_file_if_same(const char* name, const FileIdentity& identity) {
    if (!identity.exists) {
        return true;
    }
    const std::wstring wide = widen(name);
    DWORD error = retry_step(wide, [&] {
        HANDLE handle = open_entry(wide, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        bool deleted = delete_if_same(handle, identity);
        DWORD delete_error = GetLastError();
        CloseHandle(handle);
        SetLastError(delete_error);
        return deleted;
    });
    return error == NO_ERROR || names_no_file(error);
}

PlacedWrite write_file_in_place(const char* name, void (*write)(std::FILE*, const void*),
                                const void* contents) {
    const std::wstring target = widen(name);
    std::wstring temporary;
    HANDLE handle = create_temporary(target, temporary);
    std::FILE* file =
        handle != INVALID_HANDLE_VALUE ? stream_of(handle, _O_WRONLY | _O_TEXT, "w") : nullptr;
    if (file == nullptr) {
        if (handle != INVALID_HANDLE_VALUE) {
            static_cast<void>(DeleteFileW(temporary.c_str()));
        }
        return PlacedWrite::not_created;
    }
    write(file, contents);
    // A full disk may only show when the buffer is flushed or closed.
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = std::fclose(file) == 0 && written;
    if (written && retry_step(target, [&] {
                       return MoveFileExW(temporary.c_str(), target.c_str(),
                                          MOVEFILE_REPLACE_EXISTING) != 0;
                   }) == NO_ERROR) {
        return PlacedWrite::written;
    }
    static_cast<void>(DeleteFileW(temporary.c_str()));
    return PlacedWrite::not_written;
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
