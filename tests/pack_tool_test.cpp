// SPDX-License-Identifier: MIT
// Runs the built dsphdr-pack on the shared header cases, and compiles what
// it writes with the loader's decoder, as C89 and as C++98, into a program
// that unpacks both tables: their (address, word) streams must be those of
// the tables' blocks. Its standard output and the packed header are text,
// with CR LF line ends on Windows.
#include "reading_tool.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Unpacks both tables of app_packed.h and prints each word with its
// address, then whether the table was whole.
const char kUnpackProgram[] = R"(#include <stdio.h>
#include "boot_unpack.h"
BOOT_PACKED_TABLE(app_program_packed);
BOOT_PACKED_TABLE(app_data_packed);
#include "app_packed.h"

static unsigned char program_window[app_program_PACKED_WINDOW];
static unsigned char data_window[app_data_PACKED_WINDOW];

static void unpack_all(struct boot_unpacker* unpacker) {
    struct boot_unpacked block;
    int result;
    unsigned k;
    while ((result = boot_unpack_next(unpacker, &block)) == BOOT_UNPACK_BLOCK) {
        for (k = 0; k < block.count; ++k) {
            printf("%04X %04X\n", (block.address + k) & 0xFFFFu, BOOT_UNPACKED_WORD(block, k));
        }
    }
    printf("%s\n", result == BOOT_UNPACK_DONE ? "done" : "refused");
}

int main(void) {
    struct boot_unpacker unpacker;
    BOOT_UNPACK_START(&unpacker, program_window, app_program);
    unpack_all(&unpacker);
    BOOT_UNPACK_START(&unpacker, data_window, app_data);
    unpack_all(&unpacker);
    return 0;
}
)";

// What the unpacking program prints for the tables of these blocks.
std::string unpacked_text(const std::vector<ModelBlock>& program,
                          const std::vector<ModelBlock>& data) {
    std::string text;
    for (const auto* blocks : {&program, &data}) {
        for (const ModelBlock& block : *blocks) {
            for (std::size_t k = 1; k < block.size(); ++k) {
                char line[16];
                std::snprintf(line, sizeof line, "%04X %04X\n",
                              static_cast<unsigned>((block[0] + k - 1) & 0xFFFF), block[k]);
                text += line;
            }
        }
        text += "done\n";
    }
    return text;
}

class Pack : public StandinTest {
  protected:
    RunResult pack(std::vector<std::string> args) {
        args.insert(args.begin(), DSPHDR_PACK_PATH);
        return run_captured(built_program(args));
    }

    // A failed run leaves no packed header, not even an older one, and no
    // temporary file.
    void expect_no_packed_header(const std::string& what) {
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().filename().u8string().find("app_packed.h"), std::string::npos)
                << what << ": " << entry.path();
        }
    }

    // Compiles the unpacking program with the packed header and the loader
    // as each language and standard, and checks what it prints.
    void expect_unpacked(const std::vector<ModelBlock>& program,
                         const std::vector<ModelBlock>& data, const std::string& what) {
#ifdef _WIN32
        // A cross build's compilers do not run on Windows; the Linux suite
        // compiles the same headers, and the rest of the test runs here.
        static_cast<void>(program);
        static_cast<void>(data);
        static_cast<void>(what);
        return;
#endif
        write_file("unpack.c", kUnpackProgram);
        const struct {
            const char* compiler;
            const char* standard;
            const char* language;
        } builds[] = {{GCC, "-std=c89", "c"}, {GXX, "-std=c++98", "c++"}};
        for (const auto& build : builds) {
            ASSERT_FALSE(std::string(build.compiler).empty())
                << "compiler not found for " << build.standard;
            RunResult compile = run_captured(
                {build.compiler, "-x", build.language, build.standard, "-pedantic", "-Wall",
                 "-Wextra", "-Werror", "-I", LOADER_DIR, "-I", ".", "unpack.c",
                 LOADER_DIR "/boot_loader.c", LOADER_DIR "/boot_unpack.c", "-o", "unpack"});
            ASSERT_EQ(compile.status, 0) << what << build.standard << compile.output;
            RunResult run = run_captured({(dir_ / "unpack").string()});
            EXPECT_EQ(run.status, 0) << what;
            EXPECT_EQ(run.output, unpacked_text(program, data)) << what << build.standard;
        }
    }
};

