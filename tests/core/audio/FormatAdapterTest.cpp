#include "core/audio/FloatResampler.h"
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
    const FrameCallback sink = [&](const float* p, int n, int c) {
        channelsMatch = channelsMatch && c == out.channels;
        out.samples.insert(out.samples.end(), p, p + size_t(n) * size_t(c));
    };
    for (long long at = 0; at < in.frames(); at += blockFrames) {
        const int n = int(std::min<long long>(blockFrames, in.frames() - at));
        adapter.convert(in.samples.data() + at * in.channels, n, sink);
    }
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
        EXPECT_EQ(adapter.folds(), c.channels != c.engineChannels);
        ASSERT_TRUE(PitchEngine::create()->configure(adapter.rate(), adapter.channels()));

        const test::Pcm in = test::tone(440, 1.0, c.rate, c.channels, 0.5);
        const test::Pcm out = adapted(in, adapter);
        EXPECT_NEAR(out.seconds(), in.seconds(), 0.01) << "nothing lost or added";
        for (int ch = 0; ch < out.channels; ++ch) {
            const std::vector<float> mono = test::channel(out, ch);
            EXPECT_NEAR(test::toneFrequency(mono, out.rate, 0.05), 440.0, 0.5) << "channel " << ch;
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
    adapter.convert(frame, 1, [&](const float*, int, int) { called = true; });
    EXPECT_FALSE(called) << "a refused adapter delivers nothing";
}

// The fold of channels without a standard layout onto a device: even channels to the
// left, odd ones to the right, each side averaged; a mono device gets them all.
TEST(FloatResampler, ChannelsWithoutALayoutAreFoldedOntoAnyDevice)
{
    struct Case {
        const char* name;
        int in;
        int out;
    };
    const Case cases[] = {
        {"12 channels onto stereo", 12, 2},
        {"9 channels onto stereo", 9, 2},
        {"15 channels onto mono", 15, 1},
        {"11 channels onto 5.1", 11, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ff::SwrPtr swr = ff::makeFloatResampler(48000, c.in, 48000, c.out);
        ASSERT_TRUE(swr);
        // Left-side channels carry 0.4, right-side ones -0.2.
        constexpr int kFrames = 256;
        std::vector<float> in(size_t(kFrames) * size_t(c.in));
        for (int f = 0; f < kFrames; ++f)
            for (int ch = 0; ch < c.in; ++ch)
                in[size_t(f * c.in + ch)] = ch % 2 == 0 ? 0.4f : -0.2f;
        std::vector<float> out(size_t(kFrames + 64) * size_t(c.out));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
        const int got = swr_convert(swr.get(), outPlanes, kFrames + 64, inPlanes, kFrames);
        ASSERT_EQ(got, kFrames);
        const float* last = out.data() + size_t(got - 1) * size_t(c.out);
        if (c.out == 1) {
            const double mean = (0.4 * ((c.in + 1) / 2) - 0.2 * (c.in / 2)) / c.in;
            EXPECT_NEAR(last[0], mean, 1e-4);
        } else {
            EXPECT_NEAR(last[0], 0.4, 1e-4);
            EXPECT_NEAR(last[1], -0.2, 1e-4);
            for (int ch = 2; ch < c.out; ++ch)
                EXPECT_EQ(last[ch], 0.0f) << "channel " << ch;
        }
    }
}

} // namespace
} // namespace aurel
