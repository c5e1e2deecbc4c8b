// SPDX-License-Identifier: MIT
// The round trip: memory images made here and checked by an independent Intel
// hex reader (srec_cat), converted by dsphdr through the stand-in, compiled
// with the reference loader in loader/ by gcc and clang, as C and as C++,
// and run; the memories the loader rebuilds, through its word call and its
// block call, must be the images word for word.
#include "samples.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

namespace {

constexpr unsigned kMemoryWords = 0x10000;
constexpr unsigned kMaxRecordWords = 127;

struct Record {
    unsigned address;                // of the first word
    std::vector<std::uint8_t> bytes; // two per word
    std::string line;                // as written, line end included
};

struct Image {
    std::vector<Record> records;
    std::string end_line; // the end record as written
};

std::string text_of(const Image& image) {
    std::string text;
    for (const Record& record : image.records) {
        text += record.line;
    }
    return text + image.end_line;
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    return text;
}

std::string random_line_end(std::mt19937& random) {
    return random() % 2 != 0 ? "\r\n" : "\n";
}

std::string random_case(std::mt19937& random, const std::string& record) {
    return random() % 2 != 0 ? lower_case(record) : record;
}

// Mostly none, as a linker leaves them, often a few words, sometimes a wide
// hole; always leaving at least one of the room words for the next record.
unsigned random_gap(std::mt19937& random, unsigned room) {
    unsigned kind = random() % 8;
    unsigned gap = kind < 4 ? 0 : kind < 7 ? 1 + random() % 16 : 1 + random() % 4096;
    return room == 0 ? 0 : std::min(gap, room - 1);
}

// Records from first_address up to the last word of the memory, 0xFFFF.
Image make_image(std::mt19937& random, unsigned first_address, bool final_line_end) {
    Image image;
    unsigned address = first_address;
    while (address < kMemoryWords) {
        unsigned words = std::min<unsigned>(1 + random() % kMaxRecordWords, kMemoryWords - address);
        std::vector<std::uint8_t> bytes(2 * words);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        std::string line = random_case(random, data_record(address, bytes));
        image.records.push_back({address, bytes, line + random_line_end(random)});
        address += words;
        address += random_gap(random, kMemoryWords - address);
    }
    image.end_line =
        random_case(random, kEndRecord) + (final_line_end ? random_line_end(random) : "");
    return image;
}

// What the reference loader must rebuild, in the form roundtrip_loader.c
// prints it.
std::string expected_memory(const std::string& array_name, const Image& image) {
    std::vector<int> memory(kMemoryWords, -1);
    std::size_t elements = 1;
    for (const Record& record : image.records) {
        std::size_t words = record.bytes.size() / 2;
        for (std::size_t k = 0; k < words; ++k) {
            memory[record.address + k] = record.bytes[2 * k] << 8 | record.bytes[2 * k + 1];
        }
        elements += 2 + words;
    }
    std::ostringstream text;
    text << array_name << ": " << elements << " of " << elements
         << " elements, 0 words stored twice\n";
    char line[16];
    for (unsigned address = 0; address < kMemoryWords; ++address) {
        if (memory[address] >= 0) {
            std::snprintf(line, sizeof line, "%04X %04X\n", address,
                          static_cast<unsigned>(memory[address]));
            text << line;
        }
    }
    return text.str();
}

using ByteMap = std::map<unsigned, unsigned>;

// srec_cat takes a record's address for a byte address, so records that are
// adjacent as words overlap as bytes. Splits the records, kept in order, into
// groups whose bytes do not overlap.
std::vector<std::vector<const Record*>> byte_disjoint_groups(const Image& image) {
    std::vector<std::vector<const Record*>> groups;
    std::vector<unsigned> group_end;
    for (const Record& record : image.records) {
        std::size_t g = 0;
        while (g < groups.size() && group_end[g] > record.address) {
            ++g;
        }
        if (g == groups.size()) {
            groups.emplace_back();
            group_end.push_back(0);
        }
        groups[g].push_back(&record);
        group_end[g] = record.address + static_cast<unsigned>(record.bytes.size());
    }
    return groups;
}

// Reads srec_cat's "-vmem 8" output: "@AAAAAAAA BB BB ..." lines.
ByteMap parse_vmem(const std::string& text) {
    ByteMap bytes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '@') {
            continue;
        }
        std::istringstream fields(line.substr(1));
        unsigned address = 0;
        unsigned byte = 0;
        fields >> std::hex >> address;
        while (fields >> byte) {
            bytes[address++] = byte;
        }
    }
    return bytes;
}

// srec_cat refuses bad checksums and malformed lines; what it reads must be
// the bytes the records were made from.
void expect_srec_cat_reads(const Image& image, const fs::path& dir) {
    for (const auto& group : byte_disjoint_groups(image)) {
        std::string text;
        ByteMap expected;
        for (const Record* record : group) {
            text += record->line;
            for (std::size_t i = 0; i < record->bytes.size(); ++i) {
                expected[record->address + static_cast<unsigned>(i)] = record->bytes[i];
            }
        }
        write_file(dir / "group.hex", text + image.end_line);
        RunResult read = run_captured(
            {SREC_CAT, (dir / "group.hex").string(), "-intel", "-o", "-", "-vmem", "8"});
        ASSERT_EQ(read.status, 0) << "srec_cat refused the image";
        EXPECT_TRUE(parse_vmem(read.output) == expected) << "srec_cat read other bytes";
    }
}

