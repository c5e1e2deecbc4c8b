// SPDX-License-Identifier: MIT
#include "pack_support.h"

#include <cstdio>
#include <cstdlib>

// Splits a table's elements into bytes, high byte first, packs such bytes into a stream, and folds
// the elements themselves into a checksum that starts at 0.
std::vector<std::uint8_t> element_bytes(const std::vector<unsigned short>& elements) {
    std::vector<std::uint8_t> bytes;
    for (unsigned short element : elements) {
        bytes.push_back(static_cast<std::uint8_t>(element >> 8));
        bytes.push_back(static_cast<std::uint8_t>(element));
    }
    return bytes;
}

std::vector<std::uint8_t> pack_stream(const std::vector<std::uint8_t>& bytes, unsigned bits) {
    // Room for the input's full size plus a header; the resize below cuts it to the size the
    // packer returns.
    std::vector<std::uint8_t> stream(bytes.size() + kStreamHeaderBytes);
    std::size_t size = pack_elements(bytes.data(), bytes.size(), bits, stream.data());
    // Size 0 counts as failure, for empty input too.
    if (size == 0) {
        std::fprintf(stderr, "the packer failed on %lu bytes at a window of 2^%u\n",
                     static_cast<unsigned long>(bytes.size()), bits);
        std::abort();
    }
    stream.resize(size);
    return stream;
}

std::uint16_t checksum_of(const std::vector<unsigned short>& elements) {
    std::uint16_t checksum = 0;
    for (unsigned short element : elements) {
        checksum = crc16_add_element(checksum, element);
    }
    return checksum;
}
