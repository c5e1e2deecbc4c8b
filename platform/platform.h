// SPDX-License-Identifier: MIT
// What the tool needs of the operating system, on every platform alike:
// files by UTF-8 names, the shape of a path, and starting a program. Each
// platform implements it in one file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens /dev/null for reading on each of the standard streams that is
// closed, before anything else is opened: a file opened later would
// otherwise take its place, and the tool's messages or the utility's would
// land in it. A write to it fails as one to the closed stream does, so that
// output that cannot arrive is no success. On Windows a standard handle that
// is no longer valid is replaced in the same way, since handle values are
// reused too. Returns false when that fails.
[[nodiscard]] bool open_closed_standard_streams();

// Makes a write to a pipe whose reader has gone fail with an error, so that
// lost output is reported by the exit status rather than ending the process
// by SIGPIPE; the programs that run_program starts get the signal's default
// action back. Windows has no such signal.
void ignore_broken_pipe_signal();

// Opens the file name, an image or a header to read back, for reading in
// binary mode, when it is a regular file (on Windows, a disk file). Anything
// else, a FIFO, a terminal or a device, is refused as if it did not exist:
// reading one could wait for ever.
[[nodiscard]] std::FILE* open_regular_file(const char* name);

// Creates or truncates the header name for writing in text mode. A FIFO is
// refused, since opening one could wait for ever; a device such as
// /dev/full is written to, and its failure reported.
[[nodiscard]] std::FILE* create_header(const char* name);

// What became of a name that was to be removed.
enum class [[nodiscard]] Removal{removed, absent, failed};

// Removes the name, whatever it names but a directory: a symbolic link goes,
// not the file it names. The name is absent when it names no file or is one
// that no file can have (on Windows, one holding '"', '*', '?', '<', '>',
// '|' or a control character). On Windows a read-only file is removed as on
// POSIX, where only the directory's permissions count, and a deletion refused
// by a sharing violation, as a virus scanner or the indexer holding a file
// just written gives, is tried again for about half a second.
Removal remove_entry(const char* name);

// remove_entry for a caller to whom a name that was not there is as good as
// one removed: true when it is gone.
[[nodiscard]] inline bool remove_file(const char* name) {
    return remove_entry(name) != Removal::failed;
}

// Whether a file of the name is there for reading, as far as can be told
// without opening it.
enum class FileAccess { missing, not_readable, readable };
FileAccess check_input_file(const char* name);

// Which file a name gives: its device and inode on POSIX, its volume's
// serial number and its file index on Windows. A symbolic link is itself,
// not the file it names. exists is false when the name gives no file.
struct FileIdentity {
    bool exists;
    std::uint64_t volume;
    std::uint64_t file;
};
[[nodiscard]] FileIdentity file_identity(const char* name);

// Removes the name as remove_file does, but only while it still gives the
// file that identity was taken of: never one put in its place since, by
// another run, say. True when that file is gone from the name, or the name
// gives another file or none. On POSIX the look and the removal are two
// steps; on Windows the removal is made through the handle looked at.
[[nodiscard]] bool remove_file_if_same(const char* name, const FileIdentity& identity);

// What write_file_in_place did.
enum class [[nodiscard]] PlacedWrite{
    written,
    not_created, // the temporary file could not be created
    not_written, // writing, flushing, closing or renaming it failed
};

// How many characters the name of write_file_in_place's temporary file
// adds to the name it writes: a dot and six letters or digits.
constexpr std::size_t kTemporarySuffixLength = 7;

// Writes the file name in one step, so that no reader ever sees it partly
// written and two runs at once each leave a whole file: creates a temporary
// file of a name unique to this run, name followed by kTemporarySuffixLength
// characters, beside it, exclusively and never through a symbolic link, with
// the permissions a new file of name would get (0666 less the umask on
// POSIX); has write put the contents into it in text mode; flushes and
// closes it, and renames it to name, which replaces whatever name gave (a
// symbolic link is replaced, not followed; on Windows a read-only file as
// well). On every failure the temporary file is removed, and nothing else.
PlacedWrite write_file_in_place(const char* name, void (*write)(std::FILE*, const void*),
                                const void* contents);

// Whether path[index] ends the directory part of path: '/' everywhere, and on
// Windows also '\' and the colon of a drive, right after its letter
// ("C:app"). Any other colon is part of the file name on Windows too.
bool ends_directory_part(const char* path, std::size_t index);

// Why the search for a program passed over an entry of PATH.
enum class PathRefusal {
    relative,         // an empty entry too, which stands for the current directory
    too_long,         // the entry joined with the program's name
    missing,          // no program of that name in it
    not_regular_file, // a directory, say
    not_executable,
};

// Room for the path of a program found in PATH, terminator included.
constexpr std::size_t kProgramPathSize = 4096;
// Room for an entry of PATH as the search shows it; a longer one is cut short.
constexpr std::size_t kShownEntrySize = 1024;

// The search for a program in the absolute directories of PATH (on Windows,
// name.exe), one entry at a time, so that each entry passed over can be told
// without the search holding them all. Relative directories, and entries
// that hold no program of that name that can run, are passed over.
struct ProgramSearch {
    const char* name;
    bool path_set;
    std::size_t next; // where the next entry starts
    bool at_end;
    // The entry last passed over, UTF-8, and why.
    char entry[kShownEntrySize];
    PathRefusal refusal;
    // The path of the program found, UTF-8; empty while none is.
    char program[kProgramPathSize];
};

[[nodiscard]] ProgramSearch start_program_search(const char* name);

// Looks at the next entry of PATH. Returns true when it passed over it, as
// entry and refusal say; false when the program was found there or no entry
// is left.
[[nodiscard]] bool pass_over_next_entry(ProgramSearch& search);

// How a program that was to be run ended.
enum class ProgramEnd {
    not_started, // there was none, or the system could not start it
    exited,      // code is its exit status
    signalled,   // code is the number of the signal that ended it (POSIX)
    abnormal,    // code is the exit code of a crash, 0x80000000 or more (Windows)
};

struct ProgramExit {
    ProgramEnd end;
    unsigned long code;
};

// Starts program, a path the search found, with the null-terminated
// argument list argv, and waits for it to end. No command interpreter sees
// the arguments.
[[nodiscard]] ProgramExit run_program(const char* program, const char* const argv[]);

#ifdef _WIN32
#include <string>
// Conversions between UTF-8 and the UTF-16 of the Windows API.
std::wstring widen(const char* utf8);
std::string narrow(const wchar_t* wide);

// Runs main_body with the process's arguments, which Windows hands over in
// UTF-16, converted to UTF-8; returns its result.
int run_with_utf8_arguments(int argc, wchar_t* argv[], int (*main_body)(int, char*[]));
#endif
