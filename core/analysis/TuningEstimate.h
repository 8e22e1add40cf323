#pragma once

// The offset estimator's verdict on one block of audio: the reference pitch A4 the
// recording was tuned to, and the evidence behind it.

#include <utility>
#include <vector>

namespace aurel {

struct TuningEstimate {
    // Estimated reference pitch of A4 in Hz: 440 * 2^(centsFrom440 / 1200).
    double refHz = 0;
    // The chosen reference in cents from 440 Hz.
    double centsFrom440 = 0;
    // Refined folded offset from the 440 Hz note grid, in [-50, 50) cents.
    double offsetCents = 0;
    // Weighted RMS deviation of the observations around offsetCents; never below 2.
    double rmsCents = 2;
    // Spread of the tuning evidence in cents; never below 2 (shown in the status text).
    double spreadCents = 2;
    // Share (0 ... 1) of the observation weight within 5 cents of offsetCents.
    double support = 0;
    // Absolute A4 reading merged in by the file estimation; 0 when none.
    double absoluteHz = 0;
    // 0 ... 1.
    double confidence = 0;
    // Score of the winning candidate reference over the best other one (99 when that is
    // negligible; at most 0.5 when ambiguous).
    double peakRatio = 0;
    // Observations collected, frames that contributed, and noise frames / all judged.
    int peakCount = 0;
    int frameCount = 0;
    double noiseFraction = 0;
    // A reference was chosen.
    bool ok = false;
    // Too little tonal evidence to judge (fewer than 3 observations). ok false and
    // noReference false together mean that no estimate could be made at all.
    bool noReference = false;
    // The mirror solution altHz, one semitone away, cannot be excluded.
    bool ambiguous = false;
    double altHz = 0;
    // Up to three peaks of the smoothed offset histogram: (bin centre in cents,
    // -49.5 ... 49.5; height relative to the highest, 1 for the first).
    std::vector<std::pair<double, double>> peaks;
};

} // namespace aurel
