// SPDX-License-Identifier: MIT
// The fixture for tests that start the romgen stand-in (STANDIN_DIR).
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Each test runs in a scratch directory of its own, with the stand-in first
// on PATH, none of its failure switches set, and its argument log kept in
// that directory.
class StandinTest : public testing::Test {
  protected:
    void SetUp() override {
        old_dir_ = fs::current_path();
        old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        dir_ = make_scratch_dir();
        fs::current_path(dir_);
        reset_environment();
        set_variable("ROMGEN_STANDIN_LOG", (dir_ / "romgen.args").u8string());
    }
    void TearDown() override {
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
        reset_environment();
        set_variable("PATH", old_path_);
        unset_variable("ROMGEN_STANDIN_LOG");
    }

    void reset_environment() {
        set_variable("PATH", STANDIN_DIR + (kPathListSeparator + old_path_));
        for (const char* name :
             {"ROMGEN_STANDIN_EXIT", "ROMGEN_STANDIN_SIGNAL", "ROMGEN_STANDIN_ONLY",
              "ROMGEN_STANDIN_SAY", "ROMGEN_STANDIN_FROM", "ROMGEN_STANDIN_SIGPIPE",
              "ROMGEN_STANDIN_LOCK", "ROMGEN_STANDIN_UNREADABLE"}) {
            unset_variable(name);
        }
    }

    bool romgen_ran() const {
        return fs::exists(dir_ / "romgen.args");
    }

    std::string romgen_arguments() const {
        return read_file(dir_ / "romgen.args");
    }

    fs::path dir_;
    fs::path old_dir_;
    std::string old_path_;
};
