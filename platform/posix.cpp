// POSIX file names are byte strings, so a UTF-8 name needs no conversion.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Opens name with flags without waiting for a FIFO's other end, refuses a
// FIFO, and hands the descriptor, blocking again, to a stream.
std::FILE* open_not_fifo(const char* name, int flags, const char* mode) {
    int descriptor = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    int status_flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream = nullptr;
    if (fstat(descriptor, &status) == 0 && !S_ISFIFO(status.st_mode) && status_flags >= 0 &&
        fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) == 0) {
        stream = fdopen(descriptor, mode);
    }
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

} // namespace

std::FILE* open_image(const char* name) {
    return open_not_fifo(name, O_RDONLY, "rb");
}

std::FILE* create_header(const char* name) {
    return open_not_fifo(name, O_WRONLY | O_CREAT | O_TRUNC, "w");
}

int remove_file(const char* name) {
    return std::remove(name);
}

bool is_directory_separator(char c) {
    return c == '/';
}

int run_program(const char* const argv[]) {
    // A parent that ignores SIGCHLD passes that on, and then the system
    // reaps the child itself, so that waitpid finds none.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    if (sigaction(SIGCHLD, &default_action, nullptr) != 0) {
        return -1;
    }
    pid_t child = 0;
    // posix_spawnp does not modify the argument strings.
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
