#pragma once

// The two collectors of the pitch detector. Both read a mono signal at 22050 Hz and
// append pitch values in Hz to the caller's list; the list then goes to tuningMatch.
// All functions are reentrant: the segment workers of one detection call them at once,
// each on its own part of a shared read-only buffer.

#include <vector>

namespace aurel {

// The rate every collector works at.
inline constexpr int kCollectorRate = 22050;

// YIN fundamentals of frames of 2048 samples (hop 512) around twenty probe points spread
// over pcm[0 .. n-1] (+-5 s each). Frames are taken at clarity 0.5 first; when fewer than
// 50 qualify, the frames not yet taken are tried again at 0.3 and then 0.1. No frame
// position contributes twice. Returns how many values were appended (0 for n < 2080).
int yinCollect(const float* pcm, int n, std::vector<float>& out);

// Up to six of the strongest spectral peaks (60.2 ... 2000 Hz) of each back-to-back
// frame of 65536 samples whose RMS is at least 0.005, strongest first within a frame.
// Returns how many values were appended (0 for n < 65536).
int fftCollect(const float* pcm, int n, std::vector<float>& out);

// The long frame of fftCollect, also used by the detector's own peak search over a band.
inline constexpr int kCollectorFftSize = 65536;
// Frames quieter than this RMS hold no usable peak.
inline constexpr double kCollectorMinRms = 0.005;

// RMS of x[0 .. n-1] (0 for n < 1).
double frameRms(const float* x, int n);

// Hann-windows one frame of kCollectorFftSize samples into re (im cleared) and transforms
// it in place. re and im hold kCollectorFftSize floats each.
void collectorSpectrum(const float* frame, float* re, float* im);

// Power of bin k of a collectorSpectrum result.
inline float collectorPower(const float* re, const float* im, int k)
{
    return re[k] * re[k] + im[k] * im[k];
}

// Frequency in Hz of bin k (1 <= k < kCollectorFftSize - 1) refined by the parabola
// through the powers of bins k-1, k, k+1.
double collectorPeakHz(const float* re, const float* im, int k);

} // namespace aurel
