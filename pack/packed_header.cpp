// SPDX-License-Identifier: MIT
// The run of dsphdr-pack: both tables read back, packed, and written as one
// header.
#include "pack.h"

#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Reads each pass's table into one shared element buffer, packs it into a stream of its own, and
// writes the packed header once both are done. The buffer is reused, so a table has to be packed
// before the next one is read. The identity value runs on from the first read to the second, so
// the passes are taken in order. Failures travel up as a PackResult, and pack_pair frees the
// buffer and both streams whatever the outcome.
constexpr std::size_t kBytesPerLine = 12;

// The bytes of the longest table packed, each element two bytes.
constexpr std::size_t kMaxElementBytes = 2 * kMaxPackedElements;

// Puts element at out as two bytes, the most significant first.
std::uint8_t* put_element(std::uint8_t* out, unsigned element) {
    *out++ = static_cast<std::uint8_t>(element >> 8);
    *out++ = static_cast<std::uint8_t>(element);
    return out;
}

// Reads the table of pass from its header: its facts, and its elements into
// element_bytes (room for kMaxElementBytes), each as two bytes, the most
// significant first, *size of them.
PackResult read_table(TableReader& reader, std::uint32_t& identity, const PassNames& pass,
                      std::uint8_t* element_bytes, std::size_t& size, TableFacts& facts) {
    std::FILE* file = open_regular_file(pass.header);
    if (file == nullptr) {
        return {InfoFailure::input_not_opened, false, pass.header, 0, {}};
    }
    InfoFailure failure = start_table(reader, file, pass.array);
    bool too_long = false;
    std::uint8_t* out = element_bytes;
    // A failure from start_table skips the loop, so the code below it still closes the file and
    // fills the result.
    while (failure == InfoFailure::none) {
        TableBlock block{};
        BlockResult result = next_block(reader, identity, block, failure);
        if (result == BlockResult::failed) {
            break;
        }
        // Tested before the block is stored, since the writes below have no bound of their own:
        // the buffer ends at two bytes for each of kMaxPackedElements.
        if (reader.facts.elements > kMaxPackedElements) {
            too_long = true;
            break;
        }
        if (result == BlockResult::end_of_table) {
            // The end of the table is itself an element, a count of zero, which is where
            // repeat_places stops walking the blocks.
            out = put_element(out, 0);
            break;
        }
        // The inner call puts the count first, then the outer one the address. A block of 3 words
        // thus takes 2 * (2 + 3) = 10 bytes, the stride by which repeat_places finds the next
        // count.
        out = put_element(put_element(out, block.count), block.address);
        for (std::size_t k = 0; k < block.count; ++k) {
            out = put_element(out, reader.block_words[k]);
        }
    }
    std::fclose(file);
    size = static_cast<std::size_t>(out - element_bytes);
    facts = reader.facts;
    // The line and refusal are copied on success too, so a caller must look at failure and
    // table_too_long first.
    return {failure, too_long, pass.header, reader.line, reader.refusal};
}

void write_packed_table(std::FILE* file, const PassNames& pass, const PackedTable& table) {
    char printable[kPrintableNameSize];
    printable_file_name(pass.header, printable, sizeof printable);
    // The counts are at most 32-bit values, which unsigned long holds.
    std::fprintf(file,
                 "/* %s[] in %s */\n"
                 "#define %s_PACKED_BYTES %luul\n"
                 "#define %s_PACKED_WINDOW %uu\n"
                 "#define %s_PACKED_ELEMENTS %luul\n"
                 "#define %s_PACKED_CHECKSUM 0x%04Xu\n"
                 "const unsigned char %s_packed[] = {",
                 pass.array, printable, pass.array, static_cast<unsigned long>(table.stream_size),
                 pass.array, 1u << table.window_bits, pass.array,
                 static_cast<unsigned long>(table.facts.elements), pass.array,
                 static_cast<unsigned>(table.facts.checksum), pass.array);
    // A line at a time, each byte as "0xAB,": a call a byte would cost more
    // than the packing.
    static const char kDigits[] = "0123456789ABCDEF";
    // Room for the newline and four spaces, then six characters a byte. A full line uses 5 + 12 *
    // 5 + 11 = 76 of the 77, as its first byte has no space before it. No terminator is stored, so
    // the length goes to fwrite.
    char line[5 + 6 * kBytesPerLine];
    for (std::size_t start = 0; start < table.stream_size; start += kBytesPerLine) {
        char* at = line;
        std::memcpy(at, "\n    ", 5);
        at += 5;
        const std::size_t end = std::min(start + kBytesPerLine, table.stream_size);
        for (std::size_t k = start; k < end; ++k) {
            if (k != start) {
                *at++ = ' ';
            }
            const unsigned byte = table.stream[k];
            const char text[] = {'0', 'x', kDigits[byte >> 4], kDigits[byte & 0xF], ','};
            std::memcpy(at, text, sizeof text);
            at += sizeof text;
        }
        std::fwrite(line, 1, static_cast<std::size_t>(at - line), file);
    }
    // The comma left after the last byte is allowed in a C89 initializer.
    std::fputs("\n};\n\n", file);
}

