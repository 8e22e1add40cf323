/*
 * Runs the background pass that measures failed songs again, on real WAV files written to a
 * temporary folder. One test lets the pass finish and checks the results its callback delivers.
 * The other destroys the receiver or sets the shared stop flag while the pass may still be
 * running, then checks that the callback stays silent.
 */
#include "app/library/FailedSongRetry.h"

#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace aurel {
namespace {

class FailedSongRetryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A failed write marks the test as failed but still returns the path, because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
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
    // The pass's thread has ended once nothing holds its stop flag any more (the thread
    // and its posted report each hold one).
    static bool ended(const std::weak_ptr<std::atomic<bool>>& flag) { return flag.expired(); }

    QTemporaryDir dir;
};

TEST_F(FailedSongRetryTest, APassReportsEverySongInOrderWithItsPitchOrItsReason)
{
    // The silent song goes first, so the tone gets its result only if the pass carries on after a
    // song it could not measure.
    const QString quiet = silentFile("quiet.wav");
    const QString tone = toneFile("tone.wav", 440);
    QObject receiver;
    // The optional tells "not called yet" apart from a call with an empty list.
    std::optional<QList<HardResult>> got;
    RetryStop stop = startRetryPass({quiet, tone}, &receiver, [&](const QList<HardResult>& r) { got = r; });
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 120000));
    ASSERT_EQ(got->size(), 2);
    EXPECT_EQ(got->at(0).path, quiet);
    EXPECT_LE(got->at(0).hz, 0.0);
    EXPECT_EQ(got->at(0).reason, QString::fromUtf8("无有效音频峰（疑似静音/纯噪声）"));
    EXPECT_EQ(got->at(1).path, tone);
    EXPECT_NEAR(got->at(1).hz, 440.0, 1.0);
    EXPECT_GT(got->at(1).confidence, 0.0);
    EXPECT_TRUE(got->at(1).reason.isEmpty());
}

// Whoever started the pass may go while it runs: then nothing is called back, and a
// stopped pass takes no further song.
TEST_F(FailedSongRetryTest, APassWhoseOwnerWentReportsNothing)
{
    struct Case {
        const char* name;
        bool receiverGoes;
        bool stopped;
    };
    const Case cases[] = {
        {"the receiver is destroyed", true, false},
        {"the stop flag is set", false, true},
    };
    const QString first = toneFile("first.wav", 440);
    const QString second = toneFile("second.wav", 432);
    for (const Case& c : cases) {
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        RetryStop stop = startRetryPass({first, second}, receiver.get(), [&](const QList<HardResult>&) { called = true; });
        if (c.receiverGoes)
            receiver.reset();
        if (c.stopped)
            stop->store(true);
        // The weak pointer is taken before the test drops its own share. While `stop` still held
        // the flag it could not expire, and the wait below would run to its limit.
        const std::weak_ptr<std::atomic<bool>> flag = stop;
        stop.reset();
        ASSERT_TRUE(test::waitUntil([&] { return ended(flag); }, 120000)) << c.name;
        // Running the posted events once more gives a late report its chance to arrive before
        // `called` is read. The callback refers to that local variable, so the pass has to be over
        // before the next case begins.
        ASSERT_TRUE(test::waitForPostedEvents()) << c.name;
        EXPECT_FALSE(called) << c.name;
    }
}

} // namespace
} // namespace aurel
