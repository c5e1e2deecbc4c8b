// SPDX-License-Identifier: MIT
// dsphdr-pack: each boot table of a pair packed into the stream the loader's
// decoder unpacks (boot_unpack.c), and the header that holds both streams.
// The stream's format is defined in dsphdr-pack(1).
#pragma once

#include "info.h"

#include <cstddef>
#include <cstdint>

// The window of the stream, 2^bits bytes of the decoder's RAM.
constexpr unsigned kMinWindowBits = 8;
constexpr unsigned kMaxWindowBits = 12;
constexpr unsigned kDefaultWindowBits = 10;

// The longest table packed: the packer keeps the table and its search in
// memory, some 40 bytes an element, far beyond any table of a 64K-word
// memory.
constexpr std::uint64_t kMaxPackedElements = 0x100000;

// The window a table of element_bytes bytes is packed with when asked for
// 2^asked_bits: no larger than the table needs, since no reference can
// reach further back than its start, and no smaller than 2^kMinWindowBits.
[[nodiscard]] unsigned window_bits_for(std::size_t element_bytes, unsigned asked_bits);

// The bytes of the stream's header, which the stored form adds to a table.
constexpr std::size_t kStreamHeaderBytes = 8;

// Packs a table whose elements, each as two bytes with the most significant
// first, are the size bytes of element_bytes, with a window of
// 2^window_bits bytes, into stream, which has room for size +
// kStreamHeaderBytes: the cheapest parse into tokens, or the stored form
// where no parse is smaller than the elements. Returns the stream's bytes,
// or 0 when the memory of the search could not be had. The search takes
// some 20 bytes of memory a byte of table, from calloc.
[[nodiscard]] std::size_t pack_elements(const std::uint8_t* element_bytes, std::size_t size,
                                        unsigned window_bits, std::uint8_t* stream);

// One table of the pair, read and packed: stream, from malloc, holds
// stream_size bytes.
struct PackedTable {
    TableFacts facts;
    unsigned window_bits;
    std::uint8_t* stream;
    std::size_t stream_size;
};

// What pack_pair did. Reading and writing fail as dsphdr-info's do, with its
// texts: failure says why, file names the file concerned and line the line
// of it where a table departs from dsphdr's form, for refusal.
// table_too_long is set,
// with file, for a table of more than kMaxPackedElements; out_of_memory is
// the failure when the packer's memory could not be allocated.
struct PackResult {
    InfoFailure failure;
    bool table_too_long;
    const char* file;
    unsigned long line;
    TableRefusal refusal; // why the line was refused
};

// The names of a pack run: those of dsphdr-info's run and the packed header.
struct PackNames {
    InfoNames info;
    char packed_header[kFileNameSize];
};

// Composes every name of a pack run from base_name; name_too_long when one
// would not fit, that of the packed header's temporary file among them.
InfoFailure compose_pack_names(const char* base_name, PackNames& names);

// Reads both tables of names with the table reader, packs each with a
// window of 2^window_bits bytes at most and writes the packed header in
// one step, through a temporary file of its own (write_file_in_place).
PackResult pack_pair(const PackNames& names, unsigned window_bits);

// The text of the one message line of result's failure, as
// info_failure_text gives it; nullptr for none.
InfoFailureText pack_failure_text(const PackResult& result);
