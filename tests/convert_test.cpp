// SPDX-License-Identifier: MIT
#include "convert.h"
#include "image_cases.h"
#include "platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The message line users see for failure, from the one table of texts.
std::string message_line(Failure failure, const std::string& file_name = "") {
    FailureText message = failure_text(failure);
    if (message.text == nullptr) {
        return "";
    }
    return std::string(message.text) + (message.names_file ? " " + file_name : "") + "\n";
}

RunNames names_for(const std::string& base_name) {
    RunNames names;
    if (compose_names(base_name.c_str(), names) != Failure::none) {
        throw std::runtime_error("cannot compose the names of " + base_name);
    }
    return names;
}

struct StreamResult {
    std::string header;
    std::string message; // empty on success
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

// Writes the program header of base name "app" for image. The header is a
// file in the test program's scratch directory, rewritten for each case:
// the temporary files of std::tmpfile clash between test programs that run
// side by side on Windows.
StreamResult convert_stream(std::FILE* image) {
    const fs::path& dir = program_scratch_dir();
    StreamResult result;
    {
        File header(std::fopen((dir / "header").string().c_str(), "w+b"), std::fclose);
        if (image == nullptr || !header) {
            throw std::runtime_error("cannot open the scratch files");
        }
        TableCounts counts{};
        Failure failure = write_header(image, header.get(),
                                       pass_names(names_for("app"), PassKind::program), counts);
        result = {read_stream(header.get()), message_line(failure)};
    }
    return result;
}

// convert_stream for image_text, read from a file.
StreamResult convert_text(const std::string& image_text) {
    const fs::path& dir = program_scratch_dir();
    write_file(dir / "image", image_text);
    StreamResult result;
    {
        File image(std::fopen((dir / "image").string().c_str(), "rb"), std::fclose);
        result = convert_stream(image.get());
    }
    return result;
}

// The header that convert_text writes for table.
std::string app_header(const std::string& table) {
    return header_text("app_code.h", "app_program", table);
}

class ConvertRecords : public testing::TestWithParam<ImageCase> {};

TEST_P(ConvertRecords, WritesTableOrRefusesImage) {
    StreamResult result = convert_text(GetParam().image);
    EXPECT_EQ(result.message, GetParam().message);
    EXPECT_EQ(result.header, app_header(GetParam().table));
}

INSTANTIATE_TEST_SUITE_P(Accepted, ConvertRecords, testing::ValuesIn(kAcceptedImages),
                         [](const auto& info) { return image_case_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Refused, ConvertRecords, testing::ValuesIn(kRefusedImages),
                         [](const auto& info) { return image_case_name(info.param); });

#ifndef _WIN32
// A read error ends the image as its end would, before an end record was
// seen, and the pass says so; on Linux a directory opens as a stream that
// fails every read.
TEST(ConvertRecords, ReadErrorEndsThePassWithoutEndRecord) {
    const fs::path dir = make_scratch_dir();
    {
        File image(std::fopen(dir.string().c_str(), "rb"), std::fclose);
        StreamResult result = convert_stream(image.get());
        EXPECT_EQ(result.message, "missing end record in the Intel hex file\n");
        EXPECT_EQ(result.header, app_header(""));
    }
    fs::remove_all(dir);
}
#endif

#ifdef __GLIBC__
// A stream that gives text and then fails every read, as a disk that fails
// in the middle of an image does; glibc's fopencookie makes one.
struct FailingAfterText {
    std::string text;
    std::size_t at;
};

ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
    FailingAfterText& stream = *static_cast<FailingAfterText*>(cookie);
    if (stream.at == stream.text.size()) {
        errno = EIO;
        return -1;
    }
    std::size_t given = std::min(size, stream.text.size() - stream.at);
    std::memcpy(buffer, stream.text.data() + stream.at, given);
    stream.at += given;
    return static_cast<ssize_t>(given);
}

// A read error after whole records keeps their blocks and ends the image
// there, before an end record; the record it cut off is not taken for the
// image's last line.
TEST(ConvertRecords, ReadErrorAfterWholeRecordsEndsThePassWithoutEndRecord) {
    FailingAfterText cookie{kFirstRecord + kSecondRecord + "\n:0400", 0};
    File image(fopencookie(&cookie, "rb", {read_then_fail, nullptr, nullptr, nullptr}),
               std::fclose);
    StreamResult result = convert_stream(image.get());
    EXPECT_EQ(result.message, kMissingEnd);
    EXPECT_EQ(result.header, app_header(kFirstBlock + ",\n               1, 0x0082, 0xABCD"));
}
#endif

// Every record with a count of 0 ends the table, whatever its type; whatever
// follows its line is ignored.
TEST(ConvertRecords, AnyCountOfZeroEndsTable) {
    const std::string terminators[] = {kEndRecord + "\n", ":00000001ff\r\n", ":0000000000\n",
                                       ":00FFFF0200\n", ":0012340AB0\r\n"};
    for (const std::string& terminator : terminators) {
        StreamResult result = convert_text(kFirstRecord + terminator + ":0200G2\n\x01garbage\n");
        EXPECT_EQ(result.message, "") << terminator;
        EXPECT_EQ(result.header, app_header(kFirstBlock + kClosing)) << terminator;
    }
}

// A line that is not a record, in the place of the end record, is refused
// and leaves the table open, so that the header does not compile.
TEST(ConvertRecords, LineThatIsNotARecordNeverEndsTable) {
    const struct {
        std::string line;
        const char* message;
    } lines[] = {{"\n", kInvalidMark},
                 {"\r\n", kInvalidMark},
                 {"junk\n", kInvalidMark},
                 {std::string(1, '\0') + "\n", kInvalidMark},
                 {" " + kEndRecord + "\n", kInvalidMark},
                 {":\n", kInvalidHex},
                 {":0\n", kInvalidHex},
                 {":G0008000\n", kInvalidHex},
                 {":0 000001FF\n", kInvalidHex}};
    for (const auto& line : lines) {
        StreamResult result = convert_text(kFirstRecord + line.line + kEndRecord + "\n");
        EXPECT_EQ(result.message, line.message) << line.line;
        EXPECT_EQ(result.header, app_header(kFirstBlock)) << line.line;
    }
}

// Every byte value in every lane of the data digits, which are checked and
// summed eight at a time as one word: every position of the first word,
// whichever the byte order, and some of later words. Only 0-9, A-F and a-f
// pass, with the checksum made right for them, and they are copied as they
// stand.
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
        for (std::size_t k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 31}) {
            std::string image = record;
            image[record_at + k] = c;
            if (hex) {
                image = with_right_checksum(image);
            }
            std::string table = block;
            table[block_at + k / 4 * 8 + 4 + k % 4] = c;
            StreamResult result = convert_text(image + "\n" + kEndRecord + "\n");
            EXPECT_EQ(result.message, hex ? "" : kInvalidHex) << value << " at " << k;
            if (hex) {
                EXPECT_EQ(result.header, app_header(table + kClosing)) << value << " at " << k;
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
        std::vector<std::uint8_t> bytes(2 + 2 * (random() % 127));
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        unsigned address = random() & 0xFFFF;
        image += data_record(address, bytes) + (random() % 2 != 0 ? "\r\n" : "\n");
        table += (i == 0 ? "" : ",\n") + block_line(address, bytes);
    }
    ASSERT_GT(image.size(), 3u * 64 * 1024);
    StreamResult result = convert_text(image + kEndRecord + "\n");
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.header, app_header(table + kClosing));
}

