// SPDX-License-Identifier: MIT
// The names of a run, all built from the base name, and the escaping that
// keeps a name on one line.
#include "convert.h"
#include "platform.h"

#include <cstring>

namespace {

// pass_names finds a kind's names by its value.
static_assert(kPasses[0].kind == PassKind::program && kPasses[1].kind == PassKind::data,
              "a kind's place in kPasses is its value");

// Indexed by a nibble in make_printable, so 0x1B becomes \x1B.
const char kEscapeDigits[] = "0123456789ABCDEF";

// Plain ASCII ranges, whatever the locale: each byte of a multibyte character fails and becomes
// its own '_'.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The C identifier for the base name: its file-name part with every other
// character made '_', and a leading '_' when it would start with a digit.
// identifier has room for the base name and one more character.
void make_identifier(const char* base_name, char* identifier) {
    const char* file_part = file_name_part(base_name);
    std::size_t n = 0;
    // "2nd-stage" gives "_2nd_stage"; an empty file-name part gives an empty identifier.
    if (*file_part >= '0' && *file_part <= '9') {
        identifier[n++] = '_';
    }
    for (const char* c = file_part; *c != '\0'; ++c) {
        identifier[n++] = is_identifier_char(*c) ? *c : '_';
    }
    identifier[n] = '\0';
}

// The image and header names keep the directory of base_name. The first name that does not fit
// ends the chain and leaves the later ones unwritten.
bool compose_pass_names(const char* base_name, const char* identifier, const Pass& pass,
                        PassNames& names) {
    return join(names.image, sizeof names.image, base_name, pass.image_suffix) &&
           join(names.header, sizeof names.header, base_name, pass.header_suffix) &&
           join(names.array, sizeof names.array, identifier, pass.array_suffix);
}

} // namespace

// Returns a pointer into name, not a copy; it points at the final '\0' when name ends with its
// directory part.
const char* file_name_part(const char* name) {
    const char* file_part = name;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (ends_directory_part(name, i)) {
            file_part = name + i + 1;
        }
    }
    return file_part;
}

bool join(char* out, std::size_t size, const char* first, const char* second, const char* third) {
    int length = std::snprintf(out, size, "%s%s%s", first, second, third);
    // snprintf returns the length the whole text needs, so a length equal to size already means
    // that the last character was cut off for the '\0'.
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

Failure compose_names(const char* base_name, RunNames& names) {
    // Must come before make_identifier, which checks no bounds: at most kFileNameSize - 1
    // characters, a leading '_' and the '\0' just fill identifier.
    if (std::strlen(base_name) >= kFileNameSize) {
        return Failure::name_too_long;
    }
    char identifier[kFileNameSize + 1];
    make_identifier(base_name, identifier);
    // On a command line a leading '-' can be read as an option; "./-a.out" names the same file
    // without that risk.
    const char* prefix = base_name[0] == '-' ? "./" : "";
    bool fit = join(names.utility_input, sizeof names.utility_input, prefix, base_name, ".out");
    for (const Pass& pass : kPasses) {
        fit = fit && compose_pass_names(base_name, identifier, pass,
                                        names.passes[static_cast<std::size_t>(pass.kind)]);
    }
    return fit ? Failure::none : Failure::name_too_long;
}

const PassNames& pass_names(const RunNames& names, PassKind kind) {
    return names.passes[static_cast<std::size_t>(kind)];
}

void make_printable(const char* name, char* out, std::size_t size) {
    make_printable(name, std::strlen(name), out, size);
}

// Takes a length so that a NUL inside the text is shown as \x00. Bytes from 0x80 up and
// backslashes pass unchanged. size must be at least 1, for the '\0'.
void make_printable(const char* text, std::size_t length, char* out, std::size_t size) {
    std::size_t n = 0;
    for (const char* c = text; c != text + length; ++c) {
        char escape[5] = {*c, '\0'};
        unsigned char byte = static_cast<unsigned char>(*c);
        if (*c == '\t' || *c == '\n' || *c == '\r') {
            escape[0] = '\\';
            escape[1] = *c == '\t' ? 't' : *c == '\n' ? 'n' : 'r';
        } else if (byte < 0x20 || byte == 0x7F) {
            escape[0] = '\\';
            escape[1] = 'x';
            escape[2] = kEscapeDigits[byte >> 4];
            escape[3] = kEscapeDigits[byte & 0xF];
        }
        std::size_t escape_length = std::strlen(escape);
        // Stops before an escape that would not fit whole: with size 5 and "ab" written, \x1B is
        // dropped and out holds "ab".
        if (n + escape_length >= size) {
            break;
        }
        std::memcpy(out + n, escape, escape_length);
        n += escape_length;
    }
    out[n] = '\0';
}
