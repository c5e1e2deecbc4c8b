// SPDX-License-Identifier: MIT
// The packer and the loader's decoder together: every table of the suite
// packed at every window and unpacked, all at once and in pieces, must hand
// out the (address, word) stream that BOOT_NEXT_BLOCK hands out of the plain
// table; damaged, cut and hand-made streams must be refused.
#include "boot_unpack.h"
#include "info_cases.h"
#include "pack_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

namespace {

using Elements = std::vector<unsigned short>;
using Stores = std::vector<std::pair<unsigned, unsigned>>;

struct Table {
    std::string name;
    Elements elements;
};

Elements as_elements(const std::vector<unsigned>& values) {
    return Elements(values.begin(), values.end());
}

// A table of blocks of block_words words from address 0 on, words words in
// all, each word made by word(k).
template <typename Word>
Elements consecutive_blocks(unsigned words, unsigned block_words, Word word) {
    Elements elements;
    for (unsigned at = 0; at < words; at += block_words) {
        unsigned count = std::min(block_words, words - at);
        elements.push_back(static_cast<unsigned short>(count));
        elements.push_back(static_cast<unsigned short>(at));
        for (unsigned k = 0; k < count; ++k) {
            elements.push_back(word(at + k));
        }
    }
    elements.push_back(0);
    return elements;
}

// The tables of examples/app.out as dsphdr makes them: each data record of
// each image one block at its address.
std::vector<Table> example_tables() {
    std::ifstream file(EXAMPLE_OUT);
    EXPECT_TRUE(file) << EXAMPLE_OUT;
    std::vector<Table> tables{{"app_program", {}}, {"app_data", {}}};
    std::size_t image = 0;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "%%") {
            ++image;
            continue;
        }
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") {
            continue;
        }
        unsigned bytes = static_cast<unsigned>(std::stoul(line.substr(1, 2), nullptr, 16));
        Elements& elements = tables.at(image).elements;
        elements.push_back(static_cast<unsigned short>(bytes / 2));
        elements.push_back(static_cast<unsigned short>(std::stoul(line.substr(3, 4), nullptr, 16)));
        for (unsigned k = 0; k < bytes / 2; ++k) {
            elements.push_back(
                static_cast<unsigned short>(std::stoul(line.substr(9 + 4 * k, 4), nullptr, 16)));
        }
    }
    for (Table& table : tables) {
        EXPECT_FALSE(table.elements.empty()) << table.name;
        table.elements.push_back(0);
    }
    return tables;
}

// Every table of the suite: the facts suite's accepted tables, the example's,
// and made ones, the full memory's among them.
std::vector<Table> suite_tables() {
    std::vector<Table> tables;
    for (const AcceptedHeader& c : kAcceptedHeaders) {
        tables.push_back({c.name, as_elements(model_elements(c.blocks))});
    }
    for (Table& table : example_tables()) {
        tables.push_back(std::move(table));
    }
    std::mt19937 random(7);
    auto random_word = [&random](unsigned) { return static_cast<unsigned short>(random()); };
    tables.push_back({"RandomSmall", consecutive_blocks(300, 127, random_word)});
    tables.push_back({"RandomFullMemory", consecutive_blocks(0x10000, 16, random_word)});
    tables.push_back({"RandomFullMemoryLongBlocks", consecutive_blocks(0x10000, 127, random_word)});
    // Code-like: few distinct words, in runs, so that every token is used.
    auto code_word = [&random](unsigned k) {
        return static_cast<unsigned short>(random() % 8 == 0 ? random() : (k % 5) * 0x1111u);
    };
    tables.push_back({"CodeLikeFullMemory", consecutive_blocks(0x10000, 16, code_word)});
    tables.push_back({"CodeLikeOddBlocks", consecutive_blocks(5000, 13, code_word)});
    auto mostly_zero = [&random](unsigned) {
        return static_cast<unsigned short>(random() % 64 == 0 ? random() : 0);
    };
    tables.push_back({"MostlyZeroFullMemory", consecutive_blocks(0x10000, 127, mostly_zero)});
    tables.push_back({"AllZero", consecutive_blocks(3000, 127, [](unsigned) {
                          return static_cast<unsigned short>(0);
                      })});
    return tables;
}

