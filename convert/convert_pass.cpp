#include "convert.h"
#include "files.h"

#include <cstring>

namespace {

struct PassNames {
    const char* image_suffix;
    const char* header_suffix;
    const char* array_suffix;
};

PassNames pass_names(PassKind kind) {
    if (kind == PassKind::program) {
        return {".i00", "_code.h", "_program"};
    }
    return {".i10", "_data.h", "_data"};
}

constexpr std::size_t kHeaderBufferSize = 64 * 1024;

// The header name is the longest name a run builds from the base name.
constexpr std::size_t kLongestSuffixLength = sizeof "_code.h" - 1;

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

#ifdef _WIN32
// Windows also ends a directory part with a backslash or a drive's colon ("C:app").
const char kDirectorySeparators[] = "/\\:";
#else
const char kDirectorySeparators[] = "/";
#endif

// What follows the directory part of the base name.
const char* file_name_part(const char* base_name) {
    const char* file_part = base_name;
    for (const char* c = base_name; *c != '\0'; ++c) {
        if (std::strchr(kDirectorySeparators, *c) != nullptr) {
            file_part = c + 1;
        }
    }
    return file_part;
}

// The C identifier for the base name: its file-name part with every other
// character made '_', and a leading '_' when it would start with a digit.
void make_identifier(const char* base_name, char* identifier) {
    const char* file_part = file_name_part(base_name);
    std::size_t n = 0;
    if (*file_part >= '0' && *file_part <= '9') {
        identifier[n++] = '_';
    }
    for (const char* c = file_part; *c != '\0'; ++c) {
        identifier[n++] = is_identifier_char(*c) ? *c : '_';
    }
    identifier[n] = '\0';
}

void write_declaration(std::FILE* header, const char* base_name, const char* array_suffix) {
    char identifier[kFileNameSize];
    make_identifier(base_name, identifier);
    std::fprintf(header, "const unsigned short %s%s[] = {\n", identifier, array_suffix);
}

} // namespace

int check_base_name(const char* base_name) {
    if (std::strlen(base_name) + kLongestSuffixLength >= kFileNameSize) {
        std::fputs("input file name too long\n", stdout);
        return 1;
    }
    return 0;
}

int convert_pass(PassKind kind, const char* base_name) {
    if (check_base_name(base_name) != 0) {
        return 1;
    }
    PassNames names = pass_names(kind);
    char image_name[kFileNameSize];
    std::snprintf(image_name, sizeof image_name, "%s%s", base_name, names.image_suffix);
    std::FILE* image = open_file(image_name, "rb");
    if (image == nullptr) {
        return 1;
    }
    char header_name[kFileNameSize];
    std::snprintf(header_name, sizeof header_name, "%s%s", base_name, names.header_suffix);
    std::FILE* header = open_file(header_name, "w");
    if (header == nullptr) {
        std::printf("unable to open output file %s\n", header_name);
        std::fclose(image);
        return 1;
    }
    // A large buffer sends the header out in whole 64 KiB writes from the
    // start of the file: cheaper for the system than the odd-sized chunks of
    // block lines that convert_records hands over, though it copies them.
    char header_buffer[kHeaderBufferSize];
    std::setvbuf(header, header_buffer, _IOFBF, sizeof header_buffer);
    write_banner(header, header_name);
    write_declaration(header, base_name, names.array_suffix);
    const char* failure = convert_records(image, header);
    std::fclose(image);
    // A full disk may only show when the last buffer is flushed on close.
    bool write_failed = std::ferror(header) != 0;
    if (std::fclose(header) != 0) {
        write_failed = true;
    }
    if (failure != nullptr) {
        std::fputs(failure, stdout);
        return 1;
    }
    if (write_failed) {
        std::printf("unable to write output file %s\n", header_name);
        return 1;
    }
    remove_file(image_name);
    return 0;
}
