// SPDX-License-Identifier: MIT
#include "test_support.h"
#include "target_emulator.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <stdexcept>

// Serves the tests with scratch directories, whole-file reads and writes, and the time bounds for
// the programs they start. The bounds build on each other: test_slowdown scales run_time_limit,
// which run_deadline turns into a moment on the steady clock. Failed reads, failed writes and a
// bad slowdown setting are thrown as std::runtime_error.
fs::path make_scratch_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        fs::path dir = fs::temp_directory_path() / ("dsphdr-test-" + std::to_string(random()));
        // False means the name was already taken, so another is drawn; other failures throw, which
        // ends the loop.
        if (fs::create_directory(dir)) {
            return dir;
        }
    }
}

namespace {

struct ProgramScratchDir {
    fs::path path = make_scratch_dir();
    ~ProgramScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

const fs::path& program_scratch_dir() {
    // Made on the first call and removed at normal exit; std::_Exit skips the removal.
    static const ProgramScratchDir dir;
    return dir.path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing first brings out errors of buffered writes, which the stream's destructor would
    // swallow; a failed open is caught here too.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

fs::path utf8_path(const std::string& name) {
    return fs::u8path(name);
}

std::vector<std::string> built_program(std::vector<std::string> argv) {
    const std::vector<std::string> emulator = {TARGET_EMULATOR_WORDS};
    argv.insert(argv.begin(), emulator.begin(), emulator.end());
    return argv;
}

int test_slowdown() {
    const char* factor = std::getenv("DSPHDR_TEST_SLOWDOWN");
    if (factor == nullptr) {
        return 1;
    }
    char* end = nullptr;
    long value = std::strtol(factor, &end, 10);
    // Refuses "", "3x" and 0; an overflowing number saturates to LONG_MAX and fails the upper
    // bound, so the cast below loses nothing.
    if (end == factor || *end != '\0' || value < 1 || value > 1000) {
        throw std::runtime_error("DSPHDR_TEST_SLOWDOWN is not a whole number from 1 to 1000");
    }
    return static_cast<int>(value);
}

std::chrono::seconds run_time_limit() {
    return std::chrono::seconds(20 * test_slowdown());
}

std::chrono::steady_clock::time_point run_deadline() {
    const auto now = std::chrono::steady_clock::now();
    const auto own_end = now + run_time_limit();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return own_end;
    }
    // The test's start is on the system clock, in milliseconds.
    const auto test_start = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(test->result()->start_timestamp()));
    // Carries the time left from the system clock to the steady one: with a 20 s limit and a test
    // begun 15 s ago, this is now + 5 s, earlier than own_end.
    const auto test_end = now + (test_start + run_time_limit() - std::chrono::system_clock::now());
    return std::min(own_end,
                    std::chrono::time_point_cast<std::chrono::steady_clock::duration>(test_end));
}

void throw_ran_too_long(const std::string& program) {
    throw std::runtime_error(program + " was still running " +
                             std::to_string(run_time_limit().count()) +
                             " s after it or its test started: it and every process it started "
                             "were ended");
}

RunResult run_captured(const std::vector<std::string>& argv) {
    return run_captured_together({argv})[0];
}