// The window of a table asked for 2^bits: the smallest of 256 bytes and up
// that holds the whole table, or the one asked for where that is smaller.
unsigned window_for(const std::vector<ModelBlock>& blocks, unsigned bits) {
    unsigned window = 256;
    while (window < (1u << bits) && window < 2 * model_facts(blocks).elements) {
        window *= 2;
    }
    return window;
}

// The facts the decoder checks, as the header gives them.
void expect_facts(const std::string& header, const std::string& array,
                  const std::vector<ModelBlock>& blocks, unsigned bits) {
    const ModelFacts facts = model_facts(blocks);
    const unsigned window = window_for(blocks, bits);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "#define %s_PACKED_WINDOW %uu\n#define %s_PACKED_ELEMENTS %lluul\n"
                  "#define %s_PACKED_CHECKSUM 0x%04Xu\n",
                  array.c_str(), window, array.c_str(),
                  static_cast<unsigned long long>(facts.elements), array.c_str(), facts.checksum);
    EXPECT_NE(header.find(with_text_line_ends(expected)), std::string::npos) << expected;
}

using HeaderInPass = std::tuple<AcceptedHeader, PassSample>;

class AcceptedInPass : public Pack, public testing::WithParamInterface<HeaderInPass> {};

TEST_P(AcceptedInPass, PacksWhatTheDecoderUnpacks) {
    const auto& [c, pass] = GetParam();
    const auto [program, data] = write_accepted_in_pass(c, pass);
    write_file("app_packed.h", "older tables\n");
    RunResult result = pack({"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    const std::string header = read_file("app_packed.h");
    expect_facts(header, "app_program", program, 10);
    expect_facts(header, "app_data", data, 10);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().u8string();
        EXPECT_TRUE(name == "app_packed.h" || name.find("app_packed.h") == std::string::npos)
            << name;
    }
    expect_unpacked(program, data, c.name);
}

INSTANTIATE_TEST_SUITE_P(Headers, AcceptedInPass,
                         testing::Combine(testing::ValuesIn(kAcceptedHeaders),
                                          testing::ValuesIn(kPassSamples)),
                         cases_name<HeaderInPass>);

// A table of 4,000 words takes the window asked for, the default when none
// is; a short one takes no more than it needs.
TEST_F(Pack, TakesTheWindowAskedFor) {
    std::vector<ModelBlock> program;
    for (unsigned at = 0; at < 4000; at += 100) {
        program.push_back(counting_block(at, 100));
    }
    write_headers(program, kDataBlocks);
    for (unsigned bits = 8; bits <= 12; ++bits) {
        RunResult result = pack({"--window", std::to_string(bits), "app"});
        ASSERT_EQ(result.status, 0) << result.output;
        const std::string header = read_file("app_packed.h");
        expect_facts(header, "app_program", program, bits);
        expect_facts(header, "app_data", kDataBlocks, bits);
        EXPECT_EQ(window_for(program, bits), 1u << bits);
    }
    ASSERT_EQ(pack({"app"}).status, 0);
    expect_facts(read_file("app_packed.h"), "app_program", program, 10);
    expect_unpacked(program, kDataBlocks, "default window");
}

// A table of more than 1048576 elements: 8,257 blocks of 127 words.
TEST_F(Pack, RefusesATableTooLongToPack) {
    std::vector<ModelBlock> program(8257, counting_block(0x1000, 127));
    write_headers(program, kDataBlocks);
    RunResult result = pack({"app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_text_line_ends("table too long to pack in app_code.h\n"));
    expect_no_packed_header("too long");
}

// The banner names the files without their directory.
TEST_F(Pack, BaseNameWithDirectory) {
    fs::create_directory("sub");
    write_file("sub/app_code.h",
               model_header("elsewhere/app_code.h", "app_program", kExampleBlocks));
    write_file("sub/app_data.h", model_header("app_data.h", "app_data", kDataBlocks));
    RunResult result = pack({"sub/app"});
    EXPECT_EQ(result.status, 0);
    const std::string header = read_file("sub/app_packed.h");
    EXPECT_NE(header.find(with_text_line_ends(" * Filename:       app_packed.h\n")),
              std::string::npos);
    EXPECT_NE(header.find("/* app_program[] in app_code.h */"), std::string::npos);
}

} // namespace
