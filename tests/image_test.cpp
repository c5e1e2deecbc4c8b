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
#include <unistd.h>
#endif

namespace {

class ImageRun : public StandinTest {
  protected:
    // The stand-in succeeds without writing an image: the test writes both,
    // byte for byte.
    void SetUp() override {
        StandinTest::SetUp();
        set_variable("ROMGEN_STANDIN_EXIT", "0");
        write_file(kBase + std::string(".out"), "");
    }

    // Runs dsphdr with image (none: the test has put something else in its
    // place) in the pass under test and the worked example in the other;
    // checks the other pass.
    RunResult run_with(const std::optional<std::string>& image, const Pass& pass) {
        if (image) {
            write_file(image_name(pass), *image);
        }
        const Pass& other = other_pass(pass);
        write_file(image_name(other), kExampleImage);
        RunResult result = run_captured(built_program({DSPHDR_PATH, kBase}));
        EXPECT_EQ(read_file(header_name(other)), expected_header(other, kExampleTable));
        EXPECT_FALSE(fs::exists(image_name(other)));
        return result;
    }

    static std::string image_name(const Pass& pass) {
        return kBase + std::string(pass.image_suffix);
    }
    static std::string header_name(const Pass& pass) {
        return kBase + std::string(pass.header_suffix);
    }
    static std::string expected_header(const Pass& pass, const std::string& table) {
        return ::expected_header(header_name(pass), kBase + std::string(pass.array_suffix), table);
    }

    static constexpr const char* kBase = "app";
};

class ImageInPass : public ImageRun,
                    public testing::WithParamInterface<std::tuple<ImageCase, Pass>> {};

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

std::string case_in_pass_name(const testing::TestParamInfo<std::tuple<ImageCase, Pass>>& info) {
    return image_case_name(std::get<0>(info.param)) + "In" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Accepted, ImageInPass,
                         testing::Combine(testing::ValuesIn(kAcceptedImages),
                                          testing::ValuesIn(kPasses)),
                         case_in_pass_name);
INSTANTIATE_TEST_SUITE_P(Refused, ImageInPass,
                         testing::Combine(testing::ValuesIn(kRefusedImages),
                                          testing::ValuesIn(kPasses)),
                         case_in_pass_name);

class FileInPass : public ImageRun, public testing::WithParamInterface<Pass> {};

// Something that is not a regular file, put where the image belongs.
struct NoFile {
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

// What is not a regular file counts as a missing image: it is not read, since
// a terminal or a device could make the run wait for ever or feed it without
// end, and it is left in place.
TEST_P(FileInPass, ImageThatIsNoFileCountsAsMissing) {
    std::vector<NoFile> no_files = {
        {"directory", [](const fs::path& at) { fs::create_directory(at); }}};
#ifndef _WIN32
    Terminal terminal;
    no_files.push_back({"terminal", [&terminal](const fs::path& at) {
                            fs::create_symlink(ptsname(terminal.master), at);
                        }});
    no_files.push_back({"device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }});
#endif
    for (const NoFile& no_file : no_files) {
        no_file.put(image_name(GetParam()));
        RunResult result = run_with(std::nullopt, GetParam());
        EXPECT_EQ(result.status, 1) << no_file.name;
        EXPECT_EQ(result.output, "") << no_file.name;
        EXPECT_FALSE(fs::exists(header_name(GetParam()))) << no_file.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(image_name(GetParam())))) << no_file.name;
        fs::remove(image_name(GetParam()));
    }
}

// The one silent failure: no message, and no header.
TEST_P(FileInPass, MissingImage) {
    const Pass& other = other_pass(GetParam());
    write_file(image_name(other), kExampleImage);
    RunResult result = run_captured(built_program({DSPHDR_PATH, kBase}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists(header_name(GetParam())));
    EXPECT_EQ(read_file(header_name(other)), expected_header(other, kExampleTable));
}

TEST_P(FileInPass, HeaderThatCannotBeCreated) {
    fs::create_directory(header_name(GetParam()));
    RunResult result = run_with(kExampleImage, GetParam());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              with_text_line_ends(kHeaderNotCreated + header_name(GetParam()) + "\n"));
    EXPECT_EQ(read_file(image_name(GetParam())), kExampleImage);
}

INSTANTIATE_TEST_SUITE_P(Passes, FileInPass, testing::ValuesIn(kPasses),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
