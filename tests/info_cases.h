// SPDX-License-Identifier: MIT
// The headers every level of the facts suite reads back: the table reader on
// streams and the built dsphdr-info. Each accepted header is made from its
// blocks, whose facts the model below works out by its own means, bit by bit
// and address by address; each refused header gives the line where it
// departs from dsphdr's form.
#pragma once

#include "info.h"
#include "samples.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// A block: its address, then its words.
using ModelBlock = std::vector<unsigned>;

// The numbers a test expects from a list of blocks, in the order the aggregate initialiser in
// model_facts fills them. For the worked example, blocks {0x0080, 0x1234, 0x5678} and {0x0082,
// 0xABCD}, they are 8 elements, 2 blocks, 3 words, lowest 0x0080 and highest 0x0082.
struct ModelFacts {
    // Counts, addresses, words and the closing 0 all count here, so an empty table still has 1
    // element.
    std::uint64_t elements;
    std::uint64_t blocks;
    // Words as stored, not addresses covered: a word that lands on an address already written is
    // counted again.
    std::uint64_t words;
    // Stays 0xFFFF, with highest at 0x0000, when no block writes a word; lowest above highest
    // therefore marks an empty table.
    unsigned lowest;
    unsigned highest;
    std::uint16_t checksum;
};

// The table's elements in order: each block's count, address and words, and
// the block of 0 words.
inline std::vector<unsigned> model_elements(const std::vector<ModelBlock>& blocks) {
    std::vector<unsigned> elements;
    for (const ModelBlock& block : blocks) {
        // The address is an entry of the block but not one of its words, hence the minus 1. A
        // block needs its address, or the subtraction wraps, and at least one word, since a count
        // of 0 is the mark that ends the table. The worked example becomes 2, 0x0080, 0x1234,
        // 0x5678, 1, 0x0082, 0xABCD, 0.
        elements.push_back(static_cast<unsigned>(block.size() - 1));
        elements.insert(elements.end(), block.begin(), block.end());
    }
    elements.push_back(0);
    return elements;
}

