#pragma once

// The default analysis path: the reference pitch of a recording from the offsets of its
// strongest spectral peaks folded into one semitone.

#include "core/analysis/TuningEstimate.h"

#include <string>

namespace aurel {

class EstimationRoom;

class TuningOffsetEstimator {
public:
    // Estimates the reference pitch of `frames` interleaved frames of `channels` float
    // samples at `sampleRate`. `useYin` chooses the kernel: null means the developer
    // switch AUREL_EST_KERNEL (DeveloperSwitches::yinKernel; "yin" selects YIN, anything
    // else the spectral peaks), true the YIN kernel, false the spectral-peak kernel.
    //
    // Pure and reentrant: reads only its arguments and that switch, allocates its own
    // buffers, and may run on any number of threads at once. Never fails beyond the
    // record: bad arguments or too little audio give the default record (ok false,
    // noReference false); too little tonal evidence gives noReference true.
    static TuningEstimate estimatePcm(const float* pcm, int frames, int channels, int sampleRate,
                                      const bool* useYin = nullptr);

    // Estimates the reference pitch of the file at `pathUtf8` from up to `seconds` of its
    // audio (below 1: 90): one window from the start, or for a song longer than 1.5 x
    // seconds several windows spread from its beginning to its end (AUREL_EST_MULTIPOINT,
    // AUREL_EST_POINTS). A weak spectral result is re-checked with the YIN kernel
    // (AUREL_EST_RECHECK) and the result is merged with absoluteModeHz (AUREL_ABS_MERGE).
    // The switches (switches()) are read on every call.
    //
    // Reentrant; runs on the caller's thread with its own decoder and buffer (at most
    // seconds x rate mono frames). A file that cannot be opened or decoded gives the
    // default record (ok false, noReference false).
    static TuningEstimate estimateFile(const std::string& pathUtf8, int seconds);
    // The same estimate, its audio decoded into `room`'s buffers (which keep their memory
    // for the caller's next song) instead of buffers of its own.
    static TuningEstimate estimateFile(const std::string& pathUtf8, int seconds, EstimationRoom& room);
    // The name of the analysis estimateFile(path, seconds) makes under the switches now in
    // force (the version of the estimator, the length read, the windows, the re-check and
    // the merge): two estimates of one unchanged file under the same name are the same, so
    // a stored one may stand for a new one.
    static std::string estimateFileAnalysis(int seconds);

    // The reference pitch from the strongest spectral peaks of the first `seconds` of the
    // file (below 1: 60), folded into the semitone around 440 Hz (427.5 ... 452.9 Hz).
    // 0 when the file gives no reading, also when its peaks spread evenly over the
    // semitone as those of noise do. Reentrant.
    static double absoluteModeHz(const std::string& pathUtf8, int seconds);

    // The same folded reference from the YIN fundamentals of the first `seconds` (below 1:
    // 60) resampled to 22050 Hz, as their circular mean over one semitone. `confidence`,
    // when given, is set to 0 at entry and to the length of the mean resultant (0 ... 1)
    // on success. 0 when the file gives no reading. Reentrant.
    static double absoluteYinHz(const std::string& pathUtf8, int seconds, double* confidence = nullptr);
};

// The fundamental of one frame x[0 .. n-1] at `sampleRate` by YIN (80 Hz up to 1 kHz for
// the first clear dip), or 0 when the frame has no clear period. `work` holds at least
// sampleRate/80 + 2 doubles and is overwritten; entry 0 is read as the value at lag 0,
// so callers fill the buffer with 1.0 once.
double yinF0One(const float* x, int n, int sampleRate, double* work);

} // namespace aurel
