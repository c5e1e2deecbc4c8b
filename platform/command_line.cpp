// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstring>

namespace {

struct LineWriter {
    char* line;
    std::size_t size;
    std::size_t length;
    bool overflow;
};

void put(LineWriter& writer, char c, std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
        if (writer.length + 1 >= writer.size) {
            writer.overflow = true;
            return;
        }
        writer.line[writer.length++] = c;
    }
}

bool needs_quotes(const char* argument) {
    return *argument == '\0' || std::strpbrk(argument, " \t\n\v\"") != nullptr;
}

// Inside quotes, backslashes are literal unless a double quote follows
// them: then each pair stands for one backslash, and an odd one out makes the
// quote literal. So a run of backslashes is doubled before a quote, and before
// the closing quote.
void put_quoted(LineWriter& writer, const char* argument) {
    put(writer, '"');
    for (const char* c = argument;; ++c) {
        std::size_t backslashes = 0;
        while (*c == '\\') {
            ++backslashes;
            ++c;
        }
        if (*c == '\0') {
            put(writer, '\\', 2 * backslashes);
            break;
        }
        if (*c == '"') {
            put(writer, '\\', 2 * backslashes + 1);
        } else {
            put(writer, '\\', backslashes);
        }
        put(writer, *c);
    }
    put(writer, '"');
}

} // namespace

int build_command_line(const char* const argv[], char* line, std::size_t size) {
    if (size == 0) {
        return -1;
    }
    LineWriter writer{line, size, 0, false};
    for (const char* const* argument = argv; *argument != nullptr; ++argument) {
        if (argument != argv) {
            put(writer, ' ');
        }
        if (needs_quotes(*argument)) {
            put_quoted(writer, *argument);
        } else {
            for (const char* c = *argument; *c != '\0'; ++c) {
                put(writer, *c);
            }
        }
    }
    line[writer.length] = '\0';
    return writer.overflow ? -1 : 0;
}
