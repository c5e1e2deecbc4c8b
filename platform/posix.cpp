// SPDX-License-Identifier: MIT
// POSIX file names are byte strings, so a UTF-8 name needs no conversion.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Opens name with flags when accept takes the type of the file, without
// waiting for a FIFO's other end or taking a terminal as the controlling one,
// and hands the descriptor, blocking again, to a stream. The type is looked
// at before the open too, since opening a device can act on it.
std::FILE* open_stream(const char* name, int flags, const char* mode, bool (*accept)(mode_t)) {
    struct stat before {};
    if (stat(name, &before) == 0 && !accept(before.st_mode)) {
        return nullptr;
    }
    int descriptor = open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    int status_flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream = nullptr;
    if (fstat(descriptor, &status) == 0 && accept(status.st_mode) && status_flags >= 0 &&
        fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) == 0) {
        stream = fdopen(descriptor, mode);
    }
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

bool is_regular_file(mode_t mode) {
    return S_ISREG(mode);
}

bool is_not_fifo(mode_t mode) {
    return !S_ISFIFO(mode);
}

static_assert(kProgramPathSize >= PATH_MAX, "a path the system takes fits");

// Why the program name in a PATH entry (length characters at entry) cannot
// run, or nothing when it can; path (size characters) gets the two joined. A
// relative entry (an empty one means the current directory) is passed over,
// so that a program planted beside the user's files never runs; so is an
// entry whose name is missing, not a regular file, not executable or cannot
// be resolved (a symbolic link loop), so that it does not hide the program
// further on, and one too long for path.
std::optional<PathRefusal> refusal_of(const char* entry, std::size_t length, const char* name,
                                      char* path, std::size_t size) {
    if (length == 0 || entry[0] != '/') {
        return PathRefusal::relative;
    }
    int joined = std::snprintf(path, size, "%.*s/%s", static_cast<int>(length), entry, name);
    if (joined < 0 || static_cast<std::size_t>(joined) >= size) {
        return PathRefusal::too_long;
    }
    struct stat status {};
    if (stat(path, &status) != 0) {
        return PathRefusal::missing;
    }
    if (!S_ISREG(status.st_mode)) {
        return PathRefusal::not_regular_file;
    }
    if (access(path, X_OK) != 0) {
        return PathRefusal::not_executable;
    }
    return std::nullopt;
}

} // namespace

bool open_closed_standard_streams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one. Opened for reading only,
        // it fails every write as the closed stream would.
        if (open("/dev/null", O_RDONLY) != descriptor) {
            return false;
        }
    }
    return true;
}

void ignore_broken_pipe_signal() {
    std::signal(SIGPIPE, SIG_IGN);
}

std::FILE* open_regular_file(const char* name) {
    return open_stream(name, O_RDONLY, "rb", is_regular_file);
}

std::FILE* create_header(const char* name) {
    return open_stream(name, O_WRONLY | O_CREAT | O_TRUNC, "w", is_not_fifo);
}

// unlink, unlike std::remove, leaves a directory alone, empty or not.
Removal remove_entry(const char* name) {
    if (unlink(name) == 0) {
        return Removal::removed;
    }
    return errno == ENOENT || errno == ENOTDIR ? Removal::absent : Removal::failed;
}

// access, unlike opening, cannot act on a device or wait for a FIFO.
FileAccess check_input_file(const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileAccess::missing : FileAccess::not_readable;
    }
    return S_ISREG(status.st_mode) && access(name, R_OK) == 0 ? FileAccess::readable
                                                              : FileAccess::not_readable;
}

FileIdentity file_identity(const char* name) {
    struct stat status {};
    if (lstat(name, &status) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino)};
}

bool remove_file_if_same(const char* name, const FileIdentity& identity) {
    FileIdentity now = file_identity(name);
    if (!identity.exists || !now.exists || now.volume != identity.volume ||
        now.file != identity.file) {
        return true;
    }
    return remove_file(name);
}

PlacedWrite write_file_in_place(const char* name, void (*write)(std::FILE*, const void*),
                                const void* contents) {
    // A character buffer, not a std::string: the commands never load the C++
    // runtime.
    char temporary[PATH_MAX];
    int length = std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary) {
        return PlacedWrite::not_created;
    }
    // mkstemp creates the file with O_EXCL, which never follows a symbolic
    // link, and with mode 0600; a new file of the name gets 0666 less the
    // umask, which can only be read by setting it.
    int descriptor = mkstemp(temporary);
    if (descriptor < 0) {
        return PlacedWrite::not_created;
    }
    mode_t mask = umask(0);
    umask(mask);
    std::FILE* file = nullptr;
    if (fchmod(descriptor, 0666 & ~mask) == 0) {
        file = fdopen(descriptor, "w");
    }
    if (file == nullptr) {
        close(descriptor);
        static_cast<void>(remove_file(temporary));
        return PlacedWrite::not_created;
    }
    write(file, contents);
    // A full disk may only show when the buffer is flushed or closed.
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(temporary, name) == 0) {
        return PlacedWrite::written;
    }
    static_cast<void>(remove_file(temporary));
    return PlacedWrite::not_written;
}

bool ends_directory_part(const char* path, std::size_t index) {
    return path[index] == '/';
}

ProgramSearch start_program_search(const char* name) {
    ProgramSearch search{};
    search.name = name;
    search.path_set = std::getenv("PATH") != nullptr;
    search.at_end = !search.path_set;
    return search;
}

// PATH is read again at each step, where the system keeps it: the tool
// never changes its environment.
bool pass_over_next_entry(ProgramSearch& search) {
    const char* list = std::getenv("PATH");
    if (search.at_end || list == nullptr) {
        return false;
    }
    const char* entry = list + search.next;
    const char* end = std::strchr(entry, ':');
    std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
    search.at_end = end == nullptr;
    search.next += length + 1;
    std::optional<PathRefusal> refusal =
        refusal_of(entry, length, search.name, search.program, sizeof search.program);
    if (!refusal) {
        return false;
    }
    search.program[0] = '\0';
    search.refusal = *refusal;
    std::snprintf(search.entry, sizeof search.entry, "%.*s",
                  static_cast<int>(std::min(length, sizeof search.entry)), entry);
    return true;
}

ProgramExit run_program(const char* program, const char* const argv[]) {
    const ProgramExit not_started{ProgramEnd::not_started, 0};
    if (*program == '\0') {
        return not_started;
    }
    // A parent that ignores SIGCHLD passes that on, and then the system
    // reaps the child itself, so that waitpid finds none.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    if (sigaction(SIGCHLD, &default_action, nullptr) != 0) {
        return not_started;
    }
    // romgen inherits the signals this tool ignores, and a utility is not
    // written for SIGPIPE ignored: it gets the default action back.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return not_started;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    pid_t child = 0;
    // posix_spawn does not modify the argument strings.
    bool started = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
                   posix_spawn(&child, program, nullptr, &attributes,
                               const_cast<char* const*>(argv), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!started) {
        return not_started;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return not_started;
        }
    }
    if (WIFSIGNALED(status)) {
        return {ProgramEnd::signalled, static_cast<unsigned long>(WTERMSIG(status))};
    }
    return {ProgramEnd::exited, static_cast<unsigned long>(WEXITSTATUS(status))};
}
