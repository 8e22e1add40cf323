/*
 * Pushes generated tones through a `FormatAdapter` and measures what comes out: rate, channel
 * count, length, pitch and loudness. `adapted` drives an opened adapter block by block, then
 * flushes it, collecting both outputs through one sink. The table test opens a fresh adapter per
 * row, has a `PitchEngine` accept the resulting format, and measures each output channel on its
 * own. A last test covers formats that `open` refuses.
 */
#include "core/audio/FormatAdapter.h"
#include "core/audio/PitchEngine.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace aurel {
namespace {

// Runs a whole signal through an adapter in blocks, as the play thread does.
test::Pcm adapted(const test::Pcm& in, FormatAdapter& adapter, int blockFrames = 4096)
{
    test::Pcm out;
    out.rate = adapter.rate();
    out.channels = adapter.channels();
    bool channelsMatch = true;
    // The channel count handed to the sink is compared with the one the adapter announced. A
    // mismatch is remembered and reported once after the flush instead of once per block.
    const FrameCallback sink = [&](const float* p, int n, int c) {
        channelsMatch = channelsMatch && c == out.channels;
        out.samples.insert(out.samples.end(), p, p + size_t(n) * size_t(c));
    };
    // `at` counts frames, so the sample offset is multiplied by the channel count. The last block
    // is cut short: 44100 frames in blocks of 4096 give ten full blocks and one of 3140.
    for (long long at = 0; at < in.frames(); at += blockFrames) {
        const int n = int(std::min<long long>(blockFrames, in.frames() - at));
        adapter.convert(in.samples.data() + at * in.channels, n, sink);
    }
    // Frames still held in the adapter arrive through the same sink, so they count toward the
    // length compared later.
    adapter.flush(sink);
    EXPECT_TRUE(channelsMatch);
    return out;
}

float peak(const std::vector<float>& mono)
{
    float p = 0;
    for (float v : mono)
        p = std::max(p, std::fabs(v));
    return p;
}

// Every source reaches the pitch engine in a format it takes, sounding as before: the
// same tone, as long, as loud, on every channel the engine gets.
TEST(FormatAdapter, EverySourceReachesTheEngineInAFormatItTakesAndSoundsTheSame)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        int engineRate;
        int engineChannels;
        int widest = PitchEngine::kMaxChannels; // the caller's limit
    };
    const Case cases[] = {
        {"stereo 44.1k passes", 44100, 2, 44100, 2},
        {"192k passes", 192000, 2, 192000, 2},
        {"fifteen channels pass", 48000, 15, 48000, 15},
        {"384k is halved", 384000, 2, 192000, 2},
        {"352.8k is halved, its family kept", 352800, 1, 176400, 1},
        {"768k is halved twice", 768000, 1, 192000, 1},
        {"sixteen channels fold to stereo", 48000, 16, 48000, 2},
        {"24 channels (22.2) fold to stereo", 48000, 24, 48000, 2},
        {"20 channels without a layout fold to stereo", 44100, 20, 44100, 2},
        {"both at once", 384000, 24, 192000, 2},
        {"12 channels beyond a limit of 8 fold to stereo", 44100, 12, 44100, 2, 8},
        // The standard downmix adds centre and surround into each side: scaled so that
        // it never passes full scale.
        {"5.1 beyond a limit of 2 folds to stereo", 44100, 6, 44100, 2, 2},
        {"5.1 within a limit of 8 passes", 44100, 6, 44100, 6, 8},
        {"stereo beyond a limit of 1 folds to mono", 44100, 2, 44100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatAdapter adapter;
        ASSERT_TRUE(adapter.open(c.rate, c.channels, c.widest));
        EXPECT_EQ(adapter.rate(), c.engineRate);
        EXPECT_EQ(adapter.channels(), c.engineChannels);
        // A change of rate alone is no fold: 384000 Hz stereo comes out at 192000 Hz with two
        // channels, and `folds()` must be false.
        EXPECT_EQ(adapter.folds(), c.channels != c.engineChannels);
        ASSERT_TRUE(PitchEngine::create()->configure(adapter.rate(), adapter.channels()));

        const test::Pcm in = test::tone(440, 1.0, c.rate, c.channels, 0.5);
        const test::Pcm out = adapted(in, adapter);
        EXPECT_NEAR(out.seconds(), in.seconds(), 0.01) << "nothing lost or added";
        for (int ch = 0; ch < out.channels; ++ch) {
            const std::vector<float> mono = test::channel(out, ch);
            EXPECT_NEAR(test::toneFrequency(mono, out.rate, 0.05), 440.0, 0.5) << "channel " << ch;
            // Two equal channels at 0.5 summed without scaling would peak at 1.0, far outside the
            // 0.47 to 0.53 accepted here.
            EXPECT_NEAR(peak(mono), 0.5, 0.03) << "channel " << ch;
        }
    }
}

TEST(FormatAdapter, ASourceWithoutFramesOrFormatIsRefused)
{
    FormatAdapter adapter;
    EXPECT_FALSE(adapter.open(0, 2));
    EXPECT_FALSE(adapter.open(48000, 0));
    bool called = false;
    const float frame[2] = {0.1f, 0.1f};
    // Both opens were refused, so even a valid stereo frame must not reach the sink.
    adapter.convert(frame, 1, [&](const float*, int, int) { called = true; });
    EXPECT_FALSE(called) << "a refused adapter delivers nothing";
}

} // namespace
} // namespace aurel
