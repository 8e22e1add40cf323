/*
 * Feeds sine tones to a `PitchEngine` and checks the frequency and length of what it returns.
 * `shift` carries out the whole cycle on an engine already configured: set the ratio, alternate
 * putting blocks with draining, then flush and drain once more. The other tests call the engine
 * directly where the cycle itself matters, as when output is still held back or a format is
 * refused.
 */
#include "core/audio/PitchEngine.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace aurel {
namespace {

// Runs a whole signal through the engine in blocks, as the play thread does.
test::Pcm shift(const test::Pcm& in, double ratio, PitchEngine& engine, int blockFrames = 4096)
{
    test::Pcm out;
    out.rate = in.rate;
    out.channels = in.channels;
    std::vector<float> buffer(16384);
    // Rounding down keeps a whole number of frames within the buffer: 16384 floats at 15 channels
    // give 1092 frames, which fill 16380 floats.
    const int maxFrames = int(buffer.size()) / in.channels;
    auto drain = [&] {
        int got = 0;
        // One call may return only part of what is ready, so the loop goes on until the engine
        // reports nothing more. `got` counts frames, hence the multiplication by channels.
        while (engine.receiveSamples(buffer.data(), maxFrames, got))
            out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + got * in.channels);
    };
    // The ratio is set before the first block so that it covers the whole signal, also when the
    // engine has already run another one.
    engine.setPitch(ratio);
    for (long long at = 0; at < in.frames(); at += blockFrames) {
        const int n = int(std::min<long long>(blockFrames, in.frames() - at));
        engine.putSamples(in.samples.data() + at * in.channels, n);
        drain();
    }
    // The flush releases the tail the shifter still holds; without the drain after it that tail
    // would be missing from the length.
    engine.flush();
    drain();
    return out;
}

TEST(PitchEngine, ShiftsPitchAndKeepsTheLength)
{
    struct Case {
        const char* name;
        double ratio;
        int rate;
        int channels;
        double expectedHz;
    };
    // The input tone is 440 Hz in each row, so the 445 to 432 row expects 440 * 432 / 445, about
    // 427.15 Hz, not 432. Rows with an unusable ratio expect the tone unchanged.
    const Case cases[] = {
        {"440 to 432, stereo 44.1k", 432.0 / 440.0, 44100, 2, 432.0},
        {"445 to 432, mono 48k", 432.0 / 445.0, 48000, 1, 440.0 * 432.0 / 445.0},
        {"the widest format taken: 15 channels at 192k", 432.0 / 440.0, 192000, 15, 432.0},
        {"unity leaves it alone", 1.0, 44100, 2, 440.0},
        {"not finite keeps 1", std::numeric_limits<double>::quiet_NaN(), 44100, 1, 440.0},
        {"infinite keeps 1", std::numeric_limits<double>::infinity(), 44100, 1, 440.0},
        {"zero keeps 1", 0.0, 44100, 1, 440.0},
        {"negative keeps 1", -1.0, 44100, 1, 440.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per row keeps the ratio of one row from reaching the next, which matters
        // for the rows that must stay at 1.
        auto engine = PitchEngine::create();
        ASSERT_TRUE(engine->configure(c.rate, c.channels));
        const test::Pcm in = test::tone(440, 4, c.rate, c.channels);
        const test::Pcm out = shift(in, c.ratio, *engine);
        EXPECT_NEAR(out.seconds(), in.seconds(), in.seconds() * 0.01) << "tempo is kept";
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(test::toneFrequency(test::channel(out, ch), c.rate, 0.3), c.expectedHz, 0.5);
    }
}

TEST(PitchEngine, TheFirstBlockMayBeHeldAndFlushReturnsTheRest)
{
    auto engine = PitchEngine::create();
    ASSERT_TRUE(engine->configure(44100, 2));
    engine->setPitch(432.0 / 440.0);
    const test::Pcm in = test::tone(440, 0.05, 44100, 2);
    engine->putSamples(in.samples.data(), int(in.frames()));
    std::vector<float> buffer(16384);
    // Starting at -1 shows that the engine itself wrote the 0 expected below, even though the call
    // returned false.
    int got = -1;
    EXPECT_FALSE(engine->receiveSamples(buffer.data(), 8192, got)) << "the shifter is still filling";
    EXPECT_EQ(got, 0);
    engine->flush();
    long long total = 0;
    while (engine->receiveSamples(buffer.data(), 8192, got))
        total += got;
    // The input is 2205 frames, so more than 1102 must come back. The bound is loose because only
    // the return of held samples is tested here, not the exact length.
    EXPECT_GT(total, in.frames() / 2);
}

TEST(PitchEngine, ARatioChangeAppliesToTheSamplesThatFollow)
{
    auto engine = PitchEngine::create();
    ASSERT_TRUE(engine->configure(44100, 1));
    const test::Pcm in = test::tone(440, 3, 44100, 1);
    const test::Pcm first = shift(in, 1.0, *engine);
    EXPECT_NEAR(test::toneFrequency(test::channel(first, 0), 44100, 0.5), 440.0, 0.5);
    // The same engine goes on after the flush inside the first `shift`, without a new `configure`,
    // so this also checks that a flushed engine takes further input.
    test::Pcm second = shift(in, 432.0 / 440.0, *engine);
    EXPECT_NEAR(test::toneFrequency(test::channel(second, 0), 44100, 0.5), 432.0, 0.5);
}

TEST(PitchEngine, FormatsTheShifterCannotTakeAreRefused)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo", 44100, 2, true},
        {"fifteen channels", 48000, 15, true},
        // SoundTouch declares 16 but aborts the process on them in its filter.
        {"sixteen channels", 48000, 16, false},
        {"seventeen channels", 48000, 17, false},
        {"192 kHz", 192000, 2, true},
        {"384 kHz", 384000, 2, false},
        {"no channels", 48000, 0, false},
        {"no rate", 0, 2, false},
    };
    for (const auto& c : cases) {
        auto engine = PitchEngine::create();
        EXPECT_EQ(engine->configure(c.rate, c.channels), c.accepted) << c.name;
        if (!c.accepted) {
            // A refused engine takes input without harm and gives nothing back.
            std::vector<float> block(1024 * 17, 0.1f), out(16384);
            // The block holds 1024 frames at 17 channels, the widest row, so the engine could not
            // read past its end even if it took the declared channel count at its word.
            engine->putSamples(block.data(), 1024);
            int got = -1;
            EXPECT_FALSE(engine->receiveSamples(out.data(), 512, got)) << c.name;
            engine->flush();
        }
    }
}

} // namespace
} // namespace aurel
