#include "convert.h"
#include "fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

// The first record of the example, line end included, and its block line.
const std::string kFirstRecord = data_record(0x0080, {0x12, 0x34, 0x56, 0x78}) + "\n";
const std::string kFirstBlock = "               2, 0x0080, 0x1234, 0x5678";
const std::string kClosing = ",\n               0 };\n\n";

std::vector<std::uint8_t> counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// An independent rendering of the block line for a data record.
std::string block_line(unsigned address, const std::vector<std::uint8_t>& bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "               %zu, 0x%04X", bytes.size() / 2, address);
    std::string line = text;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        std::snprintf(text, sizeof text, ", 0x%02X%02X", bytes[k], bytes[k + 1]);
        line += text;
    }
    return line;
}

struct StreamResult {
    std::string table;
    std::string failure; // empty on success
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string read_stream(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

// The streams are files in a scratch directory of their own: the temporary
// files of std::tmpfile clash between test programs that run side by side
// on Windows.
StreamResult convert_text(const std::string& image_text) {
    const fs::path dir = make_scratch_dir();
    write_file(dir / "image", image_text);
    StreamResult result;
    {
        File image(std::fopen((dir / "image").string().c_str(), "rb"), std::fclose);
        File header(std::fopen((dir / "header").string().c_str(), "w+b"), std::fclose);
        if (!image || !header) {
            throw std::runtime_error("cannot open the scratch files");
        }
        const char* failure = convert_records(image.get(), header.get());
        result = {read_stream(header.get()), failure != nullptr ? failure : ""};
    }
    fs::remove_all(dir);
    return result;
}

struct RecordsCase {
    const char* name;
    std::string image;
    std::string table;
    std::string failure;
};

void PrintTo(const RecordsCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvertRecords : public testing::TestWithParam<RecordsCase> {};

TEST_P(ConvertRecords, WritesTableOrRefusesImage) {
    StreamResult result = convert_text(GetParam().image);
    EXPECT_EQ(result.failure, GetParam().failure);
    EXPECT_EQ(result.table, GetParam().table);
}

const std::string kLongestData = data_record(0x1000, counting_bytes(255));

INSTANTIATE_TEST_SUITE_P(
    Records, ConvertRecords,
    testing::Values(
        RecordsCase{"WorkedExample", kExampleImage, kExampleTable, ""},
        RecordsCase{"CrLfLineEnds", with_crlf(kExampleImage), kExampleTable, ""},
        RecordsCase{"EndRecordWithoutLineEnd", kExampleImage.substr(0, kExampleImage.size() - 1),
                    kExampleTable, ""},
        RecordsCase{"LowerCaseCopiedAsItStands", ":0a00af001234abcd5678ef019a0bff\n:00000001ff\n",
                    "               5, 0x00af, 0x1234, 0xabcd, 0x5678, 0xef01, 0x9a0b" + kClosing,
                    ""},
        RecordsCase{"OddByteCountDropsLastByte",
                    data_record(0x0080, {0x12, 0x34, 0x56, 0x78, 0x9A}) + "\n" + kEndRecord,
                    "               2, 0x0080, 0x1234, 0x5678" + kClosing, ""},
        RecordsCase{"TwoBytesMakeOneWord", data_record(0x0010, {0xBE, 0xEF}) + "\n" + kEndRecord,
                    "               1, 0x0010, 0xBEEF" + kClosing, ""},
        RecordsCase{"CountStopsAtFirstNonHexDigit", ":3 00100012345F\n" + kEndRecord,
                    "               1, 0x0010, 0x1234" + kClosing, ""},
        RecordsCase{"LongestRecord", kLongestData + "\n" + kEndRecord,
                    block_line(0x1000, counting_bytes(255)) + kClosing, ""},
        RecordsCase{"LongestRecordCrLf", kLongestData + "\r\n" + kEndRecord + "\r\n",
                    block_line(0x1000, counting_bytes(255)) + kClosing, ""},
        RecordsCase{"EndOfTableFirst", kEndRecord + "\n" + kExampleImage, "               0 };\n\n",
                    ""},
        RecordsCase{"ExtendedAddressFirst", ":020000040001F9\n" + kExampleImage,
                    "               1, 0x0000", kInvalidType},
        RecordsCase{"ExtendedAddressAfterBlock", kFirstRecord + ":020000021000EC\n",
                    kFirstBlock + ",\n               1, 0x0000", kInvalidType},
        RecordsCase{"EmptyImage", "", "", kMissingEnd},
        RecordsCase{"ImageCutBeforeEnd", kFirstRecord, kFirstBlock, kMissingEnd},
        RecordsCase{"TruncatedRecord", ":04008000123456\n" + kEndRecord, "", kTruncated},
        RecordsCase{"TruncatedAfterBlock", kFirstRecord + ":FF008200ABCD\n", kFirstBlock,
                    kTruncated},
        RecordsCase{"CountNeedsCrOfLineEnd", ":02008200ABC\r\n" + kEndRecord, "", kTruncated},
        RecordsCase{"OverlongLine", kLongestData + "0\n" + kEndRecord, "", kOverlong},
        RecordsCase{"LineWithoutEndBeyondBuffer", ":02" + std::string(200000, '0'), "", kOverlong},
        RecordsCase{"NulInDataWord", std::string(":02008200AB\0D04\n", 16) + kEndRecord, "",
                    kInvalidHex},
        RecordsCase{"NonHexAddress", ":0200G200ABCD04\n" + kEndRecord, "", kInvalidHex},
        RecordsCase{"BlankInDataWord", ":0400800012 45678FF\n" + kEndRecord, "", kInvalidHex}),
    [](const testing::TestParamInfo<RecordsCase>& info) { return std::string(info.param.name); });

// Every way a line can end the table; whatever follows it is ignored.
TEST(ConvertRecords, AnyZeroWordCountEndsTable) {
    const std::string terminators[] = {kEndRecord + "\n",
                                       ":01000000FF\n",
                                       ":0100000001FE\n",
                                       "\n",
                                       "\r\n",
                                       ":G0008000\n",
                                       ":\n",
                                       "junk\n",
                                       std::string(1, '\0')};
    for (const std::string& terminator : terminators) {
        StreamResult result = convert_text(kFirstRecord + terminator + ":0200G2\n\x01garbage\n");
        EXPECT_EQ(result.failure, "") << terminator;
        EXPECT_EQ(result.table, kFirstBlock + kClosing) << terminator;
    }
}

// Every byte value in every lane of the data digits, which are checked eight
// at a time: only 0-9, A-F and a-f pass, and they are copied as they stand.
TEST(ConvertRecords, DataDigitsCheckedForEveryByteValue) {
    const std::vector<std::uint8_t> bytes = counting_bytes(16);
    const std::string record = data_record(0x0040, bytes);
    const std::string block = block_line(0x0040, bytes);
    // Where data digit k sits in the record and in the block line.
    const std::size_t record_at = 9;
    const std::size_t block_at = sizeof "               8, 0x0040" - 1;
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        if (c == '\n') {
            continue; // ends the line: a truncated record, tested above
        }
        const bool hex = std::isxdigit(value) != 0;
        for (std::size_t k : {0, 5, 7, 8, 13, 31}) {
            std::string image = record;
            image[record_at + k] = c;
            std::string table = block;
            table[block_at + k / 4 * 8 + 4 + k % 4] = c;
            StreamResult result = convert_text(image + "\n" + kEndRecord + "\n");
            EXPECT_EQ(result.failure, hex ? "" : kInvalidHex) << value << " at " << k;
            if (hex) {
                EXPECT_EQ(result.table, table + kClosing) << value << " at " << k;
            }
        }
    }
}

// Many records of every length, so that lines straddle the reader's buffer
// at every offset; mixed line ends.
TEST(ConvertRecords, LargeImageMatchesEveryRecord) {
    std::mt19937 random(2812);
    std::string image;
    std::string table;
    for (int i = 0; i < 6000; ++i) {
        std::vector<std::uint8_t> bytes(2 + random() % 254);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        unsigned address = random() & 0xFFFF;
        image += data_record(address, bytes) + (random() % 2 != 0 ? "\r\n" : "\n");
        table += (i == 0 ? "" : ",\n") + block_line(address, bytes);
    }
    ASSERT_GT(image.size(), 3u * 64 * 1024);
    StreamResult result = convert_text(image + kEndRecord + "\n");
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.table, table + kClosing);
}

// convert_pass on real files in a scratch directory.
class ConvertPass : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    // Runs the pass with standard output captured.
    int run_pass(PassKind kind, const std::string& base) {
        testing::internal::CaptureStdout();
        int result = convert_pass(kind, base.c_str());
        output_ = testing::internal::GetCapturedStdout();
        return result;
    }

