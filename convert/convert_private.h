// SPDX-License-Identifier: MIT
// What the files of the conversion share and its callers do not: the
// header's one buffer, and the record conversion that writes into it.
#pragma once

#include "convert.h"
#include "header_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Whole chunks are cheaper for the system than the odd-sized pieces that
// the banner and block lines make.
constexpr std::size_t kHeaderChunkSize = 32 * 1024;

// The longest piece built in place: a block line of the most words with its
// lead-in, or the closing line.
constexpr std::size_t kMaxPieceSize = 64 + kMaxBlockWords * kWordLength;

// Pieces are built in place and go out to the file in whole chunks, so that
// the stream itself needs no buffer of its own.
struct HeaderWriter {
    std::FILE* file;
    std::size_t used;
    char buffer[kHeaderChunkSize + kMaxPieceSize];
};

// Where the next piece, of at most kMaxPieceSize characters, is built.
inline char* piece_room(HeaderWriter& writer) {
    return writer.buffer + writer.used;
}

// Takes the piece of length characters built at piece_room into the header.
inline void commit_piece(HeaderWriter& writer, std::size_t length) {
    writer.used += length;
    if (writer.used >= kHeaderChunkSize) {
        std::fwrite(writer.buffer, 1, kHeaderChunkSize, writer.file);
        writer.used -= kHeaderChunkSize;
        std::memmove(writer.buffer, writer.buffer + kHeaderChunkSize, writer.used);
    }
}

// Writes text of any length through the buffer.
inline void write_text(HeaderWriter& writer, const char* text, std::size_t length) {
    while (length > 0) {
        std::size_t piece = std::min(length, kMaxPieceSize);
        std::memcpy(piece_room(writer), text, piece);
        commit_piece(writer, piece);
        text += piece;
        length -= piece;
    }
}

inline void write_text(HeaderWriter& writer, const char* text) {
    write_text(writer, text, std::strlen(text));
}

// Hands what is left in the buffer to the file, and empties the buffer.
inline void drain_writer(HeaderWriter& writer) {
    std::fwrite(writer.buffer, 1, writer.used, writer.file);
    writer.used = 0;
}

// Converts the records of image into block lines and the closing line,
// counting in counts what it meets.
Failure convert_records(std::FILE* image, HeaderWriter& header, TableCounts& counts);
