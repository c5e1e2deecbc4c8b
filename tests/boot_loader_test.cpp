// The reference loader in examples/, walked over hand-made tables.
#include "boot_loader.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Stores = std::vector<std::pair<unsigned, unsigned>>;

struct Walk {
    std::size_t result; // of boot_start
    Stores stores;      // every (address, word) boot_next handed out
};

// Starts a cursor on table and takes every word it hands out; once done, it
// must stay done.
Walk walk(const std::vector<unsigned short>& table) {
    boot_cursor cursor;
    Walk walked;
    walked.result = boot_start(&cursor, table.data(), table.size());
    unsigned short address = 0;
    unsigned short word = 0;
    while (boot_next(&cursor, &address, &word) != 0) {
        walked.stores.emplace_back(address, word);
    }
    EXPECT_EQ(boot_next(&cursor, &address, &word), 0) << "handed out a word after the end";
    return walked;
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
        Walk walked = walk(c.table);
        EXPECT_EQ(walked.result, c.result) << c.name;
        EXPECT_EQ(walked.stores, c.stores) << c.name;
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
    Walk walked = walk(table);
    EXPECT_EQ(walked.result, table.size());
    EXPECT_EQ(walked.stores, expected);
}

} // namespace
