// SPDX-License-Identifier: MIT
// The images of the shared tables through the built dsphdr, in either pass:
// an accepted image becomes its header and is deleted; a refused one gives
// its one message and exit status, keeps its image and leaves its header as
// far as it got. Either way the other pass still converts its image.
#include "image_cases.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class ImageRun : public StandinTest {
  protected:
    // The stand-in copies the images, byte for byte, from a directory of the
    // test's.
    void SetUp() override {
        StandinTest::SetUp();
        fs::create_directory(kFrom);
        set_variable("ROMGEN_STANDIN_FROM", (dir_ / kFrom).u8string());
        write_file(kBase + std::string(".out"), "");
    }

    // Runs dsphdr with romgen writing image (none: the test has put
    // something else in its place) in the pass under test and the worked
    // example in the other; checks the other pass when romgen ran.
    RunResult run_with(const std::optional<std::string>& image, const PassSample& pass) {
        if (image) {
            write_file(fs::path(kFrom) / image_name(pass), *image);
        }
        const PassSample& other = other_pass(pass);
        write_file(fs::path(kFrom) / image_name(other), kExampleImage);
        RunResult result = run_captured(built_program({DSPHDR_PATH, kBase}));
        if (romgen_ran()) {
            EXPECT_EQ(read_file(header_name(other)), expected_header(other, kExampleTable));
            EXPECT_FALSE(fs::exists(image_name(other)));
        }
        return result;
    }

    static std::string image_name(const PassSample& pass) {
        return kBase + std::string(pass.image_suffix);
    }
    static std::string header_name(const PassSample& pass) {
        return kBase + std::string(pass.header_suffix);
    }
    static std::string expected_header(const PassSample& pass, const std::string& table) {
        return ::expected_header(header_name(pass), kBase + std::string(pass.array_suffix), table);
    }

    static constexpr const char* kBase = "app";
    static constexpr const char* kFrom = "romgen-writes";
};

class ImageInPass : public ImageRun,
                    public testing::WithParamInterface<std::tuple<ImageCase, PassSample>> {};

TEST_P(ImageInPass, HeaderStatusAndImage) {
    const auto& [c, pass] = GetParam();
    RunResult result = run_with(c.image, pass);
    const bool accepted = *c.message == '\0';
    EXPECT_EQ(result.status, accepted ? 0 : 1);
    EXPECT_EQ(result.output, with_text_line_ends(c.message));
    EXPECT_EQ(read_file(header_name(pass)), expected_header(pass, c.table));
    if (accepted) {
        EXPECT_FALSE(fs::exists(image_name(pass)));
    } else {
        EXPECT_EQ(read_file(image_name(pass)), c.image);
    }
}

std::string
case_in_pass_name(const testing::TestParamInfo<std::tuple<ImageCase, PassSample>>& info) {
    return image_case_name(std::get<0>(info.param)) + "In" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Accepted, ImageInPass,
                         testing::Combine(testing::ValuesIn(kAcceptedImages),
                                          testing::ValuesIn(kPassSamples)),
                         case_in_pass_name);
INSTANTIATE_TEST_SUITE_P(Refused, ImageInPass,
                         testing::Combine(testing::ValuesIn(kRefusedImages),
                                          testing::ValuesIn(kPassSamples)),
                         case_in_pass_name);

class FileInPass : public ImageRun, public testing::WithParamInterface<PassSample> {};

// Something put where the image belongs.
struct Leftover {
    const char* name;
    std::function<void(const fs::path&)> put;
};

#ifndef _WIN32
// The other end of a pseudo-terminal, kept open while a test runs.
struct Terminal {
    Terminal() : master(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
    }
    ~Terminal() {
        close(master);
    }
    int master;
};
#endif

// Whatever an earlier run left in the image's place goes before romgen runs,
// the link and not what it names: romgen then writes no file through a link,
// opens no FIFO that would make it wait, and the pass reads this run's image.
TEST_P(FileInPass, LeftoverIsRemovedBeforeRomgen) {
    std::vector<Leftover> leftovers = {
        {"image", [](const fs::path& at) { write_file(at, kEndRecord + "\n"); }},
        // Windows refuses to delete a read-only file, where POSIX looks only
        // at the directory's permissions; the tool removes it on both.
        {"read-only image", [](const fs::path& at) {
             write_file(at, kEndRecord + "\n");
             fs::permissions(at, fs::perms::all, fs::perm_options::remove);
         }}};
#ifndef _WIN32
    leftovers.push_back(
        {"link to a file", [](const fs::path& at) { fs::create_symlink("kept.txt", at); }});
    Terminal terminal;
    leftovers.push_back({"link to a terminal", [&terminal](const fs::path& at) {
                             fs::create_symlink(ptsname(terminal.master), at);
                         }});
    leftovers.push_back(
        {"link to a device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }});
    leftovers.push_back(
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }});
#endif
    write_file("kept.txt", "kept\n");
    for (const Leftover& leftover : leftovers) {
        leftover.put(image_name(GetParam()));
        RunResult result = run_with(kExampleImage, GetParam());
        EXPECT_EQ(result.status, 0) << leftover.name;
        EXPECT_EQ(result.output, "") << leftover.name;
        EXPECT_EQ(read_file(header_name(GetParam())), expected_header(GetParam(), kExampleTable))
            << leftover.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(image_name(GetParam())))) << leftover.name;
        EXPECT_EQ(read_file("kept.txt"), "kept\n") << leftover.name;
    }
}

// A directory in the image's place is not removed: the run ends before
// romgen, naming it, and no header is written.
TEST_P(FileInPass, DirectoryInImagePlaceStopsTheRun) {
    fs::create_directories(fs::path(image_name(GetParam())) / "inside");
    RunResult result = run_with(kExampleImage, GetParam());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_text_line_ends(kImageNotRemoved + image_name(GetParam()) + "\n"));
    EXPECT_FALSE(romgen_ran());
    EXPECT_TRUE(fs::is_directory(fs::path(image_name(GetParam())) / "inside"));
    for (const PassSample& pass : kPassSamples) {
        EXPECT_FALSE(fs::exists(header_name(pass))) << pass.name;
    }
}

// The one silent failure, an image that romgen did not write: no message, and
// no header, even with that image left by an earlier run.
TEST_P(FileInPass, MissingImage) {
    write_file(image_name(GetParam()), kExampleImage);
    RunResult result = run_with(std::nullopt, GetParam());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists(header_name(GetParam())));
    EXPECT_FALSE(fs::exists(image_name(GetParam())));
}

TEST_P(FileInPass, HeaderThatCannotBeCreated) {
    fs::create_directory(header_name(GetParam()));
    RunResult result = run_with(kExampleImage, GetParam());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              with_text_line_ends(kHeaderNotCreated + header_name(GetParam()) + "\n"));
    EXPECT_EQ(read_file(image_name(GetParam())), kExampleImage);
}

INSTANTIATE_TEST_SUITE_P(Passes, FileInPass, testing::ValuesIn(kPassSamples),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