// The table's values, the case of its hex digits aside.
std::string lower_case(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Any one character of a valid image replaced, or left out, gives a refusal
// or a table of the same values: never other values with success. The
// checksum sees every change of a digit's value; the length check sees a
// change of the count, and a line end changed or lost. The replacements are
// every hex digit in either case and one of each other kind of character.
TEST(ConvertRecords, OneCharacterChangeNeverConvertsToOtherValues) {
    const std::string image_text = kFirstRecord + with_crlf(kSecondRecord + "\n") +
                                   data_record(0xFFFE, {0x9A, 0xBC}) + "\n" + kEndRecord + "\n";
    const std::string expected = lower_case(convert_text(image_text).header);
    ASSERT_EQ(convert_text(image_text).message, "");
    const std::string kReplacements("0123456789ABCDEFabcdef:\r\n GgX\x7F\xFF\0", 32);
    std::size_t refused = 0;
    std::size_t same = 0;
    for (std::size_t at = 0; at < image_text.size(); ++at) {
        std::vector<std::string> changed = {image_text.substr(0, at) + image_text.substr(at + 1)};
        for (char c : kReplacements) {
            if (c != image_text[at]) {
                changed.push_back(image_text);
                changed.back()[at] = c;
            }
        }
        for (const std::string& text : changed) {
            StreamResult result = convert_text(text);
            if (result.message.empty()) {
                EXPECT_EQ(lower_case(result.header), expected) << "at " << at << ": " << text;
                ++same;
            } else {
                ++refused;
            }
        }
    }
    // Most changes are refused; the rest change a digit's case, or leave
    // out a CR of a CR LF, or the last line end.
    EXPECT_GT(refused, 10 * same);
}

// Every name of a run, composed from the base name; only the array
// identifier is changed, to valid C from the file name part.
TEST(ComposeNames, EveryNameOfRun) {
    const struct {
        const char* base;
        const char* utility_input;
        const char* identifier;
    } cases[] = {
        {"app", "app.out", "app"},
        {"sub/app", "sub/app.out", "app"},
        {"app.out", "app.out.out", "app_out"},
        // Either end of the digits, and a digit after the directory part.
        {"0app", "0app.out", "_0app"},
        {"9", "9.out", "_9"},
        {"sub/2812", "sub/2812.out", "_2812"},
        {"my app-1", "my app-1.out", "my_app_1"},
        {"-x", "./-x.out", "_x"},
        {"caf\xC3\xA9", "caf\xC3\xA9.out", "caf__"},
#ifdef _WIN32
        {"sub\\app", "sub\\app.out", "app"},
        {"sub\\..\\sub/app", "sub\\..\\sub/app.out", "app"},
        {"C:app", "C:app.out", "app"},
        // Only a drive's colon, right after its letter, ends the directory part.
        {"app:x", "app:x.out", "app_x"},
        {"sub\\C:app", "sub\\C:app.out", "C_app"},
        {"1:app", "1:app.out", "_1_app"},
#else
        {"back\\slash", "back\\slash.out", "back_slash"},
        {"C:app", "C:app.out", "C_app"},
#endif
    };
    // The run's passes, in its order, are the ones users know.
    ASSERT_EQ(std::size(kPasses), std::size(kPassSamples));
    for (const auto& c : cases) {
        RunNames names = names_for(c.base);
        const std::string base = c.base;
        EXPECT_EQ(names.utility_input, std::string(c.utility_input)) << c.base;
        for (std::size_t k = 0; k < kPassCount; ++k) {
            const PassSample& pass = kPassSamples[k];
            ASSERT_EQ(kPasses[k].kind, pass.kind) << pass.name;
            const PassNames& composed = names.passes[k];
            EXPECT_EQ(composed.image, base + pass.image_suffix) << c.base;
            EXPECT_EQ(composed.header, base + pass.header_suffix) << c.base;
            EXPECT_EQ(composed.array, c.identifier + std::string(pass.array_suffix)) << c.base;
        }
    }
}

// The header name (base name plus "_code.h") must fit in 259 characters;
// "./" before a leading '-' still fits.
TEST(ComposeNames, BaseNameLengthLimit) {
    RunNames names;
    for (const std::string& base : {std::string(252, 'a'), "-" + std::string(251, 'a')}) {
        EXPECT_EQ(compose_names(base.c_str(), names), Failure::none) << base.size();
        EXPECT_EQ(pass_names(names, PassKind::program).header, base + "_code.h");
    }
    for (std::size_t length : {253, 259, 260, 4000}) {
        EXPECT_EQ(compose_names(std::string(length, 'a').c_str(), names), Failure::name_too_long)
            << length;
    }
    EXPECT_EQ(message_line(Failure::name_too_long), kNameTooLong);
}

// Control characters are shown as C escapes, so that a name stays on one
// line; every other byte stands as it is.
TEST(MakePrintable, EscapesEveryControlCharacter) {
    for (int value = 1; value < 256; ++value) {
        const std::string name = std::string("a") + static_cast<char>(value) + "b";
        char out[kPrintableNameSize];
        make_printable(name.c_str(), out, sizeof out);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(value));
        std::string inner = value == '\t'                   ? "\\t"
                            : value == '\n'                 ? "\\n"
                            : value == '\r'                 ? "\\r"
                            : value < 0x20 || value == 0x7F ? hex
                                                            : name.substr(1, 1);
        EXPECT_EQ(out, "a" + inner + "b") << value;
    }
    // A name of nothing but control characters fits at its longest, and a
    // buffer too small cuts it short between escapes.
    char out[kPrintableNameSize];
    make_printable(std::string(kFileNameSize - 1, '\x01').c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 4 * (kFileNameSize - 1));
    make_printable("ab\ncd", out, 5);
    EXPECT_EQ(std::string(out), "ab\\n");
    make_printable("ab\ncd", out, 4);
    EXPECT_EQ(std::string(out), "ab");
}

