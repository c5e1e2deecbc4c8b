// SPDX-License-Identifier: MIT
// The entry point of every test program: it bounds the program itself, as
// run_captured bounds the programs it starts, so that a test that loops or
// writes without end in the code it calls fails in seconds.
#include "test_support.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Ends the test program with a line naming the test when a test runs past
// its time. It waits a little longer than run_captured gives the programs a
// test starts, so that a run still going is ended first, with every process
// it started.
class TestWatchdog : public testing::EmptyTestEventListener {
  public:
    explicit TestWatchdog(std::chrono::seconds limit)
        : limit_(limit), grace_(limit / 20), thread_([this] { watch(); }) {}

    ~TestWatchdog() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    void OnTestStart(const testing::TestInfo& test) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            test_ = std::string(test.test_suite_name()) + "." + test.name();
            deadline_ = std::chrono::steady_clock::now() + limit_ + grace_;
            armed_ = true;
        }
        changed_.notify_one();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_ = false;
        }
        changed_.notify_one();
    }

  private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "%s ran longer than %lld s: the test program was ended\n",
                             test_.c_str(), static_cast<long long>(limit_.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds limit_;
    const std::chrono::seconds grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string test_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool stopping_ = false;
    std::thread thread_; // last, so that it starts once the rest is made
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    try {
        bound_file_size();
        TestWatchdog watchdog(run_time_limit());
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        listeners.Append(&watchdog);
        const int status = RUN_ALL_TESTS();
        listeners.Release(&watchdog);
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