// What the plain table hands out through BOOT_NEXT_BLOCK.
Stores plain_stores(const Elements& elements) {
    boot_cursor cursor;
    boot_block block;
    Stores stores;
    EXPECT_EQ(boot_start(&cursor, elements.data(), elements.size()), elements.size());
    while (BOOT_NEXT_BLOCK(&cursor, &block)) {
        for (unsigned k = 0; k < block.count; ++k) {
            stores.emplace_back((block.address + k) & 0xFFFF, BOOT_WORD(block.words, k));
        }
    }
    return stores;
}

struct Unpacked {
    int result;
    Stores stores;
};

// What the decoder hands out of stream, given in pieces that end at each
// of ends (the last one at the stream's end), into a window of
// window_bytes. It stops with BOOT_UNPACK_REFUSED once it has handed out
// more than most_words words, or after far more calls than a whole table
// takes, which would be a decoder that does not end.
Unpacked unpack(const std::vector<std::uint8_t>& stream, std::size_t window_bytes,
                unsigned long elements, unsigned checksum, std::vector<std::size_t> ends,
                std::size_t most_words) {
    if (ends.empty() || ends.back() != stream.size()) {
        ends.push_back(stream.size());
    }
    std::vector<unsigned char> window(window_bytes);
    boot_unpacker unpacker;
    boot_unpacked block;
    Unpacked unpacked{BOOT_UNPACK_REFUSED, {}};
    boot_unpack_start(&unpacker, window.data(), static_cast<unsigned>(window_bytes), elements,
                      checksum);
    std::size_t piece = 0;
    std::size_t given = 0;
    std::size_t calls_left = 4 * stream.size() + 4 * most_words + 64;
    while (calls_left-- != 0) {
        int result = boot_unpack_next(&unpacker, &block);
        if (result == BOOT_UNPACK_MORE && piece < ends.size()) {
            boot_unpack_give(&unpacker, stream.data() + given, ends[piece] - given,
                             piece + 1 == ends.size());
            given = ends[piece++];
            continue;
        }
        if (result != BOOT_UNPACK_BLOCK) {
            unpacked.result = result;
            return unpacked;
        }
        EXPECT_GE(block.count, 1u);
        EXPECT_GE(block.bytes, window.data());
        EXPECT_LE(block.bytes + 2 * std::size_t{block.count}, window.data() + window.size());
        EXPECT_LE(block.address + block.count, 0x10000u) << "a run wraps";
        for (unsigned k = 0; k < block.count; ++k) {
            unpacked.stores.emplace_back(block.address + k, BOOT_UNPACKED_WORD(block, k));
        }
        if (unpacked.stores.size() > most_words) {
            ADD_FAILURE() << "handed out more words than the table has";
            return unpacked;
        }
    }
    ADD_FAILURE() << "the decoder does not end";
    return unpacked;
}

Unpacked unpack_whole(const std::vector<std::uint8_t>& stream, unsigned window_bits,
                      const Elements& elements) {
    return unpack(stream, std::size_t{1} << window_bits, elements.size(), checksum_of(elements), {},
                  plain_stores(elements).size());
}

class EveryTable : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        tables_ = new std::vector<Table>(suite_tables());
    }
    static void TearDownTestSuite() {
        delete tables_;
        tables_ = nullptr;
    }
    static std::vector<Table>* tables_;
};
std::vector<Table>* EveryTable::tables_ = nullptr;

TEST_F(EveryTable, UnpacksAsThePlainTableAtEveryWindow) {
    for (const Table& table : *tables_) {
        const Stores expected = plain_stores(table.elements);
        const std::vector<std::uint8_t> bytes = element_bytes(table.elements);
        for (unsigned asked = kMinWindowBits; asked <= kMaxWindowBits; ++asked) {
            unsigned bits = window_bits_for(bytes.size(), asked);
            EXPECT_LE(bits, asked);
            std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
            Unpacked unpacked = unpack_whole(stream, bits, table.elements);
            EXPECT_EQ(unpacked.result, BOOT_UNPACK_DONE) << table.name << " window " << bits;
            EXPECT_TRUE(unpacked.stores == expected) << table.name << " window " << bits;
            // Never more than the stored form, whose header is 8 bytes.
            EXPECT_LE(stream.size(), bytes.size() + 8) << table.name;
        }
    }
}