// write_banner on its own writes the banner that opens a header, its file's
// name escaped and whole at its longest.
TEST(WriteBanner, OpensHeaderWithNameEscaped) {
    const fs::path dir = make_scratch_dir();
    const std::string longest(kFileNameSize - 1, '\x01');
    std::string escaped_longest;
    for (std::size_t i = 0; i < longest.size(); ++i) {
        escaped_longest += "\\x01";
    }
    const std::pair<std::string, std::string> names[] = {{"app_code.h", "app_code.h"},
                                                         {"a\tb\nc_code.h", "a\\tb\\nc_code.h"},
                                                         {longest, escaped_longest}};
    for (const auto& [name, shown] : names) {
        {
            File header(std::fopen((dir / "header").string().c_str(), "wb"), std::fclose);
            ASSERT_TRUE(header) << "cannot open the scratch file";
            write_banner(header.get(), name.c_str());
        }
        EXPECT_EQ(read_file(dir / "header"), expected_banner(shown)) << shown;
    }
    fs::remove_all(dir);
}

// convert_pass on real files in a scratch directory.
class ConvertPass : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        names_ = names_for((dir_ / "app").u8string());
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    Failure pass(PassKind kind) {
        return convert_pass(kind, names_, facts_);
    }
    const PassNames& program_names() const {
        return pass_names(names_, PassKind::program);
    }
    const PassNames& data_names() const {
        return pass_names(names_, PassKind::data);
    }

    fs::path dir_;
    RunNames names_;
    PassFacts facts_{};
};