// The generator must really give every kind of record the round trip claims.
void expect_every_kind_of_record(const Image& image) {
    auto any = [&image](auto predicate) {
        return std::any_of(image.records.begin(), image.records.end(), predicate);
    };
    EXPECT_TRUE(any([](const Record& r) { return r.bytes.size() / 2 == 1; }));
    EXPECT_TRUE(any([](const Record& r) { return r.bytes.size() / 2 == kMaxRecordWords; }));
    EXPECT_TRUE(any([](const Record& r) { return r.line.find('\r') != std::string::npos; }));
    EXPECT_TRUE(any([](const Record& r) { return r.line != lower_case(r.line); }));
    EXPECT_TRUE(any([](const Record& r) { return r.line.find_first_of("abcdef") != r.line.npos; }));
    const Record& last = image.records.back();
    EXPECT_EQ(last.address + last.bytes.size() / 2, kMemoryWords);
}

// The first line in which text and expected differ, so that a failure does
// not print the 130000 lines of both.
std::string first_difference(const std::string& text, const std::string& expected) {
    std::istringstream got(text);
    std::istringstream want(expected);
    std::string got_line;
    std::string want_line;
    for (int line = 1;; ++line) {
        bool more_got = static_cast<bool>(std::getline(got, got_line));
        bool more_want = static_cast<bool>(std::getline(want, want_line));
        if (!more_got && !more_want) {
            return "";
        }
        if (!more_got || !more_want || got_line != want_line) {
            return "line " + std::to_string(line) + ": \"" + (more_got ? got_line : "(end)") +
                   "\", expected \"" + (more_want ? want_line : "(end)") + "\"";
        }
    }
}

struct Build {
    const char* name;
    const char* compiler;
    std::vector<std::string> language;
};

const Build kBuilds[] = {
    {"gcc C99", GCC, {"-std=c99"}},
    {"gcc C11", GCC, {"-std=c11"}},
    {"g++ C++98", GXX, {"-x", "c++", "-std=c++98"}},
    {"g++ C++17", GXX, {"-x", "c++", "-std=c++17"}},
    {"clang C99", CLANG, {"-std=c99"}},
    {"clang C11", CLANG, {"-std=c11"}},
    {"clang++ C++17", CLANGXX, {"-x", "c++", "-std=c++17"}},
    {"clang++ C++20", CLANGXX, {"-x", "c++", "-std=c++20"}},
};

// The tools this test needs that are not installed.
std::string missing_tools() {
    std::string missing;
    for (const char* tool : {SREC_CAT, GCC, GXX, CLANG, CLANGXX}) {
        if (!fs::exists(tool)) {
            missing += std::string(" ") + tool;
        }
    }
    return missing;
}

class RoundTrip : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
#ifdef _WIN32
        GTEST_SKIP() << "a cross build's compilers and srec_cat do not run on Windows; the Linux "
                        "suite runs the round trip";
#endif
        std::string missing = missing_tools();
        if (!missing.empty()) {
            // CI installs them all and sets DSPHDR_REQUIRE_ROUND_TRIP, so that
            // the round trip cannot quietly stop running there.
            if (std::getenv("DSPHDR_REQUIRE_ROUND_TRIP") != nullptr) {
                FAIL() << "not found:" << missing;
            }
            GTEST_SKIP() << "not found:" << missing;
        }
    }
};

TEST_F(RoundTrip, MemoriesComeBackWordForWord) {
    std::mt19937 random(2813);
    // The program image fills the memory from 0x0000, the data image from an
    // odd address on; only the data image, last in the executable, may end
    // without a line end.
    const Image program = make_image(random, 0x0000, true);
    const Image data = make_image(random, 0x0123, false);
    for (const Image* image : {&program, &data}) {
        expect_every_kind_of_record(*image);
        expect_srec_cat_reads(*image, dir_);
    }
    if (HasFailure()) {
        return;
    }

    const std::string base = (dir_ / "rt").string();
    write_file(base + ".out", text_of(program) + "%%\n" + text_of(data));
    RunResult convert = run_captured(built_program({DSPHDR_PATH, base}));
    ASSERT_EQ(convert.status, 0) << convert.output;
    ASSERT_EQ(convert.output, "");

    const std::string expected =
        expected_memory("rt_program", program) + expected_memory("rt_data", data);
    const std::string executable = (dir_ / "loader").string();
    for (const Build& build : kBuilds) {
        std::vector<std::string> command = {build.compiler};
        command.insert(command.end(), build.language.begin(), build.language.end());
        command.insert(command.end(),
                       {"-pedantic", "-Wall", "-Wextra", "-Wconversion", "-Wsign-conversion",
                        "-Werror", "-I", LOADER_DIR, "-I", dir_.string(), LOADER_MAIN,
                        LOADER_DIR "/boot_loader.c", "-o", executable});
        RunResult compile = run_captured(command);
        ASSERT_EQ(compile.status, 0) << build.name << ": " << compile.output;
        for (const char* call : {"words", "blocks"}) {
            RunResult load = run_captured({executable, call});
            EXPECT_EQ(load.status, 0) << build.name << ", " << call;
            EXPECT_EQ(first_difference(load.output, expected), "") << build.name << ", " << call;
        }
        fs::remove(executable);
    }
}

} // namespace