// The window is the stream's: a stream packed with another is refused, so
// that a bit flipped in the header's window cannot pass.
TEST_F(EveryTable, RefusesAStreamOfAnotherWindow) {
    for (const Table& table : *tables_) {
        const std::vector<std::uint8_t> bytes = element_bytes(table.elements);
        unsigned bits = window_bits_for(bytes.size(), 9);
        std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
        for (std::size_t window : {std::size_t{1} << (bits + 1), (std::size_t{1} << bits) + 1,
                                   (std::size_t{1} << bits) - 1}) {
            Unpacked unpacked = unpack(stream, window, table.elements.size(),
                                       checksum_of(table.elements), {}, table.elements.size());
            EXPECT_EQ(unpacked.result, BOOT_UNPACK_REFUSED) << table.name << " in " << window;
            EXPECT_TRUE(unpacked.stores.empty()) << table.name;
        }
    }
}

// Pieces end at every place of small streams, one byte at a time, and in
// pieces of random sizes for the large ones.
TEST_F(EveryTable, UnpacksTheSameInPiecesAtEverySplit) {
    std::mt19937 random(11);
    for (const Table& table : *tables_) {
        const Stores expected = plain_stores(table.elements);
        const std::vector<std::uint8_t> bytes = element_bytes(table.elements);
        unsigned bits = window_bits_for(bytes.size(), kDefaultWindowBits);
        std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
        std::vector<std::vector<std::size_t>> splits;
        if (stream.size() <= 600) {
            for (std::size_t at = 0; at <= stream.size(); ++at) {
                splits.push_back({at});
            }
            std::vector<std::size_t> bytewise;
            for (std::size_t at = 0; at <= stream.size(); ++at) {
                bytewise.push_back(at);
            }
            splits.push_back(bytewise);
        }
        std::vector<std::size_t> random_pieces;
        for (std::size_t at = 0; at < stream.size(); at += random() % 300) {
            random_pieces.push_back(at);
        }
        splits.push_back(random_pieces);
        for (const std::vector<std::size_t>& ends : splits) {
            Unpacked unpacked = unpack(stream, std::size_t{1} << bits, table.elements.size(),
                                       checksum_of(table.elements), ends, expected.size());
            ASSERT_EQ(unpacked.result, BOOT_UNPACK_DONE)
                << table.name << " first piece " << ends.front() << " of " << ends.size();
            ASSERT_TRUE(unpacked.stores == expected) << table.name;
        }
    }
}

// A flipped bit in a literal, a reference or the header is refused by the
// decoder or by the checksum, and never hands out a word past the table:
// a damaged count may give more words than the table has, but never more
// than its elements leave room for beside a block header and the block of
// 0 words. Every bit of the small streams, a sample of the large ones.
TEST_F(EveryTable, RefusesEveryFlippedBit) {
    std::mt19937 random(13);
    for (const Table& table : *tables_) {
        const std::size_t words = std::max<std::size_t>(table.elements.size(), 3) - 3;
        const std::vector<std::uint8_t> bytes = element_bytes(table.elements);
        unsigned bits = window_bits_for(bytes.size(), kDefaultWindowBits);
        const std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
        std::vector<std::size_t> flips;
        for (std::size_t bit = 0; bit < 8 * stream.size(); ++bit) {
            if (stream.size() <= 2000 || bit < 64 || random() % (stream.size() / 40) == 0) {
                flips.push_back(bit);
            }
        }
        for (std::size_t bit : flips) {
            std::vector<std::uint8_t> damaged = stream;
            damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (1u << (bit % 8)));
            Unpacked unpacked = unpack(damaged, std::size_t{1} << bits, table.elements.size(),
                                       checksum_of(table.elements), {}, words);
            ASSERT_LE(unpacked.stores.size(), words) << table.name << " bit " << bit;
            // A reference may be damaged into one that gives the same bytes
            // from elsewhere: the table is then unpacked whole.
            if (unpacked.result != BOOT_UNPACK_REFUSED) {
                ASSERT_EQ(unpacked.result, BOOT_UNPACK_DONE) << table.name << " bit " << bit;
                ASSERT_TRUE(unpacked.stores == plain_stores(table.elements))
                    << table.name << " bit " << bit;
            }
        }
    }
}

