#pragma once

// Starts the program argv[0], found by the system's search for programs, with
// the null-terminated argument list argv, and waits for it to end. No command
// interpreter sees the arguments. Returns the program's exit status, or -1
// when it could not be started or did not exit normally.
int run_program(const char* const argv[]);

#ifdef _WIN32
// As run_program, for the program at the full path program, with its
// standard output going to the handle standard_output when that is not null.
int run_program_at(const wchar_t* program, const char* const argv[], void* standard_output);
#endif
