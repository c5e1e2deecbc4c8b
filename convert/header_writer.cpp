/*
 * Collects the header's text in one buffer and hands it to the file in whole chunks, with
 * flush_header writing the rest at the end. Results of fwrite are not tested here; convert_pass
 * reads the stream's error flag instead.
 */
#include "header_writer.h"

#include <algorithm>
#include <cstring>

void add_piece(HeaderWriter& writer, std::size_t length) {
    writer.used += length;
    if (writer.used >= kHeaderChunkSize) {
        std::fwrite(writer.buffer, 1, kHeaderChunkSize, writer.file);
        writer.used -= kHeaderChunkSize;
        // Moves what lies beyond the chunk to the front, making room for the next piece.
        std::memmove(writer.buffer, writer.buffer + kHeaderChunkSize, writer.used);
    }
}

void add_text(HeaderWriter& writer, const char* text, std::size_t length) {
    while (length > 0) {
        std::size_t piece = std::min(length, kMaxPieceSize);
        std::memcpy(piece_room(writer), text, piece);
        add_piece(writer, piece);
        text += piece;
        length -= piece;
    }
}

void add_text(HeaderWriter& writer, const char* text) {
    add_text(writer, text, std::strlen(text));
}

void flush_header(HeaderWriter& writer) {
    std::fwrite(writer.buffer, 1, writer.used, writer.file);
    writer.used = 0;
}
