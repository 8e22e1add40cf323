#include "app/engine/LeftRunningThreads.h"
#include "app/engine/WorkerThreads.h"
#include "tests/app/engine/ControllerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace aurel {
namespace {

using detail::LeftRunningThreads;
using detail::WorkerThreads;
using test::waitUntil;

// A door the test opens once; threads wait at it. Any thread.
class Door {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// --- the worker set on its own ---

TEST(WorkerThreadsTest, EndedThreadsAreJoinedAndNeverPileUp)
{
    WorkerThreads threads;
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(threads.start("test-short", [&ran](std::stop_token) { ++ran; }));
        ASSERT_TRUE(waitUntil([&] { return threads.running() == 0; }));
    }
    EXPECT_EQ(ran.load(), 50);
    // Each start joined the threads that had ended before it: only the last is left.
    EXPECT_LE(threads.handles(), 1);
    threads.reap();
    EXPECT_EQ(threads.handles(), 0);
}

TEST(WorkerThreadsTest, StopAndWaitStopsWhatListensAndGivesUpOnWhatDoesNot)
{
    WorkerThreads threads;
    Door door;
    // One thread ends when asked to stop, the other only when the door opens.
    ASSERT_TRUE(threads.start("test-stops", [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        cv.wait(lock, stop, [] { return false; });
    }));
    ASSERT_TRUE(threads.start("test-deaf", [&door](std::stop_token) { door.pass(); }));
    ASSERT_TRUE(waitUntil([&] { return threads.running() == 2; }));

    EXPECT_FALSE(threads.stopAndWait(WorkerThreads::Clock::now() + std::chrono::milliseconds(200)));
    EXPECT_EQ(threads.running(), 1) << "the thread that listens to its stop has ended";
    EXPECT_EQ(threads.handles(), 1) << "and was joined";
    EXPECT_FALSE(threads.start("test-late", [](std::stop_token) {})) << "a stopped set starts nothing";

    std::unique_ptr<WorkerThreads> left = threads.takeRunning();
    EXPECT_EQ(threads.handles(), 0);
    EXPECT_EQ(left->handles(), 1);
    door.open();
    EXPECT_TRUE(left->stopAndWait(WorkerThreads::Clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(left->handles(), 0);
}

// The last hold on the set's owner goes on one of the set's own threads: the set is
// destroyed there, and that thread's handle must be neither joined (it would wait for
// itself) nor destroyed while joinable (that ends the program); the keeper joins it.
TEST(WorkerThreadsTest, ASetDestroyedOnItsOwnThreadHandsThatThreadToTheKeeper)
{
    ASSERT_TRUE(waitUntil([] { return LeftRunningThreads::stillRunning() == 0; }, 60000))
        << "threads an earlier test left running have ended";
    struct Owner {
        WorkerThreads threads;
    };
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> alive = owner;
    Door door;
    ASSERT_TRUE(owner->threads.start("test-last", [self = owner, &door](std::stop_token) { door.pass(); }));
    owner.reset();
    EXPECT_FALSE(alive.expired()) << "the thread holds its owner";
    door.open();
    ASSERT_TRUE(waitUntil([&] { return alive.expired(); }));
    EXPECT_TRUE(waitUntil([] { return LeftRunningThreads::stillRunning() == 0; }))
        << "the keeper joined the thread once it had ended";
}

} // namespace
} // namespace aurel
