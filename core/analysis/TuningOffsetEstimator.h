#pragma once

// The default analysis path: the reference pitch of a recording from the offsets of its
// strongest spectral peaks folded into one semitone.

#include "core/analysis/TuningEstimate.h"

namespace aurel {

class TuningOffsetEstimator {
public:
    // Estimates the reference pitch of `frames` interleaved frames of `channels` float
    // samples at `sampleRate`. `useYin` chooses the kernel: null means the process-wide
    // AUREL_EST_KERNEL switch ("yin" selects YIN, anything else the spectral peaks), true
    // the YIN kernel, false the spectral-peak kernel.
    //
    // Pure and reentrant: reads only its arguments and that switch, allocates its own
    // buffers, and may run on any number of threads at once. Never fails beyond the
    // record: bad arguments or too little audio give the default record (ok false,
    // noReference false); too little tonal evidence gives noReference true.
    static TuningEstimate estimatePcm(const float* pcm, int frames, int channels, int sampleRate,
                                      const bool* useYin = nullptr);
};

// The fundamental of one frame x[0 .. n-1] at `sampleRate` by YIN (80 Hz up to 1 kHz for
// the first clear dip), or 0 when the frame has no clear period. `work` holds at least
// sampleRate/80 + 2 doubles and is overwritten; entry 0 is read as the value at lag 0,
// so callers fill the buffer with 1.0 once.
double yinF0One(const float* x, int n, int sampleRate, double* work);

} // namespace aurel
