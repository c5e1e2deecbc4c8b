#include "files.h"

// POSIX file names are byte strings, so a UTF-8 name needs no conversion.
std::FILE* open_file(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

int remove_file(const char* name) {
    return std::remove(name);
}
