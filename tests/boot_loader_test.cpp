// SPDX-License-Identifier: MIT
// The reference loader in loader/, walked over hand-made tables; built
// twice, with the check's table of CRC steps and with BOOT_CHECK_SMALL.
#include "boot_loader.h"
#include "checksums.h"
#include "info_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

// A table as a bootloader has it, for BOOT_START, which takes its name.
BOOT_TABLE(picked_table);
const unsigned short picked_table[] = {2, 0x0010, 1, 2, 1, 0xFFFF, 3, 0};
// Its checksum, as the facts header gives it.
#define picked_table_CHECKSUM 0xAA62u

namespace {

using Stores = std::vector<std::pair<unsigned, unsigned>>;

struct Run {
    unsigned address;
    unsigned count;
    bool operator==(const Run& other) const {
        return address == other.address && count == other.count;
    }
};
using Runs = std::vector<Run>;

// The elements a loader call is given: a vector's, or a guarded copy's.
struct TableView {
    TableView(const std::vector<unsigned short>& table)
        : words(table.data()), length(table.size()) {}
    TableView(const unsigned short* table_words, std::size_t table_length)
        : words(table_words), length(table_length) {}
    const unsigned short* words;
    std::size_t length;
};

struct Walk {
    std::size_t result; // of boot_start
    Stores stores;      // every (address, word) handed out, in order
    Runs runs;          // every block boot_next_block handed out
};

// Starts a cursor on table and takes every word boot_next, or with fast
// BOOT_NEXT, hands out; once done, it must stay done.
Walk walk_words(TableView table, bool fast) {
    boot_cursor cursor;
    Walk walked;
    walked.result = boot_start(&cursor, table.words, table.length);
    unsigned short address = 0;
    unsigned short word = 0;
    while ((fast ? BOOT_NEXT(&cursor, &address, &word) : boot_next(&cursor, &address, &word)) !=
           0) {
        walked.stores.emplace_back(address, word);
    }
    EXPECT_EQ(boot_next(&cursor, &address, &word), 0) << "handed out a word after the end";
    EXPECT_EQ(BOOT_NEXT(&cursor, &address, &word), 0) << "handed out a word after the end";
    return walked;
}

// Records a block and its words, which must not wrap.
void take_block(const boot_block& block, Walk& walked) {
    EXPECT_GE(block.count, 1u);
    EXPECT_LE(block.address + block.count, 0x10000u) << "a block wraps";
    walked.runs.push_back({block.address, block.count});
    for (unsigned k = 0; k < block.count; ++k) {
        walked.stores.emplace_back(block.address + k, BOOT_WORD(block.words, k));
    }
}

// Takes every block boot_next_block, or with fast BOOT_NEXT_BLOCK, hands
// out; once done, it must stay done.
Walk walk_blocks(TableView table, bool fast) {
    boot_cursor cursor;
    Walk walked;
    walked.result = boot_start(&cursor, table.words, table.length);
    boot_block block;
    while ((fast ? BOOT_NEXT_BLOCK(&cursor, &block) : boot_next_block(&cursor, &block)) != 0) {
        take_block(block, walked);
    }
    EXPECT_EQ(boot_next_block(&cursor, &block), 0) << "handed out a block after the end";
    EXPECT_EQ(BOOT_NEXT_BLOCK(&cursor, &block), 0) << "handed out a block after the end";
    return walked;
}

// Every way through a table: a word or a block at a time, through the
// lowercase names and the uppercase ones.
std::vector<Walk> walk_every_way(TableView table) {
    return {walk_words(table, false), walk_words(table, true), walk_blocks(table, false),
            walk_blocks(table, true)};
}

struct LoaderCase {
    const char* name;
    std::vector<unsigned short> table; // exactly as long as the loader is told
    std::size_t result;
    Stores stores;
};

const LoaderCase kLoaderCases[] = {
    {"worked example",
     {2, 0x0080, 0x1234, 0x5678, 1, 0x0082, 0xABCD, 0},
     8,
     {{0x0080, 0x1234}, {0x0081, 0x5678}, {0x0082, 0xABCD}}},
    {"empty table", {0}, 1, {}},
    {"address wraps at 0xFFFF",
     {3, 0xFFFE, 1, 2, 3, 0},
     6,
     {{0xFFFE, 1}, {0xFFFF, 2}, {0x0000, 3}}},
    {"longest block ends at 0xFFFF", {1, 0xFFFF, 0xBEEF, 0}, 4, {{0xFFFF, 0xBEEF}}},
    {"elements after the end are not read", {1, 0x0005, 7, 0, 9, 9}, 4, {{5, 7}}},
    {"no elements", {}, 0, {}},
    {"no block of 0 words", {1, 0x0005, 7}, 0, {}},
    {"good block, then one cut short", {1, 0x0005, 7, 2, 0x0006, 8}, 0, {}},
    {"count without address", {1}, 0, {}},
    {"address without words", {1, 0x0010}, 0, {}},
    {"count far beyond length", {0xFFFF, 0x0010, 1, 0}, 0, {}},
};

TEST(BootLoader, WalksTablesAndRefusesTruncatedOnes) {
    for (const LoaderCase& c : kLoaderCases) {
        // The loader is told the vector's exact size, so that a read beyond
        // shows under the address sanitizer.
        for (const Walk& walked : walk_every_way(c.table)) {
            EXPECT_EQ(walked.result, c.result) << c.name;
            EXPECT_EQ(walked.stores, c.stores) << c.name;
        }
    }
}

// The largest count a block can hold: its addresses run once round the
// whole address space, wrapping at 0xFFFF.
TEST(BootLoader, LongBlockAcrossTheWholeAddressSpace) {
    std::vector<unsigned short> table = {0xFFFF, 0x8000};
    Stores expected;
    for (unsigned k = 0; k < 0xFFFF; ++k) {
        table.push_back(static_cast<unsigned short>(k * 7));
        expected.emplace_back((0x8000 + k) & 0xFFFF, (k * 7) & 0xFFFF);
    }
    table.push_back(0);
    for (const Walk& walked : walk_every_way(table)) {
        EXPECT_EQ(walked.result, table.size());
        EXPECT_EQ(walked.stores, expected);
    }
    for (bool fast : {false, true}) {
        EXPECT_EQ(walk_blocks(table, fast).runs, (Runs{{0x8000, 0x8000}, {0x0000, 0x7FFF}}));
    }
}

// A block whose addresses wrap comes as two, the second from 0x0000; one
// that ends at 0xFFFF or starts at 0x0000 comes whole.
TEST(BootLoader, BlocksSplitWhereAddressesWrap) {
    const std::vector<unsigned short> table = {3, 0xFFFE, 1, 2, 3, 2,      0xFFFE, 4, 5,
                                               2, 0x0000, 6, 7, 1, 0xFFFF, 8,      0};
    for (bool fast : {false, true}) {
        EXPECT_EQ(walk_blocks(table, fast).runs,
                  (Runs{{0xFFFE, 2}, {0x0000, 1}, {0xFFFE, 2}, {0x0000, 2}, {0xFFFF, 1}}));
    }
}

// The block call hands out what the word call left of a block, and the word
// call carries on where the block call stopped.
TEST(BootLoader, WordAndBlockCallsShareTheCursor) {
    const std::vector<unsigned short> table = {3, 0x0010, 1, 2,      3, 2, 0xFFFF,
                                               4, 5,      1, 0x0020, 6, 0};
    boot_cursor cursor;
    ASSERT_EQ(boot_start(&cursor, table.data(), table.size()), table.size());
    unsigned short address = 0;
    unsigned short word = 0;
    ASSERT_EQ(boot_next(&cursor, &address, &word), 1);
    Walk walked;
    walked.stores.emplace_back(address, word);
    boot_block block;
    for (int taken = 0; taken < 2; ++taken) {
        ASSERT_EQ(boot_next_block(&cursor, &block), 1);
        take_block(block, walked);
    }
    while (boot_next(&cursor, &address, &word) != 0) {
        walked.stores.emplace_back(address, word);
    }
    EXPECT_EQ(walked.runs, (Runs{{0x0011, 2}, {0xFFFF, 1}}));
    EXPECT_EQ(
        walked.stores,
        (Stores{{0x0010, 1}, {0x0011, 2}, {0x0012, 3}, {0xFFFF, 4}, {0x0000, 5}, {0x0020, 6}}));
}

// The lowercase names evaluate each argument once, as functions do, so that
// a cursor picked by a call or an index stepped in place works; the
// uppercase forms do not promise it.
TEST(BootLoader, LowercaseNamesEvaluateEachArgumentOnce) {
    const std::vector<unsigned short> table(std::begin(picked_table), std::end(picked_table));
    boot_cursor cursor;
    boot_block block;
    int cursors = 0;
    int blocks = 0;
    auto pick_cursor = [&]() {
        ++cursors;
        return &cursor;
    };
    auto pick_block = [&]() {
        ++blocks;
        return &block;
    };
    ASSERT_EQ(BOOT_START(pick_cursor(), picked_table), table.size());
    EXPECT_EQ(cursors, 1);

    unsigned short addresses[4] = {};
    unsigned short words[4] = {};
    std::size_t k = 0;
    std::size_t j = 0;
    while (boot_next(pick_cursor(), &addresses[k++], &words[j++]) != 0) {
    }
    EXPECT_EQ(cursors, 5);
    EXPECT_EQ(k, 4u);
    EXPECT_EQ(j, 4u);
    EXPECT_EQ(
        (Stores{{addresses[0], words[0]}, {addresses[1], words[1]}, {addresses[2], words[2]}}),
        (Stores{{0x0010, 1}, {0x0011, 2}, {0xFFFF, 3}}));

    cursors = 0;
    ASSERT_EQ(boot_start(pick_cursor(), table.data(), table.size()), table.size());
    Walk walked;
    while (boot_next_block(pick_cursor(), pick_block()) != 0) {
        take_block(block, walked);
    }
    EXPECT_EQ(cursors, 4);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(walked.runs, (Runs{{0x0010, 2}, {0xFFFF, 1}}));
}

// The checksum of the elements of table up to and including its block of
// 0 words, bit by bit over their bytes, most significant first.
unsigned reference_checksum(const std::vector<unsigned short>& table, std::size_t extent) {
    return reference_crc16(big_endian_bytes(
        std::vector<unsigned>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(extent))));
}