TEST_F(EveryTable, RefusesAStreamCutShortOrGoingOn) {
    for (const Table& table : *tables_) {
        const std::size_t words = plain_stores(table.elements).size();
        const std::vector<std::uint8_t> bytes = element_bytes(table.elements);
        unsigned bits = window_bits_for(bytes.size(), kDefaultWindowBits);
        const std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
        for (std::size_t length = 0;
             length<stream.size(); length += stream.size()> 2000 ? 997 : 1) {
            std::vector<std::uint8_t> cut(stream.begin(),
                                          stream.begin() + static_cast<std::ptrdiff_t>(length));
            Unpacked unpacked = unpack(cut, std::size_t{1} << bits, table.elements.size(),
                                       checksum_of(table.elements), {}, words);
            ASSERT_EQ(unpacked.result, BOOT_UNPACK_REFUSED) << table.name << " cut to " << length;
        }
        std::vector<std::uint8_t> longer = stream;
        longer.push_back(0);
        EXPECT_EQ(unpack_whole(longer, bits, table.elements).result, BOOT_UNPACK_REFUSED)
            << table.name;
        // A piece after the last one, even after the table is whole.
        Unpacked extra = unpack(longer, std::size_t{1} << bits, table.elements.size(),
                                checksum_of(table.elements), {stream.size()}, words);
        EXPECT_EQ(extra.result, BOOT_UNPACK_REFUSED) << table.name;
    }
}

// Streams made by hand, each against the worked example's table of 8
// elements: the header, then the tokens.
struct HandStream {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::size_t window_bytes;
    unsigned long elements;
    int result;
    const Elements* table;
};

void PrintTo(const HandStream& c, std::ostream* out) {
    *out << c.name;
}

const Elements kExample = {2, 0x0080, 0x1234, 0x5678, 1, 0x0082, 0xABCD, 0};
// A block of one word twice.
const Elements kTwice = {2, 0x0010, 0x1234, 0x1234, 0};

std::vector<std::uint8_t> with_header(std::uint8_t window, unsigned long elements,
                                      std::vector<std::uint8_t> tokens) {
    std::vector<std::uint8_t> stream = {'D',
                                        'P',
                                        1,
                                        window,
                                        static_cast<std::uint8_t>(elements >> 24),
                                        static_cast<std::uint8_t>(elements >> 16),
                                        static_cast<std::uint8_t>(elements >> 8),
                                        static_cast<std::uint8_t>(elements)};
    for (std::uint8_t byte : tokens) {
        stream.push_back(byte);
    }
    return stream;
}

// The example's 16 bytes as one literal run.
const std::vector<std::uint8_t> kExampleLiteral = {15, 0, 2, 0,    0x80, 0x12, 0x34, 0x56, 0x78,
                                                   0,  1, 0, 0x82, 0xAB, 0xCD, 0,    0};
const std::vector<std::uint8_t> kExampleBytes(kExampleLiteral.begin() + 1, kExampleLiteral.end());

std::vector<std::uint8_t> edited(std::vector<std::uint8_t> stream, std::size_t at,
                                 std::uint8_t byte) {
    stream.at(at) = byte;
    return stream;
}

