// Work done away from the window's thread: its result, or its failure, comes
// back only through the window's queue, and never once the window dropped it.
#include "core/OffWindowThread.h"
#include "core/RunThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace qdb;
using namespace std::chrono_literals;

// The window's thread as the test's own: what is posted waits in a queue until run.
class Window {
public:
    OffWindowThread::Post post() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(mutex_);
                queued_.push_back(std::move(call));
            }
            posted_.notify_all();
        };
    }
    bool waitForPost() {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, 30s, [&] { return !queued_.empty(); });
    }
    void runPosted() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(queued_);
        }
        for (auto& call : calls)
            call();
    }
    bool nothingPosted() {
        std::lock_guard lock(mutex_);
        return queued_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queued_;
};

struct Outcome {
    bool done = false;
    std::string result;
    std::string failure;
    std::thread::id thread;
};

std::function<void(std::string, std::exception_ptr)> Record(Outcome& outcome) {
    return [&outcome](std::string result, std::exception_ptr failure) {
        outcome.done = true;
        outcome.result = std::move(result);
        outcome.thread = std::this_thread::get_id();
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                outcome.failure = e.what();
            }
        }
    };
}

TEST(OffWindowThread, TheResultOrTheFailureComesBackOnTheWindowsThread) {
    const struct {
        const char* what;
        std::function<std::string()> work;
        std::string result, failure;
    } cases[] = {
        {"a result", [] { return std::string("servidor"); }, "servidor", ""},
        {"a failure", []() -> std::string { throw std::runtime_error("disco cheio"); }, "",
         "disco cheio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        Outcome outcome;
        auto handle = OffWindowThread::Start<std::string>(window.post(), c.work, Record(outcome));
        ASSERT_TRUE(window.waitForPost());
        EXPECT_FALSE(outcome.done) << "called on the work's thread";
        window.runPosted();
        EXPECT_TRUE(outcome.done);
        EXPECT_EQ(outcome.thread, std::this_thread::get_id());
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.failure, c.failure);
        ASSERT_TRUE(RunThreads::WaitForAll(30s));
    }
}

// Dropped while the work runs, or after its result was posted but before the
// window ran it: the window never hears of it, and the thread still ends.
TEST(OffWindowThread, ADroppedHandleHearsNothing) {
    for (const bool afterPost : {false, true}) {
        SCOPED_TRACE(afterPost ? "after the post" : "while the work runs");
        Window window;
        Outcome outcome;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto handle = OffWindowThread::Start<std::string>(
            window.post(),
            [released] {
                released.wait();
                return std::string("tarde");
            },
            Record(outcome));
        if (afterPost) {
            release.set_value();
            ASSERT_TRUE(window.waitForPost());
            handle.reset();
        } else {
            handle.reset();
            release.set_value();
        }
        ASSERT_TRUE(RunThreads::WaitForAll(30s));
        if (!afterPost) {
            EXPECT_TRUE(window.nothingPosted());
        }
        window.runPosted();
        EXPECT_FALSE(outcome.done);
    }
}

} // namespace