TEST_F(ConvertPass, ProgramPassWritesWholeHeaderAndDeletesImage) {
    write_file(utf8_path(program_names().image), kExampleImage);
    EXPECT_EQ(pass(PassKind::program), Failure::none);
    EXPECT_EQ(read_file(utf8_path(program_names().header)),
              expected_header(program_names().header, "app_program", kExampleTable));
    EXPECT_FALSE(fs::exists(utf8_path(program_names().image)));
}

TEST_F(ConvertPass, DataPassUsesItsOwnNames) {
    write_file(utf8_path(data_names().image), with_crlf(kExampleImage));
    write_file(utf8_path(program_names().image), "left alone\n");
    EXPECT_EQ(pass(PassKind::data), Failure::none);
    EXPECT_EQ(read_file(utf8_path(data_names().header)),
              expected_header(data_names().header, "app_data", kExampleTable));
    EXPECT_FALSE(fs::exists(utf8_path(data_names().image)));
    EXPECT_EQ(read_file(utf8_path(program_names().image)), "left alone\n");
    EXPECT_FALSE(fs::exists(utf8_path(program_names().header)));
}

TEST_F(ConvertPass, MissingImageFailsSilently) {
    EXPECT_EQ(pass(PassKind::program), Failure::missing_image);
    EXPECT_EQ(message_line(Failure::missing_image), "");
    EXPECT_FALSE(fs::exists(utf8_path(program_names().header)));
}

