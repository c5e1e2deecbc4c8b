// SPDX-License-Identifier: MIT
// The refill of the read buffer that the reading of an image and the reading
// of a header back share.
#include "reading.h"

void refill(ReadBuffer& input) {
    std::size_t unread = input.end - input.begin;
    std::memmove(input.text, input.text + input.begin, unread);
    input.begin = 0;
    input.end = unread;
    std::size_t got = std::fread(input.text + unread, 1, kReadBufferSize - unread, input.file);
    input.end += got;
    if (got == 0) {
        input.at_end_of_file = true;
        input.read_failed = std::ferror(input.file) != 0;
    }
}
