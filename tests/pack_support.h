// SPDX-License-Identifier: MIT
// What the packer's tests and its fuzz target share: a table's elements as
// the bytes the packer takes, its stream and its checksum. No GoogleTest
// here, which a fuzz target does not link.
#pragma once

#include "pack.h"

#include <cstdint>
#include <vector>

// The elements' bytes, big-endian, as the packer takes them.
std::vector<std::uint8_t> element_bytes(const std::vector<unsigned short>& elements);

// The packer's stream of bytes, a table's element bytes; a packer that fails
// ends the program.
std::vector<std::uint8_t> pack_stream(const std::vector<std::uint8_t>& bytes, unsigned bits);

// The elements' checksum, the one the decoder checks.
std::uint16_t checksum_of(const std::vector<unsigned short>& elements);
