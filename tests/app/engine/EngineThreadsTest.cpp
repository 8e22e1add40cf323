#include "app/engine/LeftRunningThreads.h"
#include "app/engine/PreciseQueue.h"
#include "app/engine/WorkerThreads.h"
#include "tests/app/engine/ControllerFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace aurel {
namespace {

using detail::LeftRunningThreads;
using detail::WorkerThreads;
using test::ResultGate;
using test::threadNames;
using test::waitUntil;
using Step = ResultGate::Step;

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

// --- the precise measurement's queue ---

// The worker gives its measurement room back when it must wait: it is told so before
// the wait, outside the queue's lock (what it does there may push to the queue), and not
// when there is work to take.
TEST(PreciseQueueTest, AWorkerThatMustWaitIsToldOnceOutsideTheLock)
{
    detail::PreciseQueue queue;
    const auto any = [](const std::string&) { return true; };
    int told = 0;
    queue.pushBack({"a.mp3"});
    auto job = queue.take(any, {}, [&] { ++told; });
    ASSERT_TRUE(job);
    EXPECT_EQ(job->toMeasure, "a.mp3");
    EXPECT_EQ(told, 0) << "there was work: no wait";

    job = queue.take(any, {}, [&] {
        ++told;
        queue.pushBack({"b.mp3"});
    });
    ASSERT_TRUE(job);
    EXPECT_EQ(job->toMeasure, "b.mp3");
    EXPECT_EQ(told, 1);

    std::jthread closer;
    job = queue.take(any, {}, [&] {
        ++told;
        closer = std::jthread([&queue] { queue.close(); });
    });
    EXPECT_FALSE(job);
    EXPECT_EQ(told, 2);
}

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

// --- the engine's threads ---

class EngineThreadsTest : public test::ControllerFixture {
protected:
    EngineThreadsTest() : ControllerFixture(4.0) {}

    void SetUp() override
    {
        // ThreadSanitizer starts a helper thread of its own with the first thread of the
        // program: one started and joined first has it counted already. Threads an
        // earlier test left to the keeper have ended.
        std::thread([] {}).join();
        ASSERT_TRUE(waitUntil([] { return LeftRunningThreads::stillRunning() == 0; }, 60000));
        before_ = threadNames();
        ControllerFixture::SetUp();
    }

    QStringList before_;
};

// A controller that played, measured, saved and recorded a measurement leaves no thread
// behind when it is destroyed, but the measurement hung on purpose, which the keeper
// holds and joins once it ends.
TEST_F(EngineThreadsTest, NoThreadOutlivesTheControllerButTheMeasurementThatHangs)
{
    // Played: an unknown song, measured quickly and then precisely while it is loaded,
    // paused so that it stays loaded for as long as that and the save take.
    const std::string song = tone("song.wav", 440.0, 6);
    controller_->selectSong(song);
    ASSERT_TRUE(waitUntil([&] { return samplesWritten(0) > 0; })) << "the song plays";
    ASSERT_EQ(controller_->state().state, PlayState::Playing);
    controller_->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Quick, song) == 1; }, 60000)) << "the quick measurement";
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Precise, song) == 1; }, 60000))
        << "the precise measurement";
    // Saved.
    controller_->requestSave((dir_.path() + QStringLiteral("/out")).toStdString());
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Save, song) == 1; }, 120000)) << "the save";
    // A measurement made outside the engine, put into the cache.
    const std::string other = tone("other.wav", 440.0, 1);
    controller_->recordMeasurement(other, 440.0, 0.9);
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Record, other) == 1; })) << "the record";
    controller_->stop();

    // And a precise measurement that hangs (a song on a disk that stopped answering).
    const std::string hangs = tone("hangs.wav", 440.0, 2);
    gate_->hold(Step::Precise);
    controller_->preloadCache({hangs});
    ASSERT_TRUE(waitUntil([&] { return gate_->waiting(Step::Precise, hangs) == 1; }, 60000)) << "a worker took it";

    controller_.reset();
    QStringList expected = before_;
    expected << QStringLiteral("aurel-precise");
    QStringList now = threadNames();
    expected.sort();
    now.sort();
    EXPECT_EQ(now, expected) << "only the hung measurement is left running";
    EXPECT_EQ(LeftRunningThreads::stillRunning(), 1) << "and the keeper holds it";

    gate_->release(Step::Precise);
    EXPECT_TRUE(waitUntil([] { return LeftRunningThreads::stillRunning() == 0; }, 30000))
        << "the keeper joins it once it ends";
    now = threadNames();
    now.sort();
    QStringList after = before_;
    after.sort();
    EXPECT_EQ(now, after);
}

} // namespace
} // namespace aurel
