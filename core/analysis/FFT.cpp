#include "core/analysis/FFT.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace aurel {

void FFT::transform(float* re, float* im, int n)
{
    if (n < 2 || !re || !im)
        return;

    // Bit-reversed reordering of both arrays.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // The twiddles of one stage come from a single-precision recurrence, w <- w * w_b,
    // starting at 1 in every block. Every block of a stage sees the same sequence, so it
    // is computed once per stage into this table and the blocks are then walked in order
    // (the numbers are those of restarting the recurrence per block).
    std::vector<float> twRe(size_t(n / 2)), twIm(size_t(n / 2));
    for (int b = 2; b <= n; b <<= 1) {
        const int half = b / 2;
        const float theta = -2.0f * std::numbers::pi_v<float> / float(b);
        const float stepRe = std::cos(theta);
        const float stepIm = std::sin(theta);
        float wRe = 1.0f, wIm = 0.0f;
        for (int j = 0; j < half; ++j) {
            twRe[size_t(j)] = wRe;
            twIm[size_t(j)] = wIm;
            const float nextRe = wRe * stepRe - wIm * stepIm;
            const float nextIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
            wIm = nextIm;
        }
        for (int block = 0; block < n; block += b) {
            float* r0 = re + block;
            float* i0 = im + block;
            float* r1 = r0 + half;
            float* i1 = i0 + half;
            for (int j = 0; j < half; ++j) {
                const float tRe = twRe[size_t(j)] * r1[j] - twIm[size_t(j)] * i1[j];
                const float tIm = twRe[size_t(j)] * i1[j] + twIm[size_t(j)] * r1[j];
                r1[j] = r0[j] - tRe;
                i1[j] = i0[j] - tIm;
                r0[j] += tRe;
                i0[j] += tIm;
            }
        }
    }
}

} // namespace aurel