// romgen writes regular files, and the old images go before it runs; what
// is not a regular file is never opened as an image, a FIFO does not make
// the open wait, and the pass counts it as missing and leaves it.
TEST_F(ConvertPass, ImageThatIsNoRegularFileIsNotOpened) {
    const fs::path image = utf8_path(program_names().image);
    std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"directory", [&image] { fs::create_directory(image); }}};
#ifndef _WIN32
    kinds.push_back({"FIFO", [&image] { ASSERT_EQ(mkfifo(image.c_str(), 0600), 0); }});
    kinds.push_back({"link to a device", [&image] { fs::create_symlink("/dev/zero", image); }});
#endif
    for (const auto& [name, put] : kinds) {
        put();
        std::FILE* opened = open_regular_file(program_names().image);
        EXPECT_EQ(opened, nullptr) << name;
        if (opened != nullptr) {
            std::fclose(opened);
        }
        EXPECT_EQ(pass(PassKind::program), Failure::missing_image) << name;
        EXPECT_FALSE(fs::exists(utf8_path(program_names().header))) << name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(image))) << name;
        fs::remove(image);
    }
}

// An image of more than 2 GiB is read and refused for what it holds; with
// 32-bit file offsets it would not open, and pass for a missing image. Only
// its first record and the start of the next are written: the rest is a
// hole of zeros in a sparse file, which makes that record overlong. The
// image is the one file of the suite beyond the bound on file sizes.
TEST_F(ConvertPass, ImageOverTwoGibibytesRefusedByItsContent) {
    const fs::path image = utf8_path(program_names().image);
    write_file(image, kFirstRecord + ":02");
    const std::uintmax_t size = (std::uintmax_t{1} << 31) + 1;
    {
        FileSizeLimitRaised raised;
        fs::resize_file(image, size);
    }
    EXPECT_EQ(pass(PassKind::program), Failure::overlong_record);
    EXPECT_EQ(read_file(utf8_path(program_names().header)),
              expected_header(program_names().header, "app_program", kFirstBlock));
    EXPECT_EQ(fs::file_size(image), size);
}

// A header that is a symbolic link is followed: the file it names is
// written, created while the link dangles and rewritten once it exists, and
// the link stays.
TEST_F(ConvertPass, HeaderThatIsLinkWritesFileItNames) {
    const fs::path header = utf8_path(program_names().header);
    const fs::path named = dir_ / "named.h";
    std::error_code no_links;
    fs::create_symlink(named, header, no_links);
    if (no_links) {
        GTEST_SKIP() << "no symbolic links here: " << no_links.message();
    }
    for (const char* before : {"", "old header\n"}) {
        if (*before != '\0') {
            write_file(named, before);
        }
        write_file(utf8_path(program_names().image), kExampleImage);
        EXPECT_EQ(pass(PassKind::program), Failure::none) << before;
        EXPECT_TRUE(fs::is_symlink(header)) << before;
        EXPECT_EQ(read_file(named),
                  expected_header(program_names().header, "app_program", kExampleTable))
            << before;
    }
}

TEST_F(ConvertPass, WriteErrorOnFullDisk) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    ASSERT_TRUE(fs::exists("/dev/full"));
    write_file(program_names().image, kExampleImage);
    fs::create_symlink("/dev/full", program_names().header);
    EXPECT_EQ(pass(PassKind::program), Failure::header_not_written);
    EXPECT_EQ(message_line(Failure::header_not_written, "x_code.h"),
              kHeaderNotWritten + std::string("x_code.h\n"));
    EXPECT_EQ(read_file(program_names().image), kExampleImage);
}

} // namespace
