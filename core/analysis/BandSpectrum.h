#pragma once

// The frame analysis that the offset estimator's peak kernel and the absolute mode
// reading share, so that both see the same frames: frames of the power of two at or
// above 0.37 s, Hann-windowed, with frames below RMS 0.006 and frames without band
// energy skipped.

#include <cstddef>
#include <vector>

namespace aurel::detail {

class BandSpectrum {
public:
    // The frame size for a rate: the power of two at or above 0.37 s (16384 at 44.1 kHz,
    // 32768 at 48 kHz); 0 below 2048 points.
    static int frameSizeFor(int rate);

    // Frames of `frameSize` samples, magnitudes of the bins kLo ... kHi
    // (0 < kLo <= kHi < frameSize / 2).
    BandSpectrum(int frameSize, int kLo, int kHi);

    // Windows and transforms x[0 .. frameSize-1] and keeps the band magnitudes
    // (2/N x |X(k)|). False when the frame's RMS is below 0.006 (then it is not
    // transformed) or no band magnitude exceeds 1e-9; the magnitudes are then not to be
    // used.
    bool analyse(const float* x);

    // Of the last frame analyse accepted: the magnitude of bin k (kLo <= k <= kHi), all
    // of them from kLo on, and the largest.
    double at(int k) const { return double(mag_[std::size_t(k - kLo_)]); }
    const std::vector<float>& magnitudes() const { return mag_; }
    float largest() const { return largest_; }

private:
    int n_;
    int kLo_;
    int kHi_;
    std::vector<float> window_;
    std::vector<float> re_;
    std::vector<float> im_;
    std::vector<float> mag_;
    float largest_ = 0;
};

} // namespace aurel::detail
