// Malformed images through the built dsphdr, in either pass: each gives its
// one message and exit status, keeps its image and leaves its header
// incomplete, while the other pass still converts its image.
#include "fixtures.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::string kFirstRecord = data_record(0x0080, {0x12, 0x34, 0x56, 0x78}) + "\n";
const std::string kFirstBlock = "               2, 0x0080, 0x1234, 0x5678";
const std::string kLongestData = data_record(0x1000, std::vector<std::uint8_t>(255, 0xA5));

struct BadImage {
    const char* name;
    std::optional<std::string> image; // none: a directory stands in its place
    const char* message;
    int status;
    std::string table; // the header's table when the image is accepted
};

const BadImage kBadImages[] = {
    {"record cut in its data", kFirstRecord + ":0400820012\n" + kEndRecord, kTruncated, 1, ""},
    {"record cut after its count", ":02\n" + kEndRecord, kTruncated, 1, ""},
    {"image cut inside a record", kFirstRecord + ":04008200AB", kTruncated, 1, ""},
    {"stray byte in an address", ":0200?200ABCD04\n" + kEndRecord, kInvalidHex, 1, ""},
    {"stray byte in the data",
     kFirstRecord +
         ":02008200AB\x7F"
         "D04\n" +
         kEndRecord,
     kInvalidHex, 1, ""},
    {"stray record type", ":020082FFABCD04\n" + kEndRecord, kInvalidType, 1, ""},
    {"NUL byte in an address",
     std::string(":0200\0"
                 "200ABCD04\n",
                 16) +
         kEndRecord,
     kInvalidHex, 1, ""},
    {"NUL bytes in the data",
     kFirstRecord +
         std::string(":02008200\0\0\0\0"
                     "04\n",
                     16) +
         kEndRecord,
     kInvalidHex, 1, ""},
    {"line one character too long", kLongestData + "0\n" + kEndRecord, kOverlong, 1, ""},
    {"megabyte without a line end", ":02" + std::string(1 << 20, '0'), kOverlong, 1, ""},
    {"empty image", "", kMissingEnd, 1, ""},
    {"no end record", kFirstRecord, kMissingEnd, 1, ""},
    {"no end record, no final line end", kFirstRecord.substr(0, kFirstRecord.size() - 1),
     kMissingEnd, 1, ""},
    {"image that is a directory", std::nullopt, kDirectoryImage, 1, ""},
    // A line of only a line end ends the table like the end record, and the
    // end record needs no line end of its own.
    {"line of only LF first", "\n" + kExampleImage, "", 0, "               0 };\n\n"},
    {"line of only CR LF after a record", kFirstRecord + "\r\n" + kExampleImage, "", 0,
     kFirstBlock + ",\n               0 };\n\n"},
    {"end record without final line end", kExampleImage.substr(0, kExampleImage.size() - 1), "", 0,
     kExampleTable},
};

struct Pass {
    const char* image_suffix;
    const char* header_suffix;
    const char* array_suffix;
};

const Pass kProgramPass = {".i00", "_code.h", "_program"};
const Pass kDataPass = {".i10", "_data.h", "_data"};

class BadInput : public StandinTest {
  protected:
    // The stand-in succeeds without writing an image: the test writes both,
    // byte for byte, directories included.
    void SetUp() override {
        StandinTest::SetUp();
        set_variable("ROMGEN_STANDIN_EXIT", "0");
        write_file(base_ + ".out", "");
    }

    // Runs dsphdr with the bad image in the bad pass and the worked example
    // in the other.
    RunResult run_with(const BadImage& c, const Pass& bad, const Pass& good) {
        for (const Pass* pass : {&bad, &good}) {
            fs::remove_all(base_ + pass->image_suffix);
            fs::remove_all(base_ + pass->header_suffix);
        }
        if (c.image) {
            write_file(base_ + bad.image_suffix, *c.image);
        } else {
            fs::create_directory(base_ + bad.image_suffix);
        }
        write_file(base_ + good.image_suffix, kExampleImage);
        return run_captured({DSPHDR_PATH, base_});
    }

    std::string header_name(const Pass& pass) const {
        return base_ + pass.header_suffix;
    }

    const std::string base_ = "app";
};

TEST_F(BadInput, OneMessageAndStatusImageKept) {
    for (const BadImage& c : kBadImages) {
        for (const Pass* bad : {&kProgramPass, &kDataPass}) {
            const Pass& good = bad == &kProgramPass ? kDataPass : kProgramPass;
            const std::string where = std::string(c.name) + " in " + bad->image_suffix;
            RunResult result = run_with(c, *bad, good);
            EXPECT_EQ(result.status, c.status) << where;
            EXPECT_EQ(result.output, with_text_line_ends(c.message)) << where;
            const std::string image_name = base_ + bad->image_suffix;
            if (c.status == 0) {
                EXPECT_FALSE(fs::exists(image_name)) << where;
                EXPECT_EQ(read_file(header_name(*bad)),
                          expected_header(header_name(*bad), std::string("app") + bad->array_suffix,
                                          c.table))
                    << where;
            } else {
                if (c.image) {
                    EXPECT_EQ(read_file(image_name), *c.image) << where;
                } else {
                    EXPECT_TRUE(fs::is_directory(image_name)) << where;
                }
                // An incomplete table will not compile by accident; an image
                // that cannot be opened, the one silent failure, leaves none.
                if (*c.message == '\0') {
                    EXPECT_FALSE(fs::exists(header_name(*bad))) << where;
                } else {
                    EXPECT_EQ(read_file(header_name(*bad)).find("};"), std::string::npos) << where;
                }
            }
            EXPECT_EQ(read_file(header_name(good)),
                      expected_header(header_name(good), std::string("app") + good.array_suffix,
                                      kExampleTable))
                << where;
            EXPECT_FALSE(fs::exists(base_ + good.image_suffix)) << where;
        }
    }
}

} // namespace