    fs::path dir_;
    std::string output_;
};

TEST_F(ConvertPass, ProgramPassWritesWholeHeaderAndDeletesImage) {
    const std::string base = (dir_ / "app").u8string();
    write_file(utf8_path(base + ".i00"), kExampleImage);
    EXPECT_EQ(run_pass(PassKind::program, base), 0);
    EXPECT_EQ(output_, "");
    EXPECT_EQ(read_file(utf8_path(base + "_code.h")),
              expected_header(base + "_code.h", "app_program", kExampleTable));
    EXPECT_FALSE(fs::exists(utf8_path(base + ".i00")));
}

TEST_F(ConvertPass, DataPassUsesItsOwnNames) {
    const std::string base = (dir_ / "app").u8string();
    write_file(utf8_path(base + ".i10"), with_crlf(kExampleImage));
    write_file(utf8_path(base + ".i00"), "left alone\n");
    EXPECT_EQ(run_pass(PassKind::data, base), 0);
    EXPECT_EQ(read_file(utf8_path(base + "_data.h")),
              expected_header(base + "_data.h", "app_data", kExampleTable));
    EXPECT_FALSE(fs::exists(utf8_path(base + ".i10")));
    EXPECT_EQ(read_file(utf8_path(base + ".i00")), "left alone\n");
    EXPECT_FALSE(fs::exists(utf8_path(base + "_code.h")));
}

