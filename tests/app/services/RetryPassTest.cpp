#include "app/services/RetryPass.h"

#include "app/engine/LeftRunningThreads.h"

#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace aurel {
namespace {

using namespace std::chrono_literals;

class RetryPassTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString toneFile(const char* name, double hz)
    {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(test::writeToneFile(path.toStdString(), hz, 4, 44100, 1));
        return path;
    }
    QString silentFile(const char* name)
    {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(test::writeWav(path.toStdString(), test::tone(440, 3, 44100, 1, 0.0)));
        return path;
    }

    QTemporaryDir dir;
};

// Waits for `done` without running the event loop, so that nothing posted meanwhile is
// handled yet.
template <class Done>
bool waitWithoutEvents(Done done, std::chrono::milliseconds timeout = 60s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool passThreadRuns()
{
    return test::threadRuns(kRetryThreadName);
}

TEST_F(RetryPassTest, APassReportsEverySongInOrderWithItsPitchOrItsReason)
{
    const QString quiet = silentFile("quiet.wav");
    const QString tone = toneFile("tone.wav", 440);
    RetryPass pass;
    std::optional<QList<HardResult>> got;
    QObject::connect(&pass, &RetryPass::finished, &pass, [&](const QList<HardResult>& r) { got = r; });
    ASSERT_TRUE(pass.start({quiet, tone}));
    EXPECT_TRUE(pass.busy());
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 120000));
    EXPECT_FALSE(pass.busy());
    ASSERT_EQ(got->size(), 2);
    EXPECT_EQ(got->at(0).path, quiet);
    EXPECT_LE(got->at(0).hz, 0.0);
    EXPECT_EQ(got->at(0).reason, QString::fromUtf8("无有效音频峰（疑似静音/纯噪声）"));
    EXPECT_EQ(got->at(1).path, tone);
    EXPECT_NEAR(got->at(1).hz, 440.0, 1.0);
    EXPECT_GT(got->at(1).confidence, 0.0);
    EXPECT_TRUE(got->at(1).reason.isEmpty());
}

// A measurement the test holds until it lets it go; it records the songs it was asked
// for. Shared with the pass's thread, which may outlive a failed test's scope.
struct HeldMeasure : std::enable_shared_from_this<HeldMeasure> {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool released = false;         // guarded by mutex
    bool releasedByWatchdog = false; // guarded by mutex
    QStringList asked;             // guarded by mutex