const HandStream kHandStreams[] = {
    {"OneLiteralRun", with_header(8, 8, kExampleLiteral), 256, 8, BOOT_UNPACK_DONE, &kExample},
    {"Stored", with_header(0x88, 8, kExampleBytes), 256, 8, BOOT_UNPACK_DONE, &kExample},
    {"StoredWindowTwelve", with_header(0x8C, 8, kExampleBytes), 4096, 8, BOOT_UNPACK_DONE,
     &kExample},
    {"WindowLargerThanGiven", with_header(0x09, 8, kExampleLiteral), 256, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"WindowSmallerThanGiven", with_header(0x09, 8, kExampleLiteral), 1024, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"WindowBitsBelowEight", with_header(0x07, 8, kExampleLiteral), 4096, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"WindowBitsAboveTwelve", with_header(0x0D, 8, kExampleLiteral), 4096, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"OtherMark", edited(with_header(8, 8, kExampleLiteral), 1, 'Q'), 256, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"OtherVersion", edited(with_header(8, 8, kExampleLiteral), 2, 2), 256, 8, BOOT_UNPACK_REFUSED,
     &kExample},
    {"OtherElements", with_header(8, 9, kExampleLiteral), 256, 8, BOOT_UNPACK_REFUSED, &kExample},
    {"ElementsLongerThanTheTable", with_header(8, 9, kExampleLiteral), 256, 9, BOOT_UNPACK_REFUSED,
     &kExample},
    {"BlockPastTheElements", with_header(0x88, 5, kExampleBytes), 256, 5, BOOT_UNPACK_REFUSED,
     &kExample},
    {"NoElements", with_header(0x88, 0, {}), 256, 0, BOOT_UNPACK_REFUSED, &kExample},
    {"ShortReference", with_header(8, 5, {5, 0, 2, 0, 0x10, 0x12, 0x34, 0x41, 1, 0, 0}), 256, 5,
     BOOT_UNPACK_DONE, &kTwice},
    {"ShortReferenceBeforeTheStart",
     with_header(8, 5, {0x40, 4, 2, 0, 0x10, 0x12, 0x34, 0x41, 1, 0, 0}), 256, 5,
     BOOT_UNPACK_REFUSED, &kTwice},
    {"ReferenceBeforeTheStart",
     with_header(8, 5, {0, 0, 0x80, 0x01, 1, 0x10, 0x12, 0x34, 0x41, 1, 0, 0}), 256, 5,
     BOOT_UNPACK_REFUSED, &kTwice},
    {"RepeatBeforeAnyBlock", with_header(8, 8, {0x3F}), 256, 8, BOOT_UNPACK_REFUSED, &kExample},
    {"RepeatInsideABlock", with_header(8, 8, {5, 0, 2, 0, 0x80, 0x12, 0x34, 0x3F}), 256, 8,
     BOOT_UNPACK_REFUSED, &kExample},
};

class HandStreams : public testing::TestWithParam<HandStream> {};

TEST_P(HandStreams, UnpackAsTheyShould) {
    const HandStream& c = GetParam();
    Unpacked unpacked = unpack(c.stream, c.window_bytes, c.elements, checksum_of(*c.table), {}, 3);
    EXPECT_EQ(unpacked.result, c.result);
    if (c.result == BOOT_UNPACK_DONE) {
        EXPECT_TRUE(unpacked.stores == plain_stores(*c.table));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, HandStreams, testing::ValuesIn(kHandStreams),
                         [](const testing::TestParamInfo<HandStream>& info) {
                             return std::string(info.param.name);
                         });

TEST(Unpack, RepeatGivesTheBlockHeaderAfterTheBlockBefore) {
    // Blocks of one word at 0x10 and 0x11: the second header repeated.
    const Elements table = {1, 0x0010, 0xAAAA, 1, 0x0011, 0xBBBB, 0};
    std::vector<std::uint8_t> stream =
        with_header(8, 7, {5, 0, 1, 0, 0x10, 0xAA, 0xAA, 0x3F, 3, 0xBB, 0xBB, 0, 0});
    Unpacked unpacked = unpack(stream, 256, 7, checksum_of(table), {}, 2);
    EXPECT_EQ(unpacked.result, BOOT_UNPACK_DONE);
    EXPECT_TRUE(unpacked.stores == plain_stores(table));
}

// A block that the table's elements leave no room for is refused at its
// count, before any of its words is handed out.
TEST(Unpack, RefusesABlockPastTheElementsBeforeHandingItOut) {
    const Elements table = {3, 0x0010, 0x1234, 0x1234, 0x5678, 0};
    std::vector<std::uint8_t> stream =
        with_header(0x88, 5, {0, 3, 0, 0x10, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0, 0});
    Unpacked unpacked = unpack(stream, 256, 5, checksum_of(table), {}, 3);
    EXPECT_EQ(unpacked.result, BOOT_UNPACK_REFUSED);
    EXPECT_TRUE(unpacked.stores.empty());
}

// Where unsigned long is wider than the header's 32 bits, an element count
// beyond them is refused at once, though its low 32 bits are the stream's.
TEST(Unpack, RefusesMoreElementsThanTheHeaderHolds) {
    if (sizeof(unsigned long) * CHAR_BIT <= 32) {
        GTEST_SKIP() << "unsigned long holds no more than 32 bits here";
    }
    const unsigned long elements = (ULONG_MAX << 16 << 16) | 8ul;
    std::vector<std::uint8_t> stream = with_header(8, 8, kExampleLiteral);
    Unpacked unpacked = unpack(stream, 256, elements, checksum_of(kExample), {}, 3);
    EXPECT_EQ(unpacked.result, BOOT_UNPACK_REFUSED);
    EXPECT_TRUE(unpacked.stores.empty()) << "refused only at the end";
}

TEST(Unpack, RefusesTheTableOfAnotherChecksum) {
    std::vector<std::uint8_t> stream = with_header(8, 8, kExampleLiteral);
    EXPECT_EQ(unpack(stream, 256, 8, checksum_of(kExample) ^ 1u, {}, 3).result,
              BOOT_UNPACK_REFUSED);
}

// a times b, both polynomials of degree below 16, modulo the CRC's
// polynomial, x^16 + x^12 + x^5 + 1.
std::uint16_t crc_times(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product <<= 1;
        if (product & 0x10000u) {
            product ^= 0x11021u;
        }
        if (b >> bit & 1u) {
            product ^= a;
        }
    }
    return static_cast<std::uint16_t>(product);
}

