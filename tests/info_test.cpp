// SPDX-License-Identifier: MIT
// The checksums against their published definitions, and the shared header
// cases through the table reader.
#include "info.h"
#include "info_cases.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::uint16_t crc16_of(const std::vector<unsigned>& elements) {
    std::uint16_t crc = 0;
    for (unsigned element : elements) {
        crc = crc16_add_element(crc, static_cast<std::uint16_t>(element));
    }
    return crc;
}

std::uint32_t crc32_of(const std::vector<unsigned>& elements) {
    std::uint32_t crc = kCrc32Start;
    for (unsigned element : elements) {
        crc = crc32_add_element(crc, static_cast<std::uint16_t>(element));
    }
    return crc32_value(crc);
}

TEST(Checksums, ReferencesGiveThePublishedCheckValues) {
    EXPECT_EQ(reference_crc16(bytes_of("123456789")), 0x31C3);
    EXPECT_EQ(reference_crc32(bytes_of("123456789")), 0xCBF43926u);
}

// "12345678" as four elements, high byte first; the values are Python's
// binascii.crc_hqx(b"12345678", 0) and zlib.crc32(b"12345678").
TEST(Checksums, ElementsAreTakenHighByteFirst) {
    const std::vector<unsigned> elements = {0x3132, 0x3334, 0x3536, 0x3738};
    EXPECT_EQ(crc16_of(elements), 0x9015);
    EXPECT_EQ(crc32_of(elements), 0x9AE0DAAFu);
    EXPECT_EQ(crc16_of({}), 0);
    EXPECT_EQ(crc32_of({}), 0u);
}

TEST(Checksums, MatchTheBitwiseReferencesOnRandomTables) {
    std::mt19937 random(25);
    for (std::size_t length : {1u, 2u, 3u, 255u, 4096u}) {
        std::vector<unsigned> elements(length);
        for (unsigned& element : elements) {
            element = random() & 0xFFFF;
        }
        EXPECT_EQ(crc16_of(elements), reference_crc16(big_endian_bytes(elements))) << length;
        EXPECT_EQ(crc32_of(elements), reference_crc32(big_endian_bytes(elements))) << length;
    }
}

// Every bit of every element counts, the last element's as the first's.
TEST(Checksums, EverySingleBitFlipChangesTheTableChecksum) {
    std::vector<unsigned> elements(64);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        elements[k] = static_cast<unsigned>(k * 0x9E37u) & 0xFFFF;
    }
    const std::uint16_t good = crc16_of(elements);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        for (unsigned bit = 0; bit < 16; ++bit) {
            elements[k] ^= 1u << bit;
            EXPECT_NE(crc16_of(elements), good) << k << " " << bit;
            elements[k] ^= 1u << bit;
        }
    }
}

struct ReadBack {
    InfoFailure failure;
    unsigned long line;
    TableRefusal refusal;
    TableFacts facts;
    std::uint32_t identity; // the running CRC-32 after the table
};

// Reads text as a header of array, the pair's running CRC-32 being identity
// before it. The stream is a file in the test program's scratch directory,
// rewritten for each case.
ReadBack read_back(const std::string& text, const char* array,
                   std::uint32_t identity = kCrc32Start) {
    const fs::path& dir = program_scratch_dir();
    write_file(dir / "header", text);
    std::FILE* file = std::fopen((dir / "header").string().c_str(), "rb");
    if (file == nullptr) {
        throw std::runtime_error("cannot open the scratch file");
    }
    auto reader = std::make_unique<TableReader>();
    InfoFailure failure = start_table(*reader, file, array);
    TableBlock block{};
    while (failure == InfoFailure::none &&
           next_block(*reader, identity, block, failure) == BlockResult::block) {
    }
    std::fclose(file);
    return {failure, reader->line, reader->refusal, reader->facts, identity};
}

void expect_facts(const TableFacts& facts, const ModelFacts& expected) {
    EXPECT_EQ(facts.elements, expected.elements);
    EXPECT_EQ(facts.blocks, expected.blocks);
    EXPECT_EQ(facts.words, expected.words);
    EXPECT_EQ(facts.lowest, expected.lowest);
    EXPECT_EQ(facts.highest, expected.highest);
    EXPECT_EQ(facts.checksum, expected.checksum);
}

