#pragma once

// Starts the program argv[0], found by the system's search for programs, with
// the null-terminated argument list argv, and waits for it to end. No command
// interpreter sees the arguments. Returns the program's exit status, or -1
// when it could not be started or did not exit normally.
int run_program(const char* const argv[]);
