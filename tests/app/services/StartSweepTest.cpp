#include "app/services/StartSweep.h"

#include "app/engine/LeftRunningThreads.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace aurel {
namespace {

// What the sweep's work did, shared with it: it outlives the test's own frame.
struct Seen {
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
};

// A sweep over a folder that takes long to walk ends soon after it is asked to: stop()
// returns with the sweep ended and its thread joined.
TEST(StartSweep, AStopWhileTheSweepRunsEndsItAndJoinsItsThread)
{
    auto seen = std::make_shared<Seen>();
    StartSweep sweep;
    sweep.start([seen](std::stop_token stop) {
        seen->began = true;
        std::mutex mutex;
        std::condition_variable_any asked;
        std::unique_lock lock(mutex);
        asked.wait(lock, stop, [] { return false; }); // a long walk, checking between files
        // The file in hand is finished after the request.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seen->ended = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen->began.load(); }));
    EXPECT_TRUE(sweep.stop());
    EXPECT_TRUE(seen->ended) << "stop returned before the sweep had ended";
    EXPECT_TRUE(sweep.stop()) << "a second stop has nothing to do";
}

// A sweep blocked in one call on a folder that does not answer is waited for a bounded
// time only: stop() returns, the sweep is not detached but kept, and its thread is
// joined once it has ended.
TEST(StartSweep, ASweepThatOutlivesTheBoundIsKeptAndJoinedOnceItEnds)
{
    const int keptBefore = detail::LeftRunningThreads::stillRunning();
    auto seen = std::make_shared<Seen>();
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    {
        StartSweep sweep;
        sweep.start([seen, answered](std::stop_token) {
            seen->began = true;
            answered.wait(); // the folder answers when the test says so
            seen->ended = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return seen->began.load(); }));
        EXPECT_FALSE(sweep.stop(std::chrono::milliseconds(50))) << "the hung sweep counted as ended";
        EXPECT_FALSE(seen->ended);
    }
    EXPECT_EQ(detail::LeftRunningThreads::stillRunning(), keptBefore + 1) << "the sweep's thread is kept";
    answer.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return detail::LeftRunningThreads::stillRunning() == keptBefore; }))
        << "the kept sweep was not joined after it ended";
    EXPECT_TRUE(seen->ended);
}

TEST(StartSweep, AStoppedSweepStartsNothing)
{
    auto seen = std::make_shared<Seen>();
    StartSweep sweep;
    EXPECT_TRUE(sweep.stop()) << "a sweep that never ran has ended";
    sweep.start([seen](std::stop_token) { seen->began = true; });
    EXPECT_TRUE(sweep.stop());
    EXPECT_FALSE(seen->began);
}

} // namespace
} // namespace aurel
