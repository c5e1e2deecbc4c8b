/*
 * Opens and removes files through the wide Windows calls, turning each UTF-8 name into UTF-16 on
 * the way, and gives the program's main body its arguments in UTF-8.
 */
#include "files.h"

#include <vector>
#include <windows.h>

// The narrow Windows API reads names in the ANSI code page, which cannot hold
// every name; the wide API takes them all.
std::FILE* open_file(const char* name, const char* mode) {
    return _wfopen(widen(name).c_str(), widen(mode).c_str());
}

int remove_file(const char* name) {
    return _wremove(widen(name).c_str());
}

std::wstring widen(const char* utf8) {
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // The size counts the terminator, so "abc" gives 4 and is cut to 3 below. A failed conversion
    // gives 0; the one character kept then makes that cut valid and the result empty.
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
    // Pointers are taken only once arguments is complete, since a growing vector moves its
    // strings.
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return main_body(argc, pointers.data());
}
