#pragma once

// The parts of the robust segmented measurement (TuningService::detectRobust, in
// TuningRobust.cpp) that stand on their own: the segment plan, the estimate of one
// segment, the file form of a segment it reproduces, and the rule that turns the
// segments' readings into the decision. detectRobust is built
// from them; they are here so that each rule can be checked without a whole song.

#include "core/analysis/TuningService.h"

#include <string>
#include <vector>

namespace aurel::detail {

// Segments of a song: `count` pieces of `seconds` each, piece i starting 5 + i x seconds
// into the song. count 0 when the song is too short (under 29 s) to be re-checked.
struct SegmentPlan {
    int count = 0;
    double seconds = 0;
};

// Six segments of up to 20 s where the song allows, else as many (6 ... 3) as can be at
// least 8 s long, over the song after its first 5 s.
SegmentPlan robustSegmentPlan(double durationSeconds);

// Writes `frameCount` frames of `channels` interleaved float samples as a canonical
// 16-bit PCM WAV file (44-byte header) at `sampleRate`. Samples at or beyond +-1 become
// +-32767; the rest are scaled by 32767 and rounded half away from zero (NaN becomes 0).
// The file is created anew with mode 0600 and never through an existing name or link;
// on failure nothing of it remains. True when the whole file was written.
bool writeSegmentWav(const std::string& pathUtf8, const float* frames, long long frameCount, int channels,
                     int sampleRate);

// The estimate of one segment of `frameCount` frames of `channels` interleaved samples
// at `rate`: bit for bit what TuningOffsetEstimator::estimateFile(path, 20) gives for
// the file writeSegmentWav writes of them, made from memory (each sample as the file
// gives it back, the 16-bit value scaled by 1/32768). A segment is at most 20 s long.
TuningEstimate estimateSegment(const float* frames, long long frameCount, int channels, int rate);

// The decision from the whole-file estimate and the usable segments' references and
// (positive) alternative solutions. With fewer than four references: decide(whole).
// Otherwise the reference becomes the segments' upper median; or, when three or more
// alternatives hold a tight cluster (width at most 5 cents) lying 30 to 120 cents from
// that median, the cluster's middle value, with the re-check note appended to the text.
TuningDecision decideFromSegments(const TuningEstimate& whole, std::vector<double> references,
                                  std::vector<double> alternatives);

} // namespace aurel::detail