void write_packed_header(std::FILE* file, const PackNames& names, const PackedTable* tables) {
    BannerNames banner;
    name_banner(names.packed_header, names.info.run, banner);
    const char* id = names.info.identifier;
    // C89 has no // comments.
    std::fprintf(file, kBannerStart, banner.own);
    std::fprintf(file,
                 " * The boot tables of %s and %s, packed\n"
                 " * for the bootloader to unpack with boot_unpack.c.\n"
                 " * This file was created automatically by dsphdr-pack\n"
                 " * DO NOT MODIFY IT BY HAND; it will be overwritten\n"
                 " *\n"
                 " * For each table: the number of its packed bytes; the window, the bytes\n"
                 " * of RAM the decoder unpacks them in; the number of the table's elements\n"
                 " * and its checksum, as dsphdr-info gives them, which the decoder checks\n"
                 " * what it unpacks against; and the packed bytes, in the format that\n"
                 " * dsphdr-pack(1) defines.\n"
                 " *\n"
                 " * Made from your DSP program's tables; it belongs to whoever owns that\n"
                 " * program.\n"
                 " *=========================================================================*/\n"
                 "#ifndef %s_PACKED_H\n"
                 "#define %s_PACKED_H\n\n",
                 banner.program_header, banner.data_header, id, id);
    for (std::size_t k = 0; k < kPassCount; ++k) {
        write_packed_table(file, names.info.run.passes[k], tables[k]);
    }
    std::fputs("#endif\n", file);
}

// Carries both arguments through the single pointer that the writing callback takes. It owns
// neither, so both must outlive the write.
struct PackedContents {
    const PackNames& names;
    const PackedTable* tables;
};

void write_packed_contents(std::FILE* file, const void* contents) {
    const auto& packed = *static_cast<const PackedContents*>(contents);
    write_packed_header(file, packed.names, packed.tables);
}

InfoFailure write_packed_file(const PackNames& names, const PackedTable* tables) {
    const PackedContents contents{names, tables};
    return placed_write_failure(
        write_file_in_place(names.packed_header, write_packed_contents, &contents));
}

// Reads and packs both tables into tables, whose streams it allocates, and
// writes the packed header; element_bytes has room for kMaxElementBytes.
PackResult pack_tables(const PackNames& names, unsigned window_bits, std::uint8_t* element_bytes,
                       PackedTable* tables) {
    TableReader reader;
    std::uint32_t identity = kCrc32Start;
    for (std::size_t k = 0; k < kPassCount; ++k) {
        std::size_t size = 0;
        PackResult read = read_table(reader, identity, names.info.run.passes[k], element_bytes,
                                     size, tables[k].facts);
        // A table that is too long can leave failure at none, so testing failure alone would go on
        // to pack a table cut short.
        if (read.failure != InfoFailure::none || read.table_too_long) {
            return read;
        }
        // Each table gets its own window: asked for 10 bits, a table of 300 bytes gets 9, as 256
        // is too small for it and 512 is enough.
        tables[k].window_bits = window_bits_for(size, window_bits);
        // The stored form is the largest result, the elements plus the header. The pointer goes
        // straight into tables, so that pack_pair frees it on each early return below.
        tables[k].stream = static_cast<std::uint8_t*>(std::malloc(size + kStreamHeaderBytes));
        if (tables[k].stream == nullptr) {
            return {InfoFailure::out_of_memory, false, nullptr, 0, {}};
        }
        tables[k].stream_size =
            pack_elements(element_bytes, size, tables[k].window_bits, tables[k].stream);
        // Zero can only mean failure, since any stream has at least its header's 8 bytes.
        if (tables[k].stream_size == 0) {
            return {InfoFailure::out_of_memory, false, nullptr, 0, {}};
        }
    }
    // Reached only when both tables are packed, so a table that fails never starts the write of
    // the header.
    InfoFailure failure = write_packed_file(names, tables);
    return {failure, false, names.packed_header, 0, {}};
}

} // namespace

InfoFailure compose_pack_names(const char* base_name, PackNames& names) {
    InfoFailure failure = compose_info_names(base_name, names.info);
    if (failure != InfoFailure::none) {
        return failure;
    }
    bool fit = compose_output_name(names.packed_header, sizeof names.packed_header, base_name,
                                   "_packed.h");
    return fit ? InfoFailure::none : InfoFailure::name_too_long;
}

InfoFailureText pack_failure_text(const PackResult& result) {
    // Comes first because failure may still be none here, which would otherwise give no message.
    if (result.table_too_long) {
        return {"table too long to pack in", true, false};
    }
    return info_failure_text(result.failure);
}

// The streams start as null, so the one cleanup at the end suits a run that stopped before either
// was allocated. The result's file can point into names, which must therefore outlive it.
PackResult pack_pair(const PackNames& names, unsigned window_bits) {
    // From malloc, not new, so that the command needs no C++ runtime library.
    PackedTable tables[kPassCount] = {};
    auto* element_bytes = static_cast<std::uint8_t*>(std::malloc(kMaxElementBytes));
    PackResult result = element_bytes == nullptr
                            ? PackResult{InfoFailure::out_of_memory, false, nullptr, 0, {}}
                            : pack_tables(names, window_bits, element_bytes, tables);
    std::free(element_bytes);
    for (PackedTable& table : tables) {
        std::free(table.stream);
    }
    return result;
}