    RetryPass::MeasureSong function()
    {
        return [self = shared_from_this()](const QString& path) {
            std::unique_lock lock(self->mutex);
            self->asked << path;
            self->changed.notify_all();
            self->changed.wait(lock, [&] { return self->released; });
            return HardResult{path, 440, 1, {}};
        };
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    QStringList songsAsked()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    bool watchdogReleased()
    {
        std::lock_guard lock(mutex);
        return releasedByWatchdog;
    }
    // Releases the song, unless released or stopped before, once `limit` has passed:
    // a call that waits for the song then returns instead of hanging the test.
    std::jthread watchdog(std::chrono::seconds limit)
    {
        return std::jthread([self = shared_from_this(), limit](std::stop_token stop) {
            std::unique_lock lock(self->mutex);
            if (self->changed.wait_for(lock, stop, limit, [&] { return self->released; }) || stop.stop_requested())
                return;
            self->released = true;
            self->releasedByWatchdog = true;
            self->changed.notify_all();
        });
    }
};

// Lets the held song go at the end of a scope, also when an assertion left it early.
struct ReleaseAtEnd {
    std::shared_ptr<HeldMeasure> held;
    ~ReleaseAtEnd() { held->release(); }
};

TEST_F(RetryPassTest, OnePassAtATimeAndNoneAfterStop)
{
    const auto held = std::make_shared<HeldMeasure>();
    const ReleaseAtEnd releaseAtEnd{held};
    RetryPass pass(held->function());
    int reports = 0;
    QObject::connect(&pass, &RetryPass::finished, &pass, [&] { ++reports; });
    ASSERT_TRUE(pass.start({QStringLiteral("a")}));
    EXPECT_FALSE(pass.start({QStringLiteral("b")})) << "a pass is running";
    held->release();
    ASSERT_TRUE(test::waitUntil([&] { return reports == 1; }, 60000));
    EXPECT_FALSE(pass.busy());
    ASSERT_TRUE(pass.start({QStringLiteral("c")})) << "the first pass has reported";
    ASSERT_TRUE(test::waitUntil([&] { return reports == 2; }, 60000));
    EXPECT_EQ(held->songsAsked(), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_TRUE(pass.stop());
    EXPECT_FALSE(pass.start({QStringLiteral("d")})) << "stopped for good";
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(reports, 2);
}

// Whoever owns the pass may stop it or go while it runs, or after it posted its results:
// nothing is delivered after that, a song under way is measured to its end and none
// follows it, and the pass's thread is joined: at once when it ended within the bound,
// else by the keeper of threads left running once its song ends.
TEST_F(RetryPassTest, AStoppedPassDeliversNothingAndLeavesNoThread)
{
    enum class When { WhileASongIsMeasured, AfterItsResultsWerePosted };
    enum class How { Stopped, Destroyed };
    struct Case {
        const char* name;
        When when;
        How how;
    };
    const Case cases[] = {
        {"stopped while a song is measured", When::WhileASongIsMeasured, How::Stopped},
        {"destroyed while a song is measured", When::WhileASongIsMeasured, How::Destroyed},
        {"stopped after its results were posted", When::AfterItsResultsWerePosted, How::Stopped},
        {"destroyed after its results were posted", When::AfterItsResultsWerePosted, How::Destroyed},
    };
    const QStringList songs{QStringLiteral("first"), QStringLiteral("second")};
    for (const Case& c : cases) {
        ASSERT_FALSE(passThreadRuns()) << c.name;
        const auto held = std::make_shared<HeldMeasure>();
        const ReleaseAtEnd releaseAtEnd{held};
        auto pass = std::make_unique<RetryPass>(held->function());
        bool delivered = false;
        QObject::connect(pass.get(), &RetryPass::finished, pass.get(), [&] { delivered = true; });
        ASSERT_TRUE(pass->start(songs)) << c.name;

        if (c.when == When::AfterItsResultsWerePosted) {
            held->release();
            // The thread ends after posting; the event loop has not run since.
            ASSERT_TRUE(waitWithoutEvents([&] { return held->songsAsked() == songs; })) << c.name;
            ASSERT_TRUE(waitWithoutEvents([] { return !passThreadRuns(); })) << c.name;
            if (c.how == How::Stopped)
                EXPECT_TRUE(pass->stop()) << c.name << ": nothing left running";
            else
                pass.reset();
        } else {
            ASSERT_TRUE(waitWithoutEvents([&] { return held->songsAsked().size() == 1; })) << c.name;
            ASSERT_TRUE(passThreadRuns()) << c.name;
            if (c.how == How::Stopped) {
                // The song under way outlasts a bound of nothing.
                EXPECT_FALSE(pass->stop(0ms)) << c.name;
            } else {
                // The song hangs (a file that stopped answering) past the destructor's
                // bound; the destructor returns all the same.
                std::jthread watchdog = held->watchdog(60s);
                pass.reset();
                watchdog.request_stop();
                watchdog.join();
                EXPECT_FALSE(held->watchdogReleased()) << c.name << ": the destructor waited for the song";
            }
            EXPECT_TRUE(passThreadRuns()) << c.name << ": the song under way goes on";
            held->release();
            ASSERT_TRUE(waitWithoutEvents([] { return !passThreadRuns(); })) << c.name;
            EXPECT_TRUE(waitWithoutEvents([] { return detail::LeftRunningThreads::stillRunning() == 0; }))
                << c.name << ": the keeper joined the thread once it ended";
            EXPECT_EQ(held->songsAsked(), QStringList{songs.first()}) << c.name << ": no song after the stop";
        }
        EXPECT_FALSE(passThreadRuns()) << c.name << ": the thread was joined";
        ASSERT_TRUE(test::waitForPostedEvents()) << c.name;
        EXPECT_FALSE(delivered) << c.name;
        pass.reset();
    }
}

} // namespace
} // namespace aurel
