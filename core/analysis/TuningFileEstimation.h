#pragma once

// The decisions of the file estimation (TuningOffsetEstimator::estimateFile) that need no
// file: which windows of a song are read, what the YIN re-check of a weak result keeps,
// and how the absolute reading is merged into the estimate. estimateFile is built from
// them; they stand on their own so that every rule can be checked without decoding audio.
// All are pure and reentrant. Below them, the estimation itself on a song already open
// and on audio in memory, for the robust measurement that reads the same song.

#include "core/analysis/TuningEstimate.h"

#include <vector>

namespace aurel::detail {

// One analysis window of a song, in seconds from its beginning.
struct EstimationWindow {
    double startSeconds = 0;
    double lengthSeconds = 0;
};

// The windows that estimateFile reads from a song of `durationSeconds` (0 when the
// decoder does not know) for `seconds` of audio in all. With the multi-window reading on,
// a known duration longer than 1.5 x seconds and more than one point, `points` windows
// of seconds/points each, spread evenly so that the first starts at 0 and the last ends
// at the end of the song; otherwise one window of `seconds` from 0.
std::vector<EstimationWindow> estimationWindows(double durationSeconds, int seconds, bool multiPoint, int points);

// A spectral estimate that is usable but weak (confidence below 0.45) is re-checked with
// the YIN kernel.
bool wantsYinRecheck(const TuningEstimate& spectral);

// What the re-check keeps, for a spectral estimate that wanted it and its YIN estimate
// of the same audio: the YIN estimate (confidence raised to at least 0.5) when the
// spectral one is very weak (below 0.3) and the two disagree by more than 20 cents after
// removing whole semitones; the spectral estimate with confidence 0.55 when they agree
// within 6 cents; else the spectral estimate as it is. A failed YIN estimate keeps the
// spectral one unchanged.
TuningEstimate resolveYinRecheck(TuningEstimate spectral, TuningEstimate yin);

// Merges the absolute reading `absoluteHz` (absoluteModeHz; 0 = none, which leaves the
// estimate as it is) into `estimate`. An agreeing reading (within 15 cents modulo a
// semitone) becomes the reference and lifts the confidence to 0.6; a disagreeing one
// becomes the other solution of a confident estimate, or the reference of a weak one;
// a failed estimate takes a reading in 426 ... 456 Hz with confidence 0.4. Taking a
// reading in 426 ... 456 Hz as the reference clears the semitone-mirror flag.
void mergeAbsoluteMode(TuningEstimate& estimate, double absoluteHz);

class SongReading;

// estimateFile(path, seconds) of the song open in `song`, which must not have been read
// yet. Its read from the start is made at least `alsoStartSeconds` long, and with
// `alsoStartSeconds` above 0 it keeps the interleaved audio, for the caller to take its
// part from (SongReading::startFrames).
TuningEstimate estimateSong(SongReading& song, int seconds, double alsoStartSeconds);

// The estimate of the first `estimatedFrames` mono samples at `estimated` (the spectral
// kernel, the YIN re-check of a weak result, each as switched), merged with the absolute
// reading of the first `startFrames` mono samples at `start`, the song's start; the two
// buffers hold the same first `sharedFrames` samples, whose frames are transformed once.
// The rest of estimateFile after its reads.
TuningEstimate estimateMonoAudio(const float* estimated, long long estimatedFrames, const float* start,
                                 long long startFrames, long long sharedFrames, int rate);

} // namespace aurel::detail
