// File access by UTF-8 names, the encoding the tool uses for every name on
// every platform.
#pragma once

#include <cstdio>
#include <string>

// std::fopen and std::remove for a UTF-8 name.
std::FILE* open_file(const char* name, const char* mode);
int remove_file(const char* name);

#ifdef _WIN32
// Conversions between UTF-8 and the UTF-16 of the Windows API.
std::wstring widen(const char* utf8);
std::string narrow(const wchar_t* wide);

// Runs main_body with the process's arguments, which Windows hands over in
// UTF-16, converted to UTF-8; returns its result.
int run_with_utf8_arguments(int argc, wchar_t* argv[], int (*main_body)(int, char*[]));
#endif
