#pragma once

// The offset estimator's body (TuningOffsetEstimator::estimatePcm) on audio already mixed
// to mono, its frames taken from a FrameSpectra of the same buffer: the file estimation
// runs the spectral kernel, the YIN re-check and the absolute reading on one set of
// transformed frames. Pure apart from `spectra`'s kept frames; reentrant.

#include "core/analysis/TuningEstimate.h"

namespace aurel::detail {

class FrameSpectra;

// estimatePcm of `frames` mono samples at `sampleRate` with the YIN kernel (`yin`) or
// the spectral one; `spectra` is built on exactly these samples.
TuningEstimate estimateMono(const float* mono, int frames, int sampleRate, bool yin, FrameSpectra& spectra);

} // namespace aurel::detail