std::size_t check(TableView table, unsigned checksum) {
    return boot_check(table.words, table.length, checksum);
}

struct CheckCase {
    const char* name;
    std::vector<unsigned short> table; // exactly as long as the loader is told
    std::size_t extent;                // 0: not whole
};
const CheckCase kCheckCases[] = {
    {"worked example", {2, 0x0080, 0x1234, 0x5678, 1, 0x0082, 0xABCD, 0}, 8},
    {"empty table", {0}, 1},
    {"address wraps at 0xFFFF", {3, 0xFFFE, 1, 2, 3, 0}, 6},
    {"erased words", {2, 0xFFFF, 0xFFFF, 0x0000, 1, 0x0000, 0x0000, 0}, 8},
    {"elements after the end are not covered", {1, 0x0005, 7, 0, 9, 9}, 4},
    {"no elements", {}, 0},
    {"no block of 0 words", {1, 0x0005, 7}, 0},
    {"good block, then one cut short", {1, 0x0005, 7, 2, 0x0006, 8}, 0},
    {"count far beyond length", {0xFFFF, 0x0010, 1, 0}, 0},
};

// A whole table passes with its checksum, and is refused with one bit of
// any of its elements flipped; one whose structure is not whole is refused
// even with the checksum of its elements.
TEST(BootCheck, PassesAWholeTableAndRefusesAnyFlippedBit) {
    for (const CheckCase& c : kCheckCases) {
        const unsigned checksum = reference_checksum(c.table, c.extent ? c.extent : c.table.size());
        EXPECT_EQ(check(c.table, checksum), c.extent) << c.name;
        EXPECT_EQ(check(c.table, checksum ^ 0x0001u), 0u) << c.name;
        // Every bit of every element it covers: a count, an address, a word
        // and the block of 0 words among them.
        for (std::size_t k = 0; k < c.extent; ++k) {
            for (unsigned bit = 0; bit < 16; ++bit) {
                std::vector<unsigned short> flipped = c.table;
                flipped[k] = static_cast<unsigned short>(flipped[k] ^ (1u << bit));
                EXPECT_EQ(check(flipped, checksum), 0u)
                    << c.name << ": element " << k << ", bit " << bit;
            }
        }
    }
    // What lies after the block of 0 words is not checked.
    const std::vector<unsigned short> beyond = {1, 0x0005, 7, 0, 9, 9};
    EXPECT_EQ(check(beyond, reference_checksum(beyond, 6)), 0u);
}