// r times x^n modulo the CRC's polynomial, by squaring and multiplying over
// every bit of n.
std::uint16_t crc_times_x_power(std::uint16_t r, std::uint64_t n) {
    std::uint16_t power = 1;
    for (std::uint16_t square = 2; n != 0; n >>= 1, square = crc_times(square, square)) {
        if (n & 1u) {
            power = crc_times(power, square);
        }
    }
    return crc_times(r, power);
}

// The decoder starts its CRC where the elements' CRC ends at 0 exactly when
// their checksum is the one expected: the start moved on by 16 bits an
// element is the checksum. Counts where the exponent's reduction modulo the
// order of x wraps, up to the 32 bits of elements the header holds, and, for
// the smaller ones, the CRC of random elements from that start.
TEST(Unpack, StartsItsChecksumWhereTheTablesCrcEndsAtZero) {
    const unsigned long counts[] = {
        1ul,          2ul,          8ul,          2047ul,       2048ul,       2049ul,
        4095ul,       4096ul,       32766ul,      32767ul,      32768ul,      65534ul,
        65535ul,      65536ul,      98301ul,      1073741823ul, 1073741824ul, 1073774591ul,
        2147483647ul, 2147483648ul, 4294803457ul, 4294901760ul, 4294967294ul, 4294967295ul};
    std::vector<unsigned char> window(256);
    std::mt19937 random(23);
    for (unsigned long count : counts) {
        for (unsigned checksum : {0x0000u, 0x0001u, 0x8000u, 0xFFFFu, 0x1D0Fu}) {
            boot_unpacker unpacker;
            boot_unpack_start(&unpacker, window.data(), 256, count, checksum);
            EXPECT_EQ(crc_times_x_power(unpacker.crc, 16ull * count), checksum)
                << "elements " << count << " checksum " << checksum;
        }
        if (count <= 0x20000ul) {
            Elements elements(count);
            for (unsigned short& element : elements) {
                element = static_cast<unsigned short>(random());
            }
            boot_unpacker unpacker;
            boot_unpack_start(&unpacker, window.data(), 256, count, checksum_of(elements));
            std::uint16_t crc = unpacker.crc;
            for (unsigned short element : elements) {
                crc = crc16_add_element(crc, element);
            }
            EXPECT_EQ(crc, 0u) << "elements " << count;
        }
    }
}

TEST(Unpack, RefusesAPieceGivenWhileOneIsUnread) {
    std::vector<std::uint8_t> stream = with_header(8, 8, kExampleLiteral);
    std::vector<unsigned char> window(256);
    boot_unpacker unpacker;
    boot_unpacked block;
    boot_unpack_start(&unpacker, window.data(), 256, 8, checksum_of(kExample));
    boot_unpack_give(&unpacker, stream.data(), 4, 0);
    boot_unpack_give(&unpacker, stream.data() + 4, stream.size() - 4, 1);
    EXPECT_EQ(boot_unpack_next(&unpacker, &block), BOOT_UNPACK_REFUSED);
    EXPECT_EQ(boot_unpack_next(&unpacker, &block), BOOT_UNPACK_REFUSED);
}

