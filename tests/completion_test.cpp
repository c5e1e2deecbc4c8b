// SPDX-License-Identifier: MIT
// The bash completion of both commands, run in bash as bash-completion runs
// it: the file is sourced, the function that the command's registration
// names is called with the words on the line, and its replies are compared,
// in a scratch directory of base names, directories and files of other
// kinds.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Sources the completion file ($1) in the directory $2, which is HOME too,
// and completes the last of the words that follow, the command's name
// first. The command must be completed as file names are (quoted, a slash
// after a directory).
const char kCompleteScript[] = R"(
source "$1" || exit 3
cd "$2" || exit 3
HOME=$2
shift 2
registration=$(complete -p "$1") || exit 4
[[ $registration == *' -o filenames '* ]] || exit 5
function=${registration##*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for reply in "${COMPREPLY[@]}"; do
    printf '%s\n' "$reply"
done
)";

struct CompletionCase {
    std::vector<std::string> words; // the command, then the words typed, the last being completed
    std::vector<std::string> replies;
};

const CompletionCase kCases[] = {
    // dsphdr: the bases of .out files and the directories, never another file.
    {{"dsphdr", ""}, {".hidden", "app", "build.out", "dsp", "half", "my dir"}},
    {{"dsphdr", "a"}, {"app"}},
    {{"dsphdr", "app"}, {"app"}},
    {{"dsphdr", "d"}, {"dsp"}},
    {{"dsphdr", "dsp/"}, {"dsp/filter"}},
    {{"dsphdr", "dsp/f"}, {"dsp/filter"}},
    {{"dsphdr", "notes"}, {}},
    {{"dsphdr", "build"}, {"build.out"}},
    {{"dsphdr", "my\\ d"}, {"my dir"}},
    {{"dsphdr", "my\\ dir/"}, {"my dir/a b"}},
    {{"dsphdr", "\"my dir/a"}, {"my dir/a b"}},
    {{"dsphdr", "'my dir/"}, {"my dir/a b"}},
    {{"dsphdr", "-"}, {"--help", "--version", "-h"}},
    {{"dsphdr", "--v"}, {"--version"}},
    {{"dsphdr", "~/"}, {"~/.hidden", "~/app", "~/build.out", "~/dsp", "~/half", "~/my dir"}},
    {{"dsphdr", "~/dsp/f"}, {"~/dsp/filter"}},
    {{"dsphdr", "app", ""}, {}},
    // A name holding a line end is never offered, nor any piece of it.
    {{"dsphdr", "line"}, {}},
    {{"dsphdr", "new"}, {}},
    {{"dsphdr-info", "new"}, {}},
    // dsphdr-trace: as dsphdr.
    {{"dsphdr-trace", ""}, {".hidden", "app", "build.out", "dsp", "half", "my dir"}},
    {{"dsphdr-trace", "dsp/f"}, {"dsp/filter"}},
    {{"dsphdr-trace", "--v"}, {"--version"}},
    {{"dsphdr-trace", "app", ""}, {}},
    // dsphdr-info: the bases with both headers, after --list too.
    {{"dsphdr-info", ""}, {"app", "build.out", "dsp", "my dir"}},
    {{"dsphdr-info", "h"}, {}},
    {{"dsphdr-info", "dsp/"}, {"dsp/filter"}},
    {{"dsphdr-info", "~/d"}, {"~/dsp"}},
    {{"dsphdr-info", "~/dsp/"}, {"~/dsp/filter"}},
    {{"dsphdr-info", "--"}, {"--help", "--list", "--version"}},
    {{"dsphdr-info", "--list", "a"}, {"app"}},
    {{"dsphdr-info", "--list", "app", ""}, {}},
    {{"dsphdr-info", "app", ""}, {}},
    // dsphdr-pack: the bases with both headers, alone or after --window N.
    {{"dsphdr-pack", ""}, {"app", "build.out", "dsp", "my dir"}},
    {{"dsphdr-pack", "h"}, {}},
    {{"dsphdr-pack", "--"}, {"--help", "--version", "--window"}},
    {{"dsphdr-pack", "--window", ""}, {"10", "11", "12", "8", "9"}},
    {{"dsphdr-pack", "--window", "1"}, {"10", "11", "12"}},
    {{"dsphdr-pack", "--window", "9", "dsp/"}, {"dsp/filter"}},
    {{"dsphdr-pack", "--window", "9", "app", ""}, {}},
    {{"dsphdr-pack", "app", ""}, {}},
};

class Completion : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        fs::create_directories(dir_ / "dsp");
        fs::create_directories(dir_ / "my dir");
        fs::create_directories(dir_ / "build.out");
        fs::create_directories(dir_ / "line\nend");
        for (const char* name :
             {"app.out", "app_code.h", "app_data.h", "notes.txt", ".hidden.out", "half.out",
              "half_code.h", "dsp/filter.out", "dsp/filter_code.h", "dsp/filter_data.h",
              "dsp/filter.i00", "my dir/a b.out", "my dir/a b_code.h", "my dir/a b_data.h",
              "new\nline.out", "new\nline_code.h", "new\nline_data.h"}) {
            write_file(dir_ / name, "");
        }
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    // The replies to completing the last of the words, sorted.
    std::vector<std::string> complete(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {BASH_PATH,       "-c",         kCompleteScript, "bash",
                                         COMPLETION_FILE, dir_.string()};
        argv.insert(argv.end(), words.begin(), words.end());
        RunResult result = run_captured(argv);
        EXPECT_EQ(result.status, 0) << "the completion could not be run";
        std::vector<std::string> replies;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            replies.push_back(line);
        }
        std::sort(replies.begin(), replies.end());
        return replies;
    }

    fs::path dir_;
};

TEST_F(Completion, CompletesBasesDirectoryByDirectory) {
    ASSERT_TRUE(fs::exists(BASH_PATH)) << "bash, which runs the completion, was not found";
    for (const CompletionCase& test_case : kCases) {
        std::string line;
        for (const std::string& word : test_case.words) {
            line += "[" + word + "]";
        }
        EXPECT_EQ(complete(test_case.words), test_case.replies) << line;
    }
}

} // namespace
