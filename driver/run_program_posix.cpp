/*
 * Spawns the child with this process's environment, then blocks in waitpid for its status.
 */
#include "run_program.h"

#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

int run_program(const char* const argv[]) {
    pid_t child = 0;
    // posix_spawnp does not modify the argument strings.
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so retry.
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by a signal has no exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