// The packer's streams are within 2 % of the shortest parse into the format's
// tokens, and never shorter: a search of every parse, token by token from
// each place, on small tables.
std::size_t cheapest_size(const std::vector<std::uint8_t>& bytes, unsigned bits) {
    const std::size_t size = bytes.size();
    const std::size_t window = std::size_t{1} << bits;
    const std::size_t longest_code = (std::size_t{1} << (15 - bits)) - 1;
    std::vector<std::size_t> cost(size + 1, SIZE_MAX);
    cost[0] = 0;
    // Where a repeated block header may stand.
    std::vector<bool> repeat(size + 1, false);
    for (std::size_t at = 0, last_count = 0, last_address = 0; at + 2 <= size;) {
        std::size_t count = std::size_t{bytes[at]} << 8 | bytes[at + 1];
        if (count == 0) {
            break;
        }
        std::size_t address = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        repeat[at] = last_count == count && address == ((last_address + last_count) & 0xFFFF);
        last_count = count;
        last_address = address;
        at += 4 + 2 * count;
    }
    for (std::size_t at = 0; at < size; ++at) {
        auto reach = [&](std::size_t length, std::size_t bytes_taken) {
            cost[at + length] = std::min(cost[at + length], cost[at] + bytes_taken);
        };
        for (std::size_t length = 1; length <= 63 && at + length <= size; ++length) {
            reach(length, 1 + length);
        }
        if (repeat[at]) {
            reach(4, 1);
        }
        for (std::size_t distance = 1; distance <= std::min(at, window); ++distance) {
            for (std::size_t length = 1; at + length <= size; ++length) {
                if (bytes[at + length - 1] != bytes[at + length - 1 - distance]) {
                    break;
                }
                if (length == 1) {
                    continue;
                }
                if (length <= 5 && distance <= 16) {
                    reach(length, 1);
                } else if (length >= 3 && length - 3 < longest_code) {
                    reach(length, 2);
                } else if (length >= 3 && length - 3 - longest_code <= 255) {
                    reach(length, 3);
                }
            }
        }
    }
    return std::min(cost[size], size) + 8;
}

TEST(Pack, ComesWithinTwoPercentOfTheCheapestParse) {
    std::mt19937 random(17);
    for (int round = 0; round < 40; ++round) {
        // Few distinct bytes, so that references of every kind overlap.
        std::size_t words = 20 + random() % 200;
        auto word = [&random](unsigned) {
            return static_cast<unsigned short>((random() % 3) * 0x0101u + (random() % 4 == 0));
        };
        Elements table = consecutive_blocks(static_cast<unsigned>(words), 1 + random() % 9, word);
        std::vector<std::uint8_t> bytes = element_bytes(table);
        for (unsigned bits : {8u, 12u}) {
            // The search takes the nearest place for short references, the
            // first places for the others, and the second best literal run
            // where the best is as long as a run can be: a little more.
            const std::size_t packed = pack_stream(bytes, bits).size();
            const std::size_t cheapest = cheapest_size(bytes, bits);
            EXPECT_GE(packed, cheapest) << "round " << round << " window " << bits;
            EXPECT_LE(packed, cheapest + cheapest / 50 + 2)
                << "round " << round << " window " << bits;
        }
    }
}

TEST(Pack, KeepsRandomWordsWithinTheStoredForm) {
    std::mt19937 random(19);
    Elements table = consecutive_blocks(
        0x10000, 16, [&random](unsigned) { return static_cast<unsigned short>(random()); });
    std::vector<std::uint8_t> bytes = element_bytes(table);
    std::vector<std::uint8_t> stream = pack_stream(bytes, kDefaultWindowBits);
    EXPECT_LE(stream.size(), bytes.size() + 8);
    EXPECT_LE(static_cast<double>(stream.size()), 1.01 * static_cast<double>(bytes.size()));
}

TEST(Pack, TakesNoLargerWindowThanTheTableNeeds) {
    EXPECT_EQ(window_bits_for(2, 12), 8u);
    EXPECT_EQ(window_bits_for(256, 12), 8u);
    EXPECT_EQ(window_bits_for(257, 12), 9u);
    EXPECT_EQ(window_bits_for(1024, 12), 10u);
    EXPECT_EQ(window_bits_for(100000, 12), 12u);
    EXPECT_EQ(window_bits_for(100000, 10), 10u);
    EXPECT_EQ(window_bits_for(100000, 8), 8u);
}

} // namespace