class ReadAccepted : public testing::TestWithParam<AcceptedHeader> {};

TEST_P(ReadAccepted, GivesTheFactsOfItsBlocks) {
    const AcceptedHeader& c = GetParam();
    ReadBack result = read_back(accepted_text(c, "app_code.h", "app_program"), "app_program");
    ASSERT_EQ(result.failure, InfoFailure::none) << "line " << result.line;
    expect_facts(result.facts, model_facts(c.blocks));
    // The identity goes on through the data table after this one.
    const std::vector<ModelBlock> data = {{0x8000, 1, 2}};
    ReadBack data_result =
        read_back(model_header("app_data.h", "app_data", data), "app_data", result.identity);
    ASSERT_EQ(data_result.failure, InfoFailure::none);
    EXPECT_EQ(crc32_value(data_result.identity), model_identity(c.blocks, data));
}

INSTANTIATE_TEST_SUITE_P(Headers, ReadAccepted, testing::ValuesIn(kAcceptedHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

class ReadRefused : public testing::TestWithParam<RefusedHeader> {};

std::string reason_of(const TableRefusal& refusal) {
    char reason[256];
    describe_refusal(refusal, reason, sizeof reason);
    return reason;
}

TEST_P(ReadRefused, StopsAtTheLineThatDepartsAndSaysWhy) {
    const RefusedHeader& c = GetParam();
    ReadBack result = read_back(c.text, "app_program");
    EXPECT_EQ(result.failure, InfoFailure::malformed_table);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.refusal.fault, c.fault);
    EXPECT_EQ(reason_of(result.refusal), c.reason);
}

INSTANTIATE_TEST_SUITE_P(Headers, ReadRefused, testing::ValuesIn(kRefusedHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// Every reason the reader gives has its refused header, but for a table too
// long to be written out here, which the test below makes by its count.
TEST(ReadTable, EveryReasonHasARefusedHeader) {
    for (int k = static_cast<int>(TableFault::none) + 1; k < static_cast<int>(TableFault::count);
         ++k) {
        const auto fault = static_cast<TableFault>(k);
        bool covered = fault == TableFault::too_many_elements;
        for (const RefusedHeader& c : kRefusedHeaders) {
            covered = covered || c.fault == fault;
        }
        EXPECT_TRUE(covered) << "no refused header gives reason " << k;
    }
}

// A table whose element count would pass the 32 bits of the facts header is
// refused at the block that takes it there; the first block of the example,
// 4 elements, still fits where it reaches the limit.
TEST(ReadTable, TooManyElementsAreRefused) {
    const fs::path dir = make_scratch_dir();
    write_file(dir / "header", kExampleHeader);
    for (std::uint64_t elements :
         {kMaxTableElements - 4, kMaxTableElements - 3, kMaxTableElements}) {
        std::FILE* file = std::fopen((dir / "header").string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        auto reader = std::make_unique<TableReader>();
        ASSERT_EQ(start_table(*reader, file, "app_program"), InfoFailure::none);
        reader->facts.elements = elements;
        TableBlock block{};
        InfoFailure failure = InfoFailure::none;
        std::uint32_t identity = kCrc32Start;
        BlockResult result = next_block(*reader, identity, block, failure);
        std::fclose(file);
        if (elements == kMaxTableElements - 4) {
            EXPECT_EQ(result, BlockResult::block);
            continue;
        }
        EXPECT_EQ(result, BlockResult::failed) << elements;
        EXPECT_EQ(failure, InfoFailure::malformed_table);
        EXPECT_EQ(reader->line, 19u);
        EXPECT_EQ(reason_of(reader->refusal), "more than 4294967295 elements");
    }
    fs::remove_all(dir);
}

// A whole table is made only by a whole file: every cut of the example
// short of its end is refused, for the file's early end.
TEST(ReadTable, EveryCutIsRefused) {
    const std::string text = accepted_text(kAcceptedHeaders[1], "app_code.h", "app_program");
    for (std::size_t length = 0; length < text.size(); ++length) {
        ReadBack result = read_back(text.substr(0, length), "app_program");
        EXPECT_EQ(result.failure, InfoFailure::malformed_table) << length;
        EXPECT_EQ(result.refusal.fault, TableFault::ends_early) << length;
    }
}

// A header longer than the read buffer is read whole wherever a refill
// falls: lengthening the directory in the banner's file name, which the
// reader passes over, sweeps every place of a block line, its last word and
// the comma after it included, over each point where the buffer is refilled.
TEST(ReadTable, RefillAnywhereInABlockLine) {
    std::vector<ModelBlock> blocks;
    for (unsigned k = 0; k < 2 * kReadBufferSize / (8 * 127); ++k) {
        blocks.push_back(counting_block(0x0100 * k, 127));
    }
    const ModelFacts expected = model_facts(blocks);
    const std::size_t line_length = model_table({blocks[0]}).find('\n') + 1;
    for (std::size_t padding = 0; padding < line_length; ++padding) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        const std::string file_name = std::string(padding + 1, 'd') + "/app_code.h";
        ReadBack result = read_back(model_header(file_name, "app_program", blocks), "app_program");
        ASSERT_EQ(result.failure, InfoFailure::none) << "line " << result.line;
        expect_facts(result.facts, expected);
    }
}

#ifndef _WIN32
// On Linux a directory opens as a stream that fails every read.
TEST(ReadTable, ReadErrorIsNoMalformedTable) {
    std::FILE* directory = std::fopen(fs::temp_directory_path().string().c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    auto reader = std::make_unique<TableReader>();
    EXPECT_EQ(start_table(*reader, directory, "app_program"), InfoFailure::input_not_read);
    std::fclose(directory);
}
#endif

// Each block names the blocks it writes over, the last one to write each of
// its addresses, once each.
TEST(AddressOwners, NameTheLastEarlierWriter) {
    auto owners = std::make_unique<AddressOwners>();
    std::uint32_t earlier[127];
    const TableBlock blocks[] = {{4, 0x0010}, {4, 0x0020}, {127, 0x000C}, {2, 0xFFFF}, {1, 0x0000}};
    EXPECT_EQ(take_addresses(*owners, blocks[0], 1, earlier), 0u);
    EXPECT_EQ(take_addresses(*owners, blocks[1], 2, earlier), 0u);
    ASSERT_EQ(take_addresses(*owners, blocks[2], 3, earlier), 2u);
    EXPECT_EQ(earlier[0], 1u);
    EXPECT_EQ(earlier[1], 2u);
    // The wrapped block's second word lands at 0x0000, which block 5 writes.
    EXPECT_EQ(take_addresses(*owners, blocks[3], 4, earlier), 0u);
    ASSERT_EQ(take_addresses(*owners, blocks[4], 5, earlier), 1u);
    EXPECT_EQ(earlier[0], 4u);
}

TEST(InfoNames, ComposedFromTheBaseName) {
    InfoNames names;
    ASSERT_EQ(compose_info_names("build/1st-app", names), InfoFailure::none);
    EXPECT_STREQ(names.info_header, "build/1st-app_info.h");
    EXPECT_STREQ(names.identifier, "_1st_app");
    EXPECT_STREQ(pass_names(names.run, PassKind::program).header, "build/1st-app_code.h");
    EXPECT_STREQ(pass_names(names.run, PassKind::data).array, "_1st_app_data");
    // The name of the facts header's temporary file is the longest: a dot
    // and six characters after "_info.h". It must fit as a whole, its
    // directory part included, and in its file-name part, which a directory
    // takes up to kLongestFileNamePart bytes long. Each base name here is
    // the longest of its kind.
    const std::string longest_part(kLongestFileNamePart - 14, 'a');
    for (const std::string& longest :
         {std::string(100, 'd') + "/" + std::string(kFileNameSize - 116, 'a'), longest_part,
          "d/" + longest_part}) {
        EXPECT_EQ(compose_info_names(longest.c_str(), names), InfoFailure::none) << longest;
        EXPECT_EQ(compose_info_names((longest + "a").c_str(), names), InfoFailure::name_too_long)
            << longest;
    }
}

} // namespace
