// SPDX-License-Identifier: MIT
// The names of a facts run, and the facts header it writes.
#include "info.h"
#include "platform.h"

#include <cstring>

// Composes the names of a facts run and writes its C header of macros. compose_info_names fills an
// InfoNames, which write_info_file then needs together with the PairFacts of both tables.
// write_info_file hands the two through write_file_in_place as an untyped pointer;
// write_info_contents restores its type and has the banner, each table's macros and the identity
// written in that order. The outcome returns as a PlacedWrite, which placed_write_failure turns
// into an InfoFailure.
void printable_file_name(const char* name, char* out, std::size_t size) {
    make_printable(file_name_part(name), out, size);
}

void name_banner(const char* own, const RunNames& run, BannerNames& banner) {
    // Passes are picked by fixed index below, so a third one would silently be missing from the
    // banner; this stops the build instead.
    static_assert(kPassCount == 2, "a banner names both headers");
    printable_file_name(own, banner.own, sizeof banner.own);
    printable_file_name(run.passes[0].header, banner.program_header, sizeof banner.program_header);
    printable_file_name(run.passes[1].header, banner.data_header, sizeof banner.data_header);
}

namespace {

// array goes into the macro names as it stands, so it must be a valid C identifier; only the
// header's name is escaped. A table of one block of 3 words gives BLOCKS 1, WORDS 3 and ELEMENTS
// 6: count, address, 3 words and the closing 0.
void write_table_facts(std::FILE* file, const char* header, const char* array,
                       const TableFacts& facts) {
    char printable[kPrintableNameSize];
    printable_file_name(header, printable, sizeof printable);
    // The counts are at most 32-bit values, which unsigned long holds.
    std::fprintf(file,
                 "/* %s[] in %s */\n"
                 "#define %s_ELEMENTS %luul\n"
                 "#define %s_BLOCKS %luul\n"
                 "#define %s_WORDS %luul\n"
                 "#define %s_LOWEST 0x%04Xu\n"
                 "#define %s_HIGHEST 0x%04Xu\n"
                 "#define %s_CHECKSUM 0x%04Xu\n\n",
                 array, printable, array, static_cast<unsigned long>(facts.elements), array,
                 static_cast<unsigned long>(facts.blocks), array,
                 static_cast<unsigned long>(facts.words), array, facts.lowest, array, facts.highest,
                 array, static_cast<unsigned>(facts.checksum));
}

} // namespace

// On failure names may be partly filled and must not be used.
InfoFailure compose_info_names(const char* base_name, InfoNames& names) {
    if (compose_names(base_name, names.run) != Failure::none) {
        return InfoFailure::name_too_long;
    }
    // Each array is the identifier and its pass's suffix.
    const char* array = names.run.passes[0].array;
    // The subtraction is unsigned and relies on array ending in the suffix of pass 0: 9 characters
    // with a suffix of 4 leave an identifier of 5.
    std::size_t identifier_length = std::strlen(array) - std::strlen(kPasses[0].array_suffix);
    std::memcpy(names.identifier, array, identifier_length);
    // memcpy brought no terminator along, and the identifier is later printed with %s.
    names.identifier[identifier_length] = '\0';
    bool fit =
        compose_output_name(names.info_header, sizeof names.info_header, base_name, "_info.h");
    return fit ? InfoFailure::none : InfoFailure::name_too_long;
}

bool compose_output_name(char* out, std::size_t size, const char* base_name, const char* suffix) {
    // join comes first because the lengths are taken from out. The first limit is strict since
    // kFileNameSize includes the terminator; the second is not. With a temporary suffix of 7, say,
    // a file-name part of 248 passes and 249 is refused.
    return join(out, size, base_name, suffix) &&
           std::strlen(out) + kTemporarySuffixLength < kFileNameSize &&
           std::strlen(file_name_part(out)) + kTemporarySuffixLength <= kLongestFileNamePart;
}

namespace {

// Writes the facts header for both tables to file. Its banner names the
// facts header without its directory part, so that the header does not
// depend on where it was made. Write errors are left for the caller to
// detect.
void write_info_header(std::FILE* file, const InfoNames& names, const PairFacts& facts) {
    BannerNames banner;
    name_banner(names.info_header, names.run, banner);
    const char* id = names.identifier;
    // C89 has no // comments.
    std::fprintf(file, kBannerStart, banner.own);
    // Goes on inside the comment kBannerStart opened and closes it with the rule line, so neither
    // can be written alone. The text is a format: a literal percent sign would have to be doubled.
    std::fprintf(file,
                 " * Facts of the boot tables in %s and %s,\n"
                 " * for the bootloader to check them before it starts the DSP.\n"
                 " * This file was created automatically by dsphdr-info\n"
                 " * DO NOT MODIFY IT BY HAND; it will be overwritten\n"
                 " *\n"
                 " * For each table: the number of its elements, up to and including the\n"
                 " * block of 0 words; of its blocks and of its words; the lowest and the\n"
                 " * highest DSP address it writes (0xFFFF and 0x0000 when it writes none);\n"
                 " * and its checksum, the CRC-16/XMODEM of its elements, each taken most\n"
                 " * significant bit first. The identity of both tables is the CRC-32 (as\n"
                 " * zlib computes it) of the program table's elements and then the data\n"
                 " * table's, each taken as two bytes, the most significant first.\n"
                 " *\n"
                 " * Made from your DSP program's tables; it belongs to whoever owns that\n"
                 " * program.\n"
                 " *=========================================================================*/\n"
                 "#ifndef %s_INFO_H\n"
                 "#define %s_INFO_H\n\n",
                 banner.program_header, banner.data_header, id, id);
    for (const Pass& pass : kPasses) {
        // One index serves names and facts alike, so both must be stored by pass kind.
        const auto k = static_cast<std::size_t>(pass.kind);
        write_table_facts(file, names.run.passes[k].header, names.run.passes[k].array,
                          facts.tables[k]);
    }
    // The identity keeps its leading zeros: 0x1A2B is written as 0x00001A2Bul. The #endif closes
    // the guard write_info_header opened.
    std::fprintf(file,
                 "/* both tables */\n"
                 "#define %s_IDENTITY 0x%08lXul\n\n"
                 "#endif\n",
                 id, static_cast<unsigned long>(facts.identity));
}

// What write_info_file hands to the writing of the facts header.
struct InfoContents {
    // Both members are references, so the names and facts must outlive the write.
    const InfoNames& names;
    const PairFacts& facts;
};

void write_info_contents(std::FILE* file, const void* contents) {
    // The cast is unchecked: contents must point to an InfoContents.
    const auto& info = *static_cast<const InfoContents*>(contents);
    write_info_header(file, info.names, info.facts);
}

} // namespace

InfoFailure placed_write_failure(PlacedWrite written) {
    switch (written) {
    case PlacedWrite::written:
        return InfoFailure::none;
    case PlacedWrite::not_created:
        return InfoFailure::output_not_created;
    case PlacedWrite::not_written:
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumeration.
        break;
    }
    return InfoFailure::output_not_written;
}

InfoFailure write_info_file(const InfoNames& names, const PairFacts& facts) {
    const InfoContents contents{names, facts};
    return placed_write_failure(
        write_file_in_place(names.info_header, write_info_contents, &contents));
}