// The value is the one the facts header holds, as dsphdr-info computes it
// and as the published definition gives it bit by bit, over every element
// value of a table of 64K words.
TEST(BootCheck, ChecksumIsTheFactsHeaders) {
    std::vector<unsigned short> table = {0xFFFF, 0x8000};
    for (unsigned k = 0; k < 0xFFFF; ++k) {
        table.push_back(static_cast<unsigned short>(k * 0x9E37u + 0x79B9u));
    }
    table.push_back(0);
    std::uint16_t tool = 0;
    for (unsigned short element : table) {
        tool = crc16_add_element(tool, element);
    }
    EXPECT_EQ(reference_checksum(table, table.size()), tool);
    EXPECT_EQ(check(table, tool), table.size());
    EXPECT_EQ(check(table, tool ^ 0x8000u), 0u);
}

// BOOT_CHECK takes the table's name once; boot_check evaluates each argument
// once, as a function does.
TEST(BootCheck, ByNameAndEachArgumentOnce) {
    const std::vector<unsigned short> table(std::begin(picked_table), std::end(picked_table));
    EXPECT_EQ(BOOT_CHECKSUM(picked_table), reference_checksum(table, table.size()));
    EXPECT_EQ(BOOT_CHECK(picked_table), table.size());
    int tables = 0;
    int lengths = 0;
    int checksums = 0;
    EXPECT_EQ(boot_check((++tables, BOOT_WORDS(picked_table)), (++lengths, table.size()),
                         (++checksums, BOOT_CHECKSUM(picked_table))),
              table.size());
    EXPECT_EQ(tables + lengths + checksums, 3);
}

