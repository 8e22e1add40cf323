/*
 * Checks how the number of analysis workers is chosen from the work, the fast cores, the hardware,
 * running playback and a developer override. It also checks how fast cores are told from slow
 * ones, and that the playback stream counter holds up under many threads. That counter outlives a
 * single call, so the test using it expects 0 at the start and brings it back to 0.
 */
#include "core/analysis/WorkerFrame.h"
#include "core/config/DeveloperSwitches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace aurel {
namespace {

TEST(WorkerFrame, WorkerCountFollowsCoresPlaybackAndOverride)
{
    struct Case {
        const char* name;
        int requested, fastCores, hw, streams;
        const char* override_;
        int expected;
    };
    // With playback, 3 fast cores give 3 / 2 = 1, raised to 2. An override skips the halving but
    // keeps the limits: 64 becomes 10 for 10 pieces of work, and 16 on 16 hardware threads.
    const Case cases[] = {
        {"all fast cores without playback", 10, 8, 16, 0, nullptr, 8},
        {"half while a song plays", 10, 8, 16, 1, nullptr, 4},
        {"never below two while a song plays", 10, 3, 16, 1, nullptr, 2},
        {"two cores and playback stay two", 10, 2, 2, 1, nullptr, 2},
        {"no more than the work", 3, 8, 16, 0, nullptr, 3},
        {"no more than the hardware", 10, 8, 4, 0, nullptr, 4},
        {"no work still gives one", 0, 8, 16, 0, nullptr, 1},
        {"override to none", 10, 8, 16, 0, "0", 0},
        {"override limited by the work", 10, 8, 16, 0, "64", 10},
        {"override limited by the hardware", 32, 8, 16, 0, "64", 16},
        {"override ignores playback", 10, 8, 16, 2, "6", 6},
        {"negative override ignored", 10, 8, 16, 0, "-1", 8},
        {"empty override ignored", 10, 8, 16, 0, "", 8},
    };
    for (const auto& c : cases) {
        const std::optional<int> override_ =
            DeveloperSwitches::fromValues({{"AUREL_DETECT_THREADS", c.override_}}).detectThreads();
        EXPECT_EQ(detail::pickWorkerCount(c.requested, c.fastCores, c.hw, c.streams, override_), c.expected) << c.name;
    }
}

TEST(WorkerFrame, FastCoresAreThoseNearTheFastest)
{
    struct Case {
        const char* name;
        std::vector<double> times;
        int expected;
    };
    std::vector<double> mixed(4, 10.0);
    mixed.insert(mixed.end(), 8, 20.0);
    // Cores taking up to 1.4 times the fastest time count: with 10.0 as the fastest, 14.0 is in
    // and 14.1 is out, which gives 3.
    const Case cases[] = {
        {"eight equal cores", std::vector<double>(8, 10.0), 8},
        {"four fast and eight at half speed", mixed, 4},
        {"one fast core still reports two", {5.0, 20.0, 20.0, 20.0}, 2},
        {"the threshold itself counts", {10.0, 10.2, 14.0, 14.1, 30.0}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::countFastCores(c.times), c.expected) << c.name;

    // The standard allows 0 here when the number is unknown, hence the lower limit of 1 in both
    // bounds.
    const int hw = int(std::thread::hardware_concurrency());
    const int measured = CalibrateFastCores();
    EXPECT_GE(measured, hw >= 3 ? 2 : std::max(1, hw));
    EXPECT_LE(measured, std::max(1, hw));
}

TEST(WorkerFrame, TheStreamCounterNeverGoesNegativeNorLosesABegin)
{
    ASSERT_EQ(playbackStreams(), 0);
    EXPECT_EQ(playbackStreamEnd(), 0);
    EXPECT_EQ(playbackStreams(), 0) << "an unbalanced end leaves 0";

    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                playbackStreamBegin();
                playbackStreamEnd();
            }
        });
    }
    // Begun while the threads may still be running, so an update lost among their 160000 pairs can
    // show as a final count other than 1.
    playbackStreamBegin(); // one stream that outlives the storm
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(playbackStreams(), 1);
    // The value returned is the count before the decrement, so ending the last stream gives 1 and
    // leaves 0.
    EXPECT_EQ(playbackStreamEnd(), 1);
    EXPECT_EQ(playbackStreams(), 0);
}

} // namespace
} // namespace aurel
