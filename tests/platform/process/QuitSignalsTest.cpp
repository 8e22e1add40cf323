/*
 * Sends real signals to the test process and checks that QuitSignals turns them into a callback
 * run from the event loop, then restores the handler it found. Each test that sends a signal first
 * installs a counting handler, which shows where signals go when QuitSignals does not take them.
 * The order of construction matters: the counting object comes first and is destroyed last, so
 * QuitSignals finds that handler and puts it back before the original one returns.
 */
#include "platform/process/QuitSignals.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace aurel {
namespace {

// Global because a signal handler gets no context argument, and atomic because it can interrupt
// any thread.
std::atomic<int> previousHandlerCalls{0};
extern "C" void countingHandler(int)
{
    previousHandlerCalls.fetch_add(1);
}

// Installs a counting handler for one signal and puts back what was there when it ends,
// so the test process keeps its own dispositions.
class CountingDisposition {
public:
    explicit CountingDisposition(int signal)
        : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = countingHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_, &action, &saved_);
        // The counter is shared by the whole process, so it starts again from zero for each
        // installation.
        previousHandlerCalls = 0;
    }
    ~CountingDisposition() { ::sigaction(signal_, &saved_, nullptr); }

private:
    int signal_;
    struct sigaction saved_ {};
};

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsTest, ASignalBecomesOneCallFromTheEventLoopAndThePreviousHandlerComesBack)
{
    const int signal = GetParam();
    const CountingDisposition counting(signal);
    {
        int calls = 0;
        // A plain int is enough for the count, as the callback is expected on this thread, from
        // the loop that waitUntil runs.
        const auto quit = QuitSignals::create([&calls] { ++calls; });
        ASSERT_TRUE(quit);
        // Raised from another thread, as a signal from outside may land on any thread.
        std::thread([signal] { ::kill(::getpid(), signal); }).join();
        EXPECT_TRUE(test::waitUntil([&] { return calls > 0; })) << "the request reaches the event loop";
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(previousHandlerCalls.load(), 0) << "the signal no longer goes where it went before";
    }
    ::raise(signal);
    // raise() returns only after the handler has run, so no wait is needed. The count goes from 0
    // to 1 because the inner scope has already destroyed the QuitSignals object.
    EXPECT_EQ(previousHandlerCalls.load(), 1) << "destroying it puts back the disposition it found";
}

// Names the cases by signal, so a failure reads SIGTERM or SIGINT instead of an index.
INSTANTIATE_TEST_SUITE_P(TermAndInt, QuitSignalsTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(QuitSignals, ASecondSignalFindsTheDefaultSoAHangingQuitCanBeForced)
{
    const CountingDisposition counting(SIGTERM);
    int calls = 0;
    const auto quit = QuitSignals::create([&calls] { ++calls; });
    ASSERT_TRUE(quit);
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // Not countingHandler: after the first signal the default action is in place, and another
    // SIGTERM would end the process.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(QuitSignals, OnlyOneLivesAtATime)
{
    // Both signals are guarded, since QuitSignals takes over SIGTERM and SIGINT alike.
    const CountingDisposition term(SIGTERM);
    const CountingDisposition interrupt(SIGINT);
    auto first = QuitSignals::create([] {});
    ASSERT_TRUE(first);
    EXPECT_FALSE(QuitSignals::create([] {})) << "a second would take the signal from the first";
    first.reset();
    // The temporary dies at the end of this statement, so the place is not kept.
    EXPECT_TRUE(QuitSignals::create([] {})) << "the place is free again";
}

} // namespace
} // namespace aurel