// CRC-16/XMODEM one bit at a time over bytes, the published definition.
inline std::uint16_t reference_crc16(const std::vector<std::uint8_t>& bytes) {
    // The register starts at 0, so no input gives 0, and leading zero bytes leave it at 0.
    unsigned crc = 0;
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            // The bit leaving the top of the register is combined with the next message bit, most
            // significant first. For the single byte 0x01 the first seven bits give 0, and the
            // last gives 1 and so a result of 0x1021.
            unsigned feedback = ((crc >> 15) ^ (static_cast<unsigned>(byte) >> bit)) & 1u;
            // The register is wider than 16 bits, so the bit shifted out has to be masked off;
            // otherwise it would stay above bit 15 and spoil later feedback.
            crc = (crc << 1) & 0xFFFFu;
            if (feedback != 0) {
                crc ^= 0x1021u;
            }
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// CRC-32 (ISO-HDLC, zlib's) one bit at a time over bytes.
inline std::uint32_t reference_crc32(const std::vector<std::uint8_t>& bytes) {
    // Starting from all ones makes leading zero bytes count. With no input the final inversion
    // turns this back into 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        // This CRC takes each byte least significant bit first, so the byte goes into the low end
        // of the register and the shifts run right, the mirror image of the CRC-16 above. The
        // constant below is the polynomial with its bits in reversed order to match.
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Elements as bytes, each most significant byte first.
inline std::vector<std::uint8_t> big_endian_bytes(const std::vector<unsigned>& elements) {
    std::vector<std::uint8_t> bytes;
    for (unsigned element : elements) {
        // 0x1234 gives 0x12, then 0x34, whatever the byte order of the machine running the test.
        // Only the low 16 bits of an element survive the two casts.
        bytes.push_back(static_cast<std::uint8_t>(element >> 8));
        bytes.push_back(static_cast<std::uint8_t>(element & 0xFF));
    }
    return bytes;
}

// Marks every address written in a map of the whole 16-bit space and then scans it, so overlapping
// and wrapping blocks need no special case. The Overlapping case has 32 words and 37 elements, yet
// reaches only from 0x0100 to 0x0117.
inline ModelFacts model_facts(const std::vector<ModelBlock>& blocks) {
    std::vector<bool> written(0x10000);
    // The limits start at the opposite ends, so the first marked address replaces both. Elements
    // and checksum are placeholders until the flat table is built below.
    ModelFacts facts{0, blocks.size(), 0, 0xFFFF, 0x0000, 0};
    for (const ModelBlock& block : blocks) {
        facts.words += block.size() - 1;
        for (std::size_t k = 1; k < block.size(); ++k) {
            // Word k goes to the address plus k - 1, because entry 0 is the address itself. The
            // remainder carries a block past the top: three words at 0xFFFF mark 0xFFFF, 0x0000
            // and 0x0001, which makes lowest 0x0000 and highest 0xFFFF.
            written[(block[0] + k - 1) % 0x10000] = true;
        }
    }
    for (unsigned address = 0; address < 0x10000; ++address) {
        if (written[address]) {
            facts.lowest = std::min(facts.lowest, address);
            facts.highest = std::max(facts.highest, address);
        }
    }
    std::vector<unsigned> elements = model_elements(blocks);
    facts.elements = elements.size();
    facts.checksum = reference_crc16(big_endian_bytes(elements));
    return facts;
}

// The pair's identity: the CRC-32 of the program table's elements, then the
// data table's.
inline std::uint32_t model_identity(const std::vector<ModelBlock>& program,
                                    const std::vector<ModelBlock>& data) {
    std::vector<unsigned> elements = model_elements(program);
    std::vector<unsigned> data_elements = model_elements(data);
    // One CRC runs over the joined elements, the program table's closing 0 included, so it is not
    // a mix of two separate CRCs. The order matters: exchanging the tables in general gives
    // another identity.
    elements.insert(elements.end(), data_elements.begin(), data_elements.end());
    return reference_crc32(big_endian_bytes(elements));
}

// The table after the declaration line as dsphdr writes it, LF line ends.
inline std::string model_table(const std::vector<ModelBlock>& blocks) {
    std::string table;
    char text[32];
    for (const ModelBlock& block : blocks) {
        // Fifteen blanks stand before the count whatever its number of digits. With a count of up
        // to 127 the text takes 18 characters, well inside the buffer.
        std::snprintf(text, sizeof text, "               %zu", block.size() - 1);
        table += text;
        // The address is entry 0, so it is written by the same loop and in the same form as the
        // words. The second block of the worked example reads "1, 0x0082, 0xABCD," after its
        // indent.
        for (unsigned value : block) {
            std::snprintf(text, sizeof text, ", 0x%04X", value);
            table += text;
        }
        table += ",\n";
    }
    // With no blocks this closing line and the blank line after it are the whole table, as in the
    // EmptyTable case.
    return table + "               0 };\n\n";
}

// Joins the shared header text with the table modelled here; line ends stay LF and digits upper
// case, which accepted_text relies on when it edits the result.
inline std::string model_header(const std::string& file_name, const std::string& array,
                                const std::vector<ModelBlock>& blocks) {
    return header_text(file_name, array, model_table(blocks));
}

// The words 0, 1, ... count - 1 after address, as one block.
inline ModelBlock counting_block(unsigned address, unsigned count) {
    ModelBlock block{address};
    for (unsigned k = 0; k < count; ++k) {
        // Word k has k in both its bytes: 0x0000, 0x0101, 0x0202 and so on, up to 0x7E7E for 127
        // words. A count over 256 would give a value that no longer fits four hex digits.
        block.push_back(k * 0x0101u);
    }
    return block;
}

// An accepted header: the blocks it holds and how its text is written.
struct AcceptedHeader {
    // Also becomes part of the test's name in GoogleTest, so it must be unique in its array and
    // hold only letters and digits.
    const char* name;
    // Both the header text and the expected facts are derived from these, so a new case needs no
    // numbers worked out by hand.
    std::vector<ModelBlock> blocks;
    bool crlf;
    bool lower_case;
};

// GoogleTest finds this by argument type and prints the case's name for a parameter, where it
// would otherwise dump the bytes of the struct.
inline void PrintTo(const AcceptedHeader& c, std::ostream* out) {
    *out << c.name;
}

// The text of an accepted case for the given names: hex digits in lower case
// where it says so, as dsphdr copies them from an image.
inline std::string accepted_text(const AcceptedHeader& c, const std::string& file_name,
                                 const std::string& array) {
    std::string text = model_header(file_name, array, c.blocks);
    if (c.lower_case) {
        // The change starts at the end of the declaration, so capitals in the banner stay as they
        // are. Should the text not be found, the position is past any size and the loop does
        // nothing.
        std::size_t table = text.find("[] = {\n");
        for (std::size_t i = table; i < text.size(); ++i) {
            if (text[i] >= 'A' && text[i] <= 'F') {
                text[i] = static_cast<char>(text[i] - 'A' + 'a');
            }
        }
    }
    // Line ends are converted last, because the search above looks for a bare LF after the brace.
    return c.crlf ? with_crlf(text) : text;
}

// The order counts: the test that cuts a header at every length takes entry 1, the one with CRLF
// line ends, by its index. LongestBlock holds 127 words, the most a count may give, and ends at
// 0x107E; WrapsPastTop runs over the end of the address space; Overlapping writes 0x0108 to 0x010F
// twice.
inline const AcceptedHeader kAcceptedHeaders[] = {
    {"WorkedExample", {{0x0080, 0x1234, 0x5678}, {0x0082, 0xABCD}}, false, false},
    {"CrLfLineEnds", {{0x0080, 0x1234, 0x5678}, {0x0082, 0xABCD}}, true, false},
    {"LowerCaseDigits", {{0xabc0, 0xdead, 0xbeef}}, false, true},
    {"EmptyTable", {}, false, false},
    {"LongestBlock", {counting_block(0x1000, 127)}, false, false},
    {"WrapsPastTop", {{0xFFFF, 1, 2, 3}, {0x4000, 4}}, false, false},
    {"Overlapping", {counting_block(0x0100, 16), counting_block(0x0108, 16)}, false, false},
    {"SingleWordsDescending", {{0x9000, 7}, {0x8000, 8}, {0x7000, 9}}, true, true},
};

// A refused header, the line where it departs from dsphdr's form, and why:
// the reason, and the text the message gives it.
struct RefusedHeader {
    const char* name;
    std::string text;
    // Counted from 1, and for a file that ends early it is the line on which the text runs out: an
    // empty file gives 1, and a missing blank line at the end gives 22.
    unsigned long line;
    // The test that every reason is covered searches this field, so a new TableFault needs a case
    // here or an exception in that test.
    TableFault fault;
    // Compared as a whole with what describe_refusal writes, so any change of wording there has to
    // be made here too.
    const char* reason;
};

inline void PrintTo(const RefusedHeader& c, std::ostream* out) {
    *out << c.name;
}

// Has to stay above kRefusedHeaders, whose entries cut and edit this string while they are being
// initialised; in one translation unit that goes in order of definition.
inline const std::string kExampleHeader =
    model_header("app_code.h", "app_program", {{0x0080, 0x1234, 0x5678}, {0x0082, 0xABCD}});

// The worked example's header with the first from replaced by to.
inline std::string edited_example(const std::string& from, const std::string& to) {
    std::string text = kExampleHeader;
    std::size_t at = text.find(from);
    // A pattern that is not found yields a text naming it. Calling replace with npos would instead
    // throw std::out_of_range while the array of cases is still being initialised, before any test
    // could report it.
    return at == std::string::npos ? "test fault: no " + from : text.replace(at, from.size(), to);
}

// The banner is 17 lines, the declaration line 18, the blocks 19 and 20, the
// closing line 21, the blank line 22.
inline const RefusedHeader kRefusedHeaders[] = {
    {"EmptyFile", "", 1, TableFault::ends_early, "the file ends too soon"},
    {"OtherBanner", edited_example("// Description:", "// Descriptions:"), 4, TableFault::banner,
     "not the banner dsphdr writes"},
    {"ChangedRule", edited_example("=\n// Filename", "-\n// Filename"), 1, TableFault::banner,
     "not the banner dsphdr writes"},
    {"CutInBanner", kExampleHeader.substr(0, 300), 10, TableFault::ends_early,
     "the file ends too soon"},
    {"CutInBlock", kExampleHeader.substr(0, kExampleHeader.find("5678")), 19,
     TableFault::ends_early, "the file ends too soon"},
    {"OtherArrayName", edited_example("app_program[]", "other_program[]"), 18,
     TableFault::declaration, "not the declaration \"const unsigned short app_program[] = {\""},
    {"ArrayNotConst", edited_example("const unsigned short", "unsigned short"), 18,
     TableFault::declaration, "not the declaration \"const unsigned short app_program[] = {\""},
    {"CountAboveWords", edited_example("2, 0x0080", "3, 0x0080"), 19, TableFault::word_count,
     "2 words where the count says 3"},
    {"CountBelowWords", edited_example("2, 0x0080", "1, 0x0080"), 19, TableFault::word_count,
     "2 words where the count says 1"},
    {"OneWordOfTwo", edited_example("0x1234, 0x5678,", "0x1234,"), 19, TableFault::word_count,
     "1 word where the count says 2"},
    {"CountOfZeroWithWords", edited_example("1, 0x0082", "0, 0x0082"), 20,
     TableFault::no_closing_line, "no \" };\" after the count of 0"},
    {"CountOverLongest", edited_example("1, 0x0082, 0xABCD", "128, 0x0082, 0xABCD"), 20,
     TableFault::count_over_longest, "a word count over 127"},
    {"CountOfManyDigits", edited_example("1, 0x0082, 0xABCD", "99999999999, 0x0082, 0xABCD"), 20,
     TableFault::count_over_longest, "a word count over 127"},
    {"LeadingZeroCount", edited_example("1, 0x0082", "01, 0x0082"), 20, TableFault::leading_zero,
     "a word count with a leading zero"},
    {"NoCount", edited_example("1, 0x0082", ", 0x0082"), 20, TableFault::no_count, "no word count"},
    {"NoCommaAfterCount", edited_example("1, 0x0082", "1 0x0082"), 20, TableFault::no_address,
     "no address after the word count"},
    {"HandEditedAddress", edited_example("0x0082", "0x00X2"), 20, TableFault::not_hex_digits,
     "word \"0x00X2\" is not four hex digits"},
    {"HandEditedWord", edited_example("0x5678", "0x56G8"), 19, TableFault::not_hex_digits,
     "word \"0x56G8\" is not four hex digits"},
    {"NoHexDigitInEitherByte", edited_example("0x5678", "0xG8G8"), 19, TableFault::not_hex_digits,
     "word \"0xG8G8\" is not four hex digits"},
    {"ShortWord", edited_example("0x5678", "0x567"), 19, TableFault::not_hex_digits,
     "word \"0x567,\" is not four hex digits"},
    {"WordWithoutPrefix", edited_example("0x5678", "5678"), 19, TableFault::no_word_lead_in,
     "no \", 0x\" before word 2"},
    {"ExtraBlank", edited_example("0x1234, 0x5678", "0x1234,  0x5678"), 19,
     TableFault::no_word_lead_in, "no \", 0x\" before word 2"},
    {"TabIndent", edited_example("               1,", "\t1,"), 20, TableFault::indent,
     "no indent of 15 blanks"},
    {"NoCommaAfterBlock", edited_example("0xABCD,\n", "0xABCD\n"), 20, TableFault::no_block_end,
     "no \",\" and line end after the last word"},
    {"LoneCarriageReturn", edited_example("0xABCD,\n", "0xABCD,\r"), 20, TableFault::no_block_end,
     "no \",\" and line end after the last word"},
    {"NoClosingLine", edited_example("               0 };\n\n", ""), 21, TableFault::ends_early,
     "the file ends too soon"},
    {"ClosingLineCut", edited_example("0 };\n\n", "0 }"), 21, TableFault::ends_early,
     "the file ends too soon"},
    {"NoBlankLineAtEnd", edited_example("0 };\n\n", "0 };\n"), 22, TableFault::ends_early,
     "the file ends too soon"},
    {"TextInBlankLine", edited_example("0 };\n\n", "0 };\n \n"), 22, TableFault::no_blank_line,
     "no blank line after the closing line"},
    {"MoreAfterClosing", edited_example("0 };\n\n", "0 };\n\nint x;\n"), 23,
     TableFault::text_after_end, "text after the blank line that ends the table"},
    {"CommentAdded", edited_example("0 };\n\n", "0 }; // end\n\n"), 21,
     TableFault::text_after_closing, "text after \" };\""},
    {"NulInWord",
     edited_example("0x1234", std::string("0x12\0"
                                          "4",
                                          6)),
     19, TableFault::not_hex_digits, "word \"0x12\\x004\" is not four hex digits"},
};

// A case's text as the header of the given pass: the worked example is the
// program table's, the same words in the data table's are app_data[].
inline std::string in_pass(std::string text, const PassSample& pass) {
    // Each name is replaced at its first occurrence only, and a name that a case has cut or edited
    // away is passed over. For the program pass the text comes back unchanged.
    for (const char* name : {"app_code.h", "app_program"}) {
        std::size_t at = text.find(name);
        if (at != std::string::npos && pass.kind == PassKind::data) {
            // Both names begin with "app_", so the character at index 4 tells them apart: 'c' in
            // app_code.h, 'p' in app_program.
            text.replace(at, std::strlen(name), name[4] == 'c' ? "app_data.h" : "app_data");
        }
    }
    return text;
}

// The facts header for base name "app" as it must read, LF line ends.
inline std::string expected_info_header(const std::string& identifier,
                                        const std::vector<ModelBlock>& program,
                                        const std::vector<ModelBlock>& data) {
    // The identifier stands for the base name in the file names as well as in the macro names, so
    // this text fits only a base name that is already a valid identifier, with no directory part.
    std::string text =
        "/*=========================================================================\n"
        " * Filename:       " +
        identifier + "_info.h\n" +
        " *\n"
        " * Description:\n"
        " *\n"
        " * Facts of the boot tables in " +
        identifier + "_code.h and " + identifier + "_data.h,\n" +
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
        "#ifndef " +
        identifier + "_INFO_H\n#define " + identifier + "_INFO_H\n\n";
    // The program table comes first, which fixes the order of the sections in the header. The
    // blocks are held by reference to the parameters, so nothing is copied.
    const struct {
        const char* header;
        const char* array;
        const std::vector<ModelBlock>& blocks;
    } tables[] = {{"_code.h", "_program", program}, {"_data.h", "_data", data}};
    for (const auto& table : tables) {
        ModelFacts facts = model_facts(table.blocks);
        const std::string name = identifier + table.array;
        char values[512];
        // The letters after each conversion are C suffixes printed as they stand: "%lluul" is %llu
        // followed by "ul". For the worked example the first line is "#define app_program_ELEMENTS
        // 8ul" and the lowest address reads 0x0080u. The casts match %llu to the 64-bit fields on
        // every platform.
        std::snprintf(values, sizeof values,
                      "#define %s_ELEMENTS %lluul\n#define %s_BLOCKS %lluul\n"
                      "#define %s_WORDS %lluul\n#define %s_LOWEST 0x%04Xu\n"
                      "#define %s_HIGHEST 0x%04Xu\n#define %s_CHECKSUM 0x%04Xu\n\n",
                      name.c_str(), static_cast<unsigned long long>(facts.elements), name.c_str(),
                      static_cast<unsigned long long>(facts.blocks), name.c_str(),
                      static_cast<unsigned long long>(facts.words), name.c_str(), facts.lowest,
                      name.c_str(), facts.highest, name.c_str(), facts.checksum);
        text += "/* " + name + "[] in " + identifier + table.header + " */\n" + values;
    }
    char identity[64];
    // Padded to eight digits, so leading zeros of the CRC are kept. The cast is needed because %lX
    // takes an unsigned long, which std::uint32_t need not be.
    std::snprintf(identity, sizeof identity, "0x%08lXul",
                  static_cast<unsigned long>(model_identity(program, data)));
    return text + "/* both tables */\n#define " + identifier + "_IDENTITY " + identity +
           "\n\n#endif\n";
}