TEST_F(ConvertPass, ArrayIdentifierIsValidCFromFileNamePart) {
    const struct {
        const char* base;
        const char* array_name;
    } cases[] = {
        {"app", "app_program"},           {"sub/app", "app_program"},
        {"app.out", "app_out_program"},   {"2812", "_2812_program"},
        {"my app-1", "my_app_1_program"}, {"caf\xC3\xA9", "caf___program"},
#ifdef _WIN32
        {"sub\\app", "app_program"},      {"sub\\..\\sub/app", "app_program"},
#else
        {"back\\slash", "back_slash_program"},
#endif
    };
    fs::create_directory(dir_ / "sub");
    for (const auto& c : cases) {
        const std::string base = (dir_ / utf8_path(c.base)).u8string();
        write_file(utf8_path(base + ".i00"), kExampleImage);
        ASSERT_EQ(run_pass(PassKind::program, base), 0) << c.base;
        EXPECT_EQ(read_file(utf8_path(base + "_code.h")),
                  expected_header(base + "_code.h", c.array_name, kExampleTable))
            << c.base;
    }
}

TEST_F(ConvertPass, MissingImageFailsSilently) {
    const std::string base = (dir_ / "app").u8string();
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, "");
    EXPECT_FALSE(fs::exists(utf8_path(base + "_code.h")));
}

TEST_F(ConvertPass, HeaderThatCannotBeCreated) {
    const std::string base = (dir_ / "app").u8string();
    write_file(utf8_path(base + ".i00"), kExampleImage);
    fs::create_directory(utf8_path(base + "_code.h"));
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, "unable to open output file " + base + "_code.h\n");
    EXPECT_EQ(read_file(utf8_path(base + ".i00")), kExampleImage);
}

// A refused image keeps its intermediate file and leaves the header as far
// as it got, with exactly one message.
TEST_F(ConvertPass, RefusedImageIsKept) {
    const std::string base = (dir_ / "app").u8string();
    const std::string image = kFirstRecord;
    write_file(utf8_path(base + ".i00"), image);
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, kMissingEnd);
    EXPECT_EQ(read_file(utf8_path(base + ".i00")), image);
    EXPECT_EQ(read_file(utf8_path(base + "_code.h")),
              expected_header(base + "_code.h", "app_program", kFirstBlock));
}

TEST_F(ConvertPass, ImageThatIsDirectory) {
    const std::string base = (dir_ / "app").u8string();
    fs::create_directory(utf8_path(base + ".i00"));
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, kDirectoryImage);
    EXPECT_TRUE(fs::is_directory(utf8_path(base + ".i00")));
}

TEST_F(ConvertPass, WriteErrorOnFullDisk) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    const std::string base = (dir_ / "app").u8string();
    write_file(utf8_path(base + ".i00"), kExampleImage);
    fs::create_symlink("/dev/full", base + "_code.h");
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, "unable to write output file " + base + "_code.h\n");
    EXPECT_EQ(read_file(utf8_path(base + ".i00")), kExampleImage);
}

// The header name (base name plus "_code.h") must fit in 259 characters.
TEST_F(ConvertPass, BaseNameLengthLimit) {
    std::string base = dir_.string();
    while (base.size() < 252 - 60) {
        base += "/" + std::string(50, 'd');
        fs::create_directory(base);
    }
    base += "/" + std::string(252 - base.size() - 1, 'a');
    ASSERT_EQ(base.size(), 252u);
    write_file(utf8_path(base + ".i00"), kExampleImage);
    EXPECT_EQ(run_pass(PassKind::program, base), 0);
    EXPECT_EQ(output_, "");
    EXPECT_TRUE(fs::exists(utf8_path(base + "_code.h")));

    base += "a";
    write_file(utf8_path(base + ".i00"), kExampleImage);
    EXPECT_EQ(run_pass(PassKind::program, base), 1);
    EXPECT_EQ(output_, "input file name too long\n");
    EXPECT_FALSE(fs::exists(utf8_path(base + "_code.h")));
    EXPECT_TRUE(fs::exists(utf8_path(base + ".i00")));
}

} // namespace
