#pragma once

// The frame analysis that the offset estimator's kernels and the absolute mode reading
// share, so that both see the same frames: frames of the power of two at or above
// 0.37 s, a hop of half a frame from the buffer's start, Hann-windowed, frames below RMS
// 0.006 left out, and the magnitudes 2/N x |X(k)| of one band that holds the bands of
// both readings. A frame is transformed when it is first asked for; an object that keeps
// its frames gives them to every later reading of the same audio (the YIN re-check, the
// absolute reading) instead of transforming them again, and a buffer that begins with
// the samples of another takes that one's frames over their common start.
//
// One thread uses an object (and the one it takes frames from) at a time.

#include <vector>

namespace aurel::detail {

// The bands of the two readings, Hz.
inline constexpr double kEstimatorBandLoHz = 60;
inline constexpr double kEstimatorBandHiHz = 1600;
inline constexpr double kAbsoluteBandLoHz = 55;
inline constexpr double kAbsoluteBandHiHz = 1300;

// The bins of a band for frames of `frameSize` points at `rate`: from floor(lo/df) (at
// least 1) to ceil(hi/df) (at most frameSize/2 - 2), df = rate / frameSize.
struct BandBins {
    int lo = 0;
    int hi = 0;
};
BandBins bandBins(int frameSize, int rate, double loHz, double hiHz);

class FrameSpectra {
public:
    // The frame size for a rate: the power of two at or above 0.37 s (16384 at 44.1 kHz,
    // 32768 at 48 kHz); 0 below 2048 points.
    static int frameSizeFor(int rate);

    // The frames of `frames` mono samples at `mono` (which must outlive this object) at
    // `rate`. With `keep`, every frame transformed is kept (about 2.3 KB a frame at
    // 44.1 kHz); without it only the last one.
    FrameSpectra(const float* mono, long long frames, int rate, bool keep);
    FrameSpectra(const FrameSpectra&) = delete;
    FrameSpectra& operator=(const FrameSpectra&) = delete;

    int frameSize() const { return n_; }
    int hop() const { return n_ / 2; }
    // The frames that fit into the buffer (start + frame size <= its length); 0 when the
    // rate gives no frame size.
    long long frameCount() const { return count_; }
    // The band held: bin lo() ... hi(), both readings' bands within it.
    int lo() const { return band_.lo; }
    int hi() const { return band_.hi; }

    // The magnitudes of frame `index` (0 <= index < frameCount()), bin lo() first; null
    // when the frame's RMS is below 0.006 (it is then not transformed). Without `keep`
    // the values hold until the next call.
    const float* frame(long long index);

    // Frames that lie within the first `samples` of this buffer are taken from
    // `source`, whose buffer begins with the same samples and whose frame size is the
    // same. `source` must outlive this object.
    void shareStart(FrameSpectra& source, long long samples);

private:
    const float* mono_;
    long long frames_;
    int n_ = 0;
    long long count_ = 0;
    BandBins band_;
    int width_ = 0;
    bool keep_;
    std::vector<float> window_;
    // The band of the frame being transformed, bin lo() first, and the transform's room.
    std::vector<float> re_;
    std::vector<float> im_;
    std::vector<float> work_;
    std::vector<float> current_;
    // With keep_: the magnitudes of every frame, width_ each, and each frame's state
    // (0 not yet transformed, 1 below the gate, 2 transformed).
    std::vector<float> kept_;
    std::vector<signed char> state_;
    FrameSpectra* source_ = nullptr;
    long long sharedSamples_ = 0;

    // Transforms frame `index` into `out`; false below the gate.
    bool analyse(long long index, float* out);
    // Where a frame of `n` samples at `x` stands against the RMS gate: below it, or
    // through it with finite samples, or through it with some infinite or not a number.
    enum class Gate { Below, Finite, NotFinite };
    Gate gateOf(const float* x, int n);
    // The whole transform of the windowed frame, its band into re_ and im_.
    void fullTransform(const float* x, int n);
};

// The largest of the magnitudes of bins kLo ... kHi in a frame that starts at bin `lo`.
float largestIn(const float* magnitudes, int lo, int kLo, int kHi);

} // namespace aurel::detail
