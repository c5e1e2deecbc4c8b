// SPDX-License-Identifier: MIT
// Runs the built dsphdr-info on the shared header cases, on headers that the
// built dsphdr made from the shared images, and compiles what it writes. Its
// standard output and the facts header are text, with CR LF line ends on
// Windows.
#include "image_cases.h"
#include "reading_tool.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <tuple>

namespace {

class Info : public StandinTest {
  protected:
    // Takes args by value because the program's path goes in front of them; an empty list still
    // runs the tool, with no argument.
    RunResult info(std::vector<std::string> args) {
        args.insert(args.begin(), DSPHDR_INFO_PATH);
        return run_captured(built_program(args));
    }

    // The files of the scratch directory, but the stand-in's log.
    std::vector<std::string> files() const {
        return files_in(dir_);
    }
};

// Something put where a file of the run could be.
struct Leftover {
    const char* name;
    std::function<void(const fs::path&)> put;
};

using HeaderInPass = std::tuple<AcceptedHeader, PassSample>;

// Info already brings testing::Test, so only WithParamInterface is added; TestWithParam would
// bring a second testing::Test and make its members ambiguous.
class AcceptedInPass : public Info, public testing::WithParamInterface<HeaderInPass> {};

// Either table may be the one under test; the other is a plain one.
TEST_P(AcceptedInPass, WritesTheFactsSilently) {
    const auto& [c, pass] = GetParam();
    const auto [program, data] = write_accepted_in_pass(c, pass);
    RunResult result = info({"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file("app_info.h"),
              with_text_line_ends(expected_info_header("app", program, data)));
    EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h", "app_info.h"}));
}

INSTANTIATE_TEST_SUITE_P(Headers, AcceptedInPass,
                         testing::Combine(testing::ValuesIn(kAcceptedHeaders),
                                          testing::ValuesIn(kPassSamples)),
                         cases_name<HeaderInPass>);

// The facts header goes through a temporary file of this run's own, never
// through whatever stands at a name known beforehand, as the fixed name
// app_info.h.tmp was: a link there would have the facts written where it
// points, in a shared directory into any file the user can write. What
// stands there is no file of this run's and is left as it is.
TEST_F(Info, NothingAtAKnownNameIsWrittenThrough) {
    std::vector<Leftover> leftovers = {
        {"file", [](const fs::path& at) { write_file(at, "someone's\n"); }},
        {"directory", [](const fs::path& at) { fs::create_directory(at); }},
    };
#ifndef _WIN32
    leftovers.push_back(
        {"link to a file", [](const fs::path& at) { fs::create_symlink("victim", at); }});
    leftovers.push_back(
        {"dangling link", [](const fs::path& at) { fs::create_symlink("planted", at); }});
#endif
    write_headers(kExampleBlocks, kDataBlocks);
    write_file("victim", "victim\n");
    const std::string facts =
        with_text_line_ends(expected_info_header("app", kExampleBlocks, kDataBlocks));
    for (const Leftover& leftover : leftovers) {
        leftover.put("app_info.h.tmp");
        RunResult result = info({"app"});
        EXPECT_EQ(result.status, 0) << leftover.name;
        EXPECT_EQ(result.output, "") << leftover.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("app_info.h"))) << leftover.name;
        EXPECT_EQ(read_file("app_info.h"), facts) << leftover.name;
        EXPECT_EQ(read_file("victim"), "victim\n") << leftover.name;
        EXPECT_FALSE(fs::exists("planted")) << leftover.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status("app_info.h.tmp"))) << leftover.name;
        fs::remove_all("app_info.h.tmp");
        fs::remove("app_info.h");
        EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h", "victim"}))
            << leftover.name;
    }
}