#ifndef _WIN32
// A copy of a table that ends where a page the process cannot read begins,
// so that a read past its last element faults.
class GuardedTable {
  public:
    explicit GuardedTable(const std::vector<unsigned short>& table) : length_(table.size()) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = table.size() * sizeof table[0];
        const std::size_t readable = (bytes + page - 1) / page * page;
        size_ = readable + page;
        void* mapping =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::runtime_error("cannot map the guarded table");
        }
        mapping_ = static_cast<char*>(mapping);
        if (mprotect(mapping_ + readable, page, PROT_NONE) != 0) {
            munmap(mapping_, size_);
            throw std::runtime_error("cannot protect the page after the table");
        }
        words_ = reinterpret_cast<unsigned short*>(mapping_ + readable - bytes);
        std::copy(table.begin(), table.end(), words_);
    }
    ~GuardedTable() {
        munmap(mapping_, size_);
    }
    GuardedTable(const GuardedTable&) = delete;
    GuardedTable& operator=(const GuardedTable&) = delete;

    TableView view() const {
        return {words_, length_};
    }

  private:
    std::size_t length_;
    std::size_t size_;
    char* mapping_;
    unsigned short* words_;
};
#endif

// No call reads past the end of its table, whatever the table holds: each
// case's table ends where an unreadable page begins, and every way of
// walking it and the check take it there.
TEST(BootLoader, NeverReadsPastItsTable) {
#ifdef _WIN32
    GTEST_SKIP() << "the page after a table is made unreadable with mprotect, which only the POSIX "
                    "builds have; the sanitizer stage sees such reads on Linux";
#else
    for (const LoaderCase& c : kLoaderCases) {
        GuardedTable guarded(c.table);
        for (const Walk& walked : walk_every_way(guarded.view())) {
            EXPECT_EQ(walked.result, c.result) << c.name;
            EXPECT_EQ(walked.stores, c.stores) << c.name;
        }
    }
    for (const CheckCase& c : kCheckCases) {
        GuardedTable guarded(c.table);
        const unsigned checksum = reference_checksum(c.table, c.extent ? c.extent : c.table.size());
        EXPECT_EQ(check(guarded.view(), checksum), c.extent) << c.name;
    }
#endif
}

} // namespace
