#include "app/services/DecodabilityCheck.h"

#include "app/engine/LeftRunningThreads.h"

#include "tests/support/HeldDecodabilityCheck.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <utility>

namespace aurel {
namespace {

using namespace std::chrono_literals;

bool checkThreadRuns()
{
    return test::threadRuns(kDecodabilityThreadName);
}

class DecodabilityCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file(const char* name, const QByteArray& content)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QTemporaryDir dir;
};

// Real files through the decoder: each answer reaches the GUI thread, in the order asked.
// The fixtures are written in this process (no ffmpeg tool: under ThreadSanitizer a child
// process started from here makes it lose track of the GUI thread's locks); the formats
// themselves are the decoder's tests' job.
TEST_F(DecodabilityCheckTest, EachFileIsAnsweredWhetherItGivesSoundInTheOrderAsked)
{
    struct Case {
        const char* name;
        QString path;
        bool decodable;
    };
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::writeWav(tone.toStdString(), test::tone(440, 2, 44100, 2)));
    const QString quiet = dir.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(test::writeWav(quiet.toStdString(), test::tone(440, 1, 44100, 1, 0.0)));
    const Case cases[] = {
        {"a tone", tone, true},
        {"bytes that are no audio", file("junk.mp3", QByteArray(8192, '\x5a')), false},
        {"silence is sound the decoder gives", quiet, true},
        {"an empty file", file("empty.flac", {}), false},
        {"a file that is not there", dir.filePath(QStringLiteral("missing.flac")), false},
    };
    DecodabilityCheck check;
    QObject context;
    QList<std::pair<QString, bool>> answers;
    for (const Case& c : cases)
        ASSERT_TRUE(check.check(c.path, &context, [&answers, path = c.path](bool decodable) {
            answers.append({path, decodable});
        })) << c.name;
    EXPECT_EQ(check.pending(), int(std::size(cases)));
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == qsizetype(std::size(cases)); }, 60000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[qsizetype(i)].first, cases[i].path) << cases[i].name;
        EXPECT_EQ(answers[qsizetype(i)].second, cases[i].decodable) << cases[i].name;
    }
    EXPECT_EQ(check.pending(), 0);
}