// A link in the facts header's place is replaced by the facts, or removed by
// a run that fails: the link itself, never the file it names.
TEST_F(Info, LinkAtTheFactsHeaderIsReplacedNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine has no symbolic links; the Linux suite runs this";
#else
    write_headers(kExampleBlocks, kDataBlocks);
    write_file("victim", "victim\n");
    fs::create_symlink("victim", "app_info.h");
    RunResult result = info({"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("app_info.h")));
    EXPECT_EQ(read_file("app_info.h"), expected_info_header("app", kExampleBlocks, kDataBlocks));
    EXPECT_EQ(read_file("victim"), "victim\n");
    fs::remove("app_info.h");
    fs::create_symlink("victim", "app_info.h");
    fs::remove("app_data.h");
    result = info({"app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "unable to open input file app_data.h\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status("app_info.h")));
    EXPECT_EQ(read_file("victim"), "victim\n");
#endif
}

// A read-only facts header left by an earlier run is replaced, or removed by
// a run that fails, on Windows as on POSIX, where only the directory's
// permissions count.
TEST_F(Info, ReadOnlyOlderFactsAreReplacedOrRemoved) {
    write_headers(kExampleBlocks, kDataBlocks);
    write_file("app_info.h", "older facts\n");
    fs::permissions("app_info.h", fs::perms::all, fs::perm_options::remove);
    RunResult result = info({"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file("app_info.h"),
              with_text_line_ends(expected_info_header("app", kExampleBlocks, kDataBlocks)));
    fs::permissions("app_info.h", fs::perms::all, fs::perm_options::remove);
    fs::remove("app_data.h");
    result = info({"app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_text_line_ends("unable to open input file app_data.h\n"));
    EXPECT_FALSE(fs::exists("app_info.h"));
    EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h"}));
}

#ifndef _WIN32
// The facts header gets the permissions of any new file, 0666 less the
// umask, not the 0600 a temporary file is made with.
TEST_F(Info, FactsHeaderHasTheUmasksPermissions) {
    write_headers(kExampleBlocks, kDataBlocks);
    for (mode_t mask : {022, 027, 0}) {
        mode_t saved = umask(mask);
        RunResult result = info({"app"});
        umask(saved);
        EXPECT_EQ(result.status, 0) << mask;
        struct stat status {};
        ASSERT_EQ(stat("app_info.h", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << mask;
    }
}
#endif

// Two runs at once on the same tables, as two build steps may be: each
// succeeds and the facts header is whole, and no temporary file is left.
// Tables of many blocks make the two runs' writes overlap. Through one fixed
// temporary file one run would fail and remove the facts the other had just
// put in place. 200 pairs natively, 20 under Wine, and fewer where every run
// is slowed down (valgrind, emulation), to keep within the test's time.
TEST_F(Info, RunsAtOnceEachLeaveTheWholeFacts) {
#ifdef _WIN32
    const int pairs = std::max(1, 20 / test_slowdown());
#else
    const int pairs = std::max(1, 200 / test_slowdown());
#endif
    std::vector<ModelBlock> program;
    for (unsigned k = 0; k < 200; ++k) {
        program.push_back(counting_block(k * 0x100, 127));
    }
    write_headers(program, kDataBlocks);
    const std::string facts =
        with_text_line_ends(expected_info_header("app", program, kDataBlocks));
    const std::vector<std::string> command = built_program({DSPHDR_INFO_PATH, "app"});
    int failed = 0;
    for (int pair = 0; pair < pairs && failed < 3; ++pair) {
        std::vector<RunResult> results = run_captured_together({command, command});
        bool whole = fs::exists("app_info.h") && read_file("app_info.h") == facts;
        for (const RunResult& result : results) {
            EXPECT_EQ(result.status, 0) << "pair " << pair << ": " << result.output;
            failed += result.status != 0;
        }
        EXPECT_TRUE(whole) << "pair " << pair;
        failed += !whole;
        EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h", "app_info.h"}))
            << "pair " << pair;
    }
}

// The banner names the files without their directory, so that the facts
// header is the same wherever it is made.
TEST_F(Info, BaseNameWithDirectory) {
    fs::create_directory("sub");
    write_file("sub/app_code.h",
               model_header("elsewhere/app_code.h", "app_program", kExampleBlocks));
    write_file("sub/app_data.h", model_header("app_data.h", "app_data", kDataBlocks));
    RunResult result = info({"sub/app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file("sub/app_info.h"),
              with_text_line_ends(expected_info_header("app", kExampleBlocks, kDataBlocks)));
}

// --list takes its map of addresses, 256 KiB, from the heap: with the
// address space bounded a little above what a run without the map needs
// (found by halving), the map cannot be had, and the run says so.
TEST_F(Info, ListReportsItsMapThatCannotBeAllocated) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on a process's address space for a test to set";
#else
    if (built_program({DSPHDR_INFO_PATH}).size() != 1) {
        GTEST_SKIP() << "under user-mode emulation the limit would bound the emulator";
    }
    write_headers(kExampleBlocks, kDataBlocks);
    auto run_within = [](std::size_t limit, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"/usr/bin/prlimit", "--as=" + std::to_string(limit), DSPHDR_INFO_PATH});
        return run_captured(args);
    };
    constexpr std::size_t kStep = 64 * 1024;
    std::size_t fails = 0;
    std::size_t runs = std::size_t{1} << 30;
    if (run_within(runs, {"--version"}).status != 0) {
        GTEST_SKIP() << "dsphdr-info does not run in 1 GiB of address space (a sanitizer's "
                        "shadow memory, say)";
    }
    while (runs - fails > kStep) {
        const std::size_t middle = (fails + runs) / 2 / kStep * kStep;
        (run_within(middle, {"--version"}).status == 0 ? runs : fails) = middle;
    }
    RunResult result = run_within(runs + kStep, {"--list", "app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "out of memory\n");
    EXPECT_EQ(info({"--list", "app"}).status, 0);
#endif
}

// A block names the earlier blocks whose addresses it writes: block 4's
// address 0x0000 is block 2's second word, block 5's words fall in blocks 1
// and 3.
TEST_F(Info, ListShowsBlocksTotalsAndOverlaps) {
    const std::vector<ModelBlock> program = {counting_block(0x0100, 16),
                                             {0xFFFF, 1, 2},
                                             counting_block(0x0108, 16),
                                             {0x0000, 3},
                                             {0x0107, 4, 5}};
    write_headers(program, {});
    RunResult result = info({"--list", "app"});
    EXPECT_EQ(result.status, 0);
    char totals[128];
    std::snprintf(totals, sizeof totals,
                  "  5 blocks, 37 words, 48 elements, addresses 0x0000-0xFFFF, checksum 0x%04X\n",
                  model_facts(program).checksum);
    char identity[32];
    std::snprintf(identity, sizeof identity, "identity 0x%08lX\n",
                  static_cast<unsigned long>(model_identity(program, {})));
    EXPECT_EQ(result.output, with_text_line_ends(std::string("app_program in app_code.h:\n"
                                                             "  block 1: 0x0100-0x010F, 16 words\n"
                                                             "  block 2: 0xFFFF-0x0000, 2 words\n"
                                                             "  block 3: 0x0108-0x0117, 16 words, "
                                                             "overlaps block 1\n"
                                                             "  block 4: 0x0000-0x0000, 1 word, "
                                                             "overlaps block 2\n"
                                                             "  block 5: 0x0107-0x0108, 2 words, "
                                                             "overlaps blocks 1, 3\n") +
                                                 totals +
                                                 "app_data in app_data.h:\n"
                                                 "  0 blocks, 0 words, 1 element, no address "
                                                 "written, checksum 0x0000\n" +
                                                 identity));
    EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h"}));
}

// A listing writes no facts header and removes none, whether the tables are
// read or refused: the facts of a build are written by a run without --list.
TEST_F(Info, ListTouchesNoFile) {
    for (const bool refused : {false, true}) {
        write_headers(kExampleBlocks, kDataBlocks);
        if (refused) {
            write_file("app_data.h", kExampleHeader);
        }
        write_file("app_info.h", "older facts\n");
        RunResult result = info({"--list", "app"});
        EXPECT_EQ(result.status, refused ? 1 : 0) << result.output;
        EXPECT_EQ(read_file("app_info.h"), "older facts\n") << refused;
        EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h", "app_info.h"}));
    }
}

// Runs the built dsphdr-info with args and its standard output redirected
// by the shell's redirection.
RunResult info_with_output(const std::string& redirection, const std::vector<std::string>& args) {
    std::vector<std::string> command = built_program({DSPHDR_INFO_PATH});
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.begin(), {"/bin/bash", "-c", "exec \"$@\" " + redirection, "bash"});
    return run_captured(command);
}

// Output that cannot arrive, on a full device or a closed standard output,
// fails the run that had something to say, and a listing still writes no
// file.
TEST_F(Info, LostOutputFails) {
#ifdef _WIN32
    GTEST_SKIP() << "a shell sets up the standard output; the Linux suite runs this";
#endif
    write_headers(kExampleBlocks, kDataBlocks);
    const std::vector<std::string> argument_lists[] = {{"--list", "app"}, {"--version"}};
    for (const char* redirection : {">/dev/full", ">&-"}) {
        for (const auto& args : argument_lists) {
            RunResult result = info_with_output(redirection, args);
            EXPECT_EQ(result.status, 1) << redirection << " " << args[0];
            EXPECT_EQ(result.output, "") << redirection;
            EXPECT_EQ(files(), (std::vector<std::string>{"app_code.h", "app_data.h"}))
                << redirection;
        }
    }
    // Without --list a run has nothing to say.
    EXPECT_EQ(info_with_output(">&-", {"app"}).status, 0);
    EXPECT_TRUE(fs::exists("app_info.h"));
}

// The blocks of an image, worked out from its records: data records up to
// the first that holds no whole word.
std::vector<ModelBlock> image_blocks(const std::string& image) {
    std::vector<ModelBlock> blocks;
    std::size_t begin = 0;
    while (begin < image.size()) {
        std::size_t end = image.find('\n', begin);
        std::string line = image.substr(begin, end == std::string::npos ? end : end - begin);
        begin = end == std::string::npos ? image.size() : end + 1;
        // Halving rounds down, so a record of a single byte holds no word and ends the table just
        // as a count of 0 does.
        unsigned words = static_cast<unsigned>(std::stoul(line.substr(1, 2), nullptr, 16)) / 2;
        if (words == 0) {
            break;
        }
        ModelBlock block{static_cast<unsigned>(std::stoul(line.substr(3, 4), nullptr, 16))};
        for (unsigned k = 0; k < words; ++k) {
            block.push_back(
                static_cast<unsigned>(std::stoul(line.substr(9 + 4 * k, 4), nullptr, 16)));
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Converts program and data images with the built dsphdr, then reads the
// headers back; the facts must be those of the images' records.
void expect_facts_of_images(const std::string& program, const std::string& data,
                            const std::string& what) {
    write_file("app.out", program + "%%\n" + data);
    RunResult conversion = run_captured(built_program({DSPHDR_PATH, "app"}));
    // ASSERT_EQ returns from this function only, and needs it to return void; a caller that loops
    // goes on with its next image.
    ASSERT_EQ(conversion.status, 0) << what << conversion.output;
    RunResult result = run_captured(built_program({DSPHDR_INFO_PATH, "app"}));
    EXPECT_EQ(result.status, 0) << what << result.output;
    EXPECT_EQ(read_file("app_info.h"), with_text_line_ends(expected_info_header(
                                           "app", image_blocks(program), image_blocks(data))))
        << what;
}

TEST_F(Info, ReadsWhatDsphdrWroteFromEachAcceptedImage) {
    for (const ImageCase& c : kAcceptedImages) {
        // The stand-in splits its input at a line "%%": each image ends with
        // a line end there.
        std::string image = c.image.back() == '\n' ? c.image : c.image + "\n";
        expect_facts_of_images(image, kExampleImage, c.name);
    }
}

// A whole memory of 64K words in records of 1 to 127 words at random
// addresses, some overlapping, some wrapping past 0xFFFF, as program memory
// and as data memory.
TEST_F(Info, ReadsWhatDsphdrWroteFromFullMemories) {
    // The fixed seed gives the same build the same images on each run, so a failure can be
    // repeated.
    std::mt19937 random(2025);
    std::string images[2];
    for (std::string& image : images) {
        // Counts words written, not different addresses, and the last record may go up to 126
        // words past 0x10000. 127 words are 254 bytes, which still fit the record's two-digit byte
        // count.
        for (std::size_t words = 0; words < 0x10000;) {
            std::size_t count = 1 + random() % 127;
            std::vector<std::uint8_t> bytes(2 * count);
            for (std::uint8_t& byte : bytes) {
                byte = static_cast<std::uint8_t>(random());
            }
            // Line ends are mixed at random within one image, so both kinds must be read alike.
            image += data_record(random() & 0xFFFF, bytes) + (random() % 2 ? "\r\n" : "\n");
            words += count;
        }
        image += kEndRecord + "\n";
    }
    expect_facts_of_images(images[0], images[1], "full memories");
}

// The facts are constants for #if and for code in every C and C++ standard;
// the facts headers of two programs go into one file, each included twice.
TEST_F(Info, FactsHeadersCompileAsC89AndCxx98) {
#ifdef _WIN32
    GTEST_SKIP() << "a cross build's compilers do not run on Windows; the Linux suite compiles "
                    "the same headers";
#endif
    // From 0xFFF0, 16 words reach 0xFFFF and the other 111 go on from 0x0000 to 0x006E, so the
    // lowest address is 0 and the highest 0xFFFF.
    const std::vector<ModelBlock> beta_program = {counting_block(0xFFF0, 127)};
    write_headers(kExampleBlocks, kDataBlocks);
    ASSERT_EQ(info({"app"}).status, 0);
    write_file("beta_code.h", model_header("beta_code.h", "beta_program", beta_program));
    write_file("beta_data.h", model_header("beta_data.h", "beta_data", {}));
    ASSERT_EQ(info({"beta"}).status, 0);
    const ModelFacts app = model_facts(kExampleBlocks);
    const ModelFacts beta = model_facts(beta_program);
    char checks[1024];
    // A wrong constant stops the compile at its #error, and a constant that the preprocessor
    // cannot evaluate, such as one with a cast, fails there too. The empty beta_data keeps lowest
    // 0xFFFF above highest 0x0000, which is how a table that writes no address is told.
    std::snprintf(checks, sizeof checks,
                  "#if app_program_CHECKSUM != 0x%04X || app_program_ELEMENTS != %llu\n"
                  "#error app_program\n#endif\n"
                  "#if beta_program_LOWEST != 0 || beta_program_HIGHEST != 0xFFFF ||"
                  " beta_program_CHECKSUM != 0x%04X || beta_program_WORDS != 127\n"
                  "#error beta_program\n#endif\n"
                  "#if beta_data_LOWEST <= beta_data_HIGHEST || beta_data_BLOCKS != 0\n"
                  "#error beta_data\n#endif\n"
                  "#if app_IDENTITY != 0x%08lX || beta_IDENTITY != 0x%08lX\n"
                  "#error identity\n#endif\n",
                  app.checksum, static_cast<unsigned long long>(app.elements), beta.checksum,
                  static_cast<unsigned long>(model_identity(kExampleBlocks, kDataBlocks)),
                  static_cast<unsigned long>(model_identity(beta_program, {})));
    // The array at file scope needs constant initializers in C89, so it checks the identities as
    // such. The program returns 0 only when the constants have the same values in running code as
    // in the model.
    write_file(
        "check.c", std::string("#include \"app_info.h\"\n#include \"beta_info.h\"\n"
                               "#include \"app_info.h\"\n#include \"beta_info.h\"\n") +
                       checks +
                       "static const unsigned long identities[] = {app_IDENTITY, "
                       "beta_IDENTITY};\n"
                       "int main(void) {\n"
                       "    unsigned checksum = app_program_CHECKSUM;\n"
                       "    unsigned long words = beta_program_WORDS;\n"
                       "    return checksum != 0x" +
                       [&] {
                           char text[8];
                           std::snprintf(text, sizeof text, "%04X", app.checksum);
                           return std::string(text);
                       }() +
                       "u || words != 127ul || identities[1] != beta_IDENTITY;\n}\n");
    const struct {
        const char* compiler;
        const char* standard;
        const char* language;
    } builds[] = {{GCC, "-std=c89", "c"},
                  {GXX, "-std=c++98", "c++"},
                  {CLANG, "-std=c89", "c"},
                  {CLANGXX, "-std=c++98", "c++"}};
    for (const auto& build : builds) {
        // A compiler that was not found counts as a failure, not as a skip, and the remaining ones
        // are still tried.
        if (std::string(build.compiler).empty()) {
            ADD_FAILURE() << "compiler not found for " << build.standard;
            continue;
        }
        // -x makes the C++ compilers take check.c as C++ whatever its suffix. With -pedantic and
        // -Werror, anything beyond the old standard in the facts headers, such as a // comment in
        // C89, fails the build.
        RunResult compile =
            run_captured({build.compiler, "-x", build.language, build.standard, "-pedantic",
                          "-Wall", "-Wextra", "-Werror", "check.c", "-o", "check"});
        ASSERT_EQ(compile.status, 0) << build.compiler << " " << build.standard << compile.output;
        EXPECT_EQ(run_captured({(dir_ / "check").string()}).status, 0) << build.compiler;
    }
}

} // namespace
