#pragma once

// Two estimates compared in every member, bit for bit (the reference also by its bits,
// so that a zero of the other sign or a NaN counts as a difference).

#include "core/analysis/TuningEstimate.h"

#include <gtest/gtest.h>

#include <cstring>

namespace aurel::test {

inline void expectSameEstimate(const TuningEstimate& a, const TuningEstimate& b)
{
    EXPECT_EQ(std::memcmp(&a.refHz, &b.refHz, sizeof(double)), 0) << a.refHz << " " << b.refHz;
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.noReference, b.noReference);
    EXPECT_EQ(a.ambiguous, b.ambiguous);
    EXPECT_EQ(a.centsFrom440, b.centsFrom440);
    EXPECT_EQ(a.offsetCents, b.offsetCents);
    EXPECT_EQ(a.rmsCents, b.rmsCents);
    EXPECT_EQ(a.spreadCents, b.spreadCents);
    EXPECT_EQ(a.support, b.support);
    EXPECT_EQ(a.absoluteHz, b.absoluteHz);
    EXPECT_EQ(a.confidence, b.confidence);
    EXPECT_EQ(a.peakRatio, b.peakRatio);
    EXPECT_EQ(a.peakCount, b.peakCount);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.noiseFraction, b.noiseFraction);
    EXPECT_EQ(a.altHz, b.altHz);
    EXPECT_EQ(a.peaks, b.peaks);
}

} // namespace aurel::test