// One check at a time, off the GUI thread: the GUI thread goes on while one is held; the
// next starts only once the one before has answered, and an answer whose asker went is
// heard by nobody while the checks after it go on.
TEST_F(DecodabilityCheckTest, OneCheckAtATimeAndAnAnswerOnlyWhileItsAskerLives)
{
    const auto held = std::make_shared<test::HeldDecodabilityCheck>();
    const test::ReleaseChecksAtEnd releaseAtEnd{held};
    DecodabilityCheck check(held->function());
    QObject stays;
    auto goes = std::make_unique<QObject>();
    QStringList heard;
    auto answer = [&heard](const char* name) { return [&heard, name](bool) { heard << QLatin1String(name); }; };
    ASSERT_TRUE(check.check(QStringLiteral("a"), &stays, answer("a")));
    ASSERT_TRUE(check.check(QStringLiteral("b"), goes.get(), answer("b")));
    ASSERT_TRUE(check.check(QStringLiteral("c"), &stays, answer("c")));
    ASSERT_TRUE(held->waitForAsked(1));
    // The GUI thread runs its events while the check is held.
    ASSERT_TRUE(test::waitForPostedEvents());
    ASSERT_FALSE(held->letItselfGo()) << "the check held the GUI thread";
    EXPECT_EQ(held->filesAsked(), QStringList{QStringLiteral("a")}) << "the next waits for the one before";
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(check.pending(), 3);
    goes.reset();
    held->release(true);
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() == 2; }, 60000)) << heard.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(heard, QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(held->filesAsked(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(heard.size(), 2) << "the answer for the asker that went is not heard";
    EXPECT_EQ(check.pending(), 0);

    // An answer may ask for the next check.
    held->hold();
    bool secondAnswered = false;
    ASSERT_TRUE(check.check(QStringLiteral("d"), &stays, [&](bool) {
        EXPECT_TRUE(check.check(QStringLiteral("e"), &stays, [&](bool decodable) { secondAnswered = !decodable; }));
    }));
    held->release(false);
    ASSERT_TRUE(test::waitUntil([&] { return secondAnswered; }, 60000));
}

// Whoever owns the check may stop it or go while a check runs, or after its answer was
// posted: nothing is heard after that, the checks still waiting never run, and the
// thread is joined: at once when it ends within the bound (a check that looks at its
// stop request), else by the keeper of threads left running once it ends (a file that
// stopped answering), without making the owner wait for it.
TEST_F(DecodabilityCheckTest, AStoppedCheckAnswersNobodyAndLeavesNoThread)
{
    enum class When { WhileItRuns, WhileItHangs, AfterItsAnswerWasPosted };
    enum class How { Stopped, Destroyed };
    struct Case {
        const char* name;
        When when;
        How how;
    };
    const Case cases[] = {
        {"stopped while a check runs", When::WhileItRuns, How::Stopped},
        {"destroyed while a check runs", When::WhileItRuns, How::Destroyed},
        {"stopped while a check hangs", When::WhileItHangs, How::Stopped},
        {"destroyed while a check hangs", When::WhileItHangs, How::Destroyed},
        {"stopped after its answer was posted", When::AfterItsAnswerWasPosted, How::Stopped},
        {"destroyed after its answer was posted", When::AfterItsAnswerWasPosted, How::Destroyed},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(checkThreadRuns()) << c.name;
        const auto held = std::make_shared<test::HeldDecodabilityCheck>();
        const test::ReleaseChecksAtEnd releaseAtEnd{held};
        auto check = std::make_unique<DecodabilityCheck>(held->function(c.when == When::WhileItRuns));
        QObject context;
        bool heard = false;
        ASSERT_TRUE(check->check(QStringLiteral("first"), &context, [&](bool) { heard = true; })) << c.name;
        ASSERT_TRUE(check->check(QStringLiteral("second"), &context, [&](bool) { heard = true; })) << c.name;
        ASSERT_TRUE(held->waitForAsked(1)) << c.name;
        auto stopOrDestroy = [&] {
            if (c.how == How::Stopped)
                return check->stop();
            check.reset();
            return true;
        };

        switch (c.when) {
        case When::AfterItsAnswerWasPosted:
            held->release(true);
            // The thread ends after posting; the event loop has not run since.
            ASSERT_TRUE(test::waitWithoutEvents([] { return !checkThreadRuns(); })) << c.name;
            EXPECT_TRUE(stopOrDestroy()) << c.name << ": nothing left running";
            break;
        case When::WhileItRuns:
            // The check ends as soon as it is asked to: the stop waits for it and joins it
            // (a bound long enough for a busy machine).
            if (c.how == How::Stopped) {
                EXPECT_TRUE(check->stop(60s)) << c.name;
                EXPECT_FALSE(checkThreadRuns()) << c.name << ": joined";
            } else {
                check.reset();
                ASSERT_TRUE(test::waitWithoutEvents([] { return !checkThreadRuns(); })) << c.name;
            }
            break;
        case When::WhileItHangs:
            if (c.how == How::Stopped) {
                EXPECT_FALSE(check->stop()) << c.name << ": the check outlasts the bound";
            } else {
                check.reset();
            }
            EXPECT_EQ(held->checksUnderWay(), 1) << c.name << ": the owner did not wait for the check to end";
            EXPECT_TRUE(checkThreadRuns()) << c.name;
            held->release(true);
            ASSERT_TRUE(test::waitWithoutEvents([] { return !checkThreadRuns(); })) << c.name;
            EXPECT_TRUE(test::waitWithoutEvents([] { return detail::LeftRunningThreads::stillRunning() == 0; }))
                << c.name << ": the keeper joined the thread once it ended";
            break;
        }
        ASSERT_TRUE(test::waitForPostedEvents()) << c.name;
        EXPECT_FALSE(heard) << c.name;
        EXPECT_EQ(held->filesAsked(), QStringList{QStringLiteral("first")}) << c.name << ": the waiting check never ran";
        if (check) {
            EXPECT_FALSE(check->check(QStringLiteral("third"), &context, [&](bool) { heard = true; }))
                << c.name << ": stopped for good";
            EXPECT_EQ(check->pending(), 0) << c.name;
        }
    }
}

} // namespace
} // namespace aurel
