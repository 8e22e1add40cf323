#include "platform/audio/FloatResampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace aurel {
namespace {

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
