// SPDX-License-Identifier: MIT
// The reference loader in examples/, walked over hand-made tables.
#include "boot_loader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

// A table as a bootloader has it, for BOOT_START, which takes its name.
BOOT_TABLE(picked_table);
const unsigned short picked_table[] = {2, 0x0010, 1, 2, 1, 0xFFFF, 3, 0};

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

struct Walk {
    std::size_t result; // of boot_start
    Stores stores;      // every (address, word) handed out, in order
    Runs runs;          // every block boot_next_block handed out
};

// Starts a cursor on table and takes every word boot_next, or with fast
// BOOT_NEXT, hands out; once done, it must stay done.
Walk walk_words(const std::vector<unsigned short>& table, bool fast) {
    boot_cursor cursor;
    Walk walked;
    walked.result = boot_start(&cursor, table.data(), table.size());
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
Walk walk_blocks(const std::vector<unsigned short>& table, bool fast) {
    boot_cursor cursor;
    Walk walked;
    walked.result = boot_start(&cursor, table.data(), table.size());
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
std::vector<Walk> walk_every_way(const std::vector<unsigned short>& table) {
    return {walk_words(table, false), walk_words(table, true), walk_blocks(table, false),
            walk_blocks(table, true)};
}

struct LoaderCase {
    const char* name;
    std::vector<unsigned short> table; // exactly as long as the loader is told
    std::size_t result;
    Stores stores;
};

TEST(BootLoader, WalksTablesAndRefusesTruncatedOnes) {
    const LoaderCase cases[] = {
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
    for (const LoaderCase& c : cases) {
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

} // namespace
