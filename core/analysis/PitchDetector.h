#pragma once

#include <memory>
#include <vector>
#include <string>

namespace aurel {

// A measured reference pitch. When `ok` is false all four numbers are 0.
struct PitchResult {
    float hz = 0;         // reference pitch of A4 in Hz
    float confidence = 0; // see each operation; the segmented path can exceed 1
    float shiftHz = 0;    // the reference to shift from; always equal to hz
    float auxHz = 0;      // the nearest candidate tuning, or the winning cluster's mean
    bool ok = false;
};

// Measures a recording's reference pitch from pitch values (YIN fundamentals and FFT
// peaks) matched against the candidate tunings. Decodes files itself to mono float at
// 22050 Hz. Stateless: any thread may call any operation; the parallel phase of
// `detect` is serialised process-wide by the measurement lock.
class PitchDetector {
public:
    virtual ~PitchDetector() = default;

    // The whole song (up to max(maxSeconds, 1800) s): ten segments on the worker pool
    // for more than 20 s, else (or when no segment gave a value) the whole buffer, then
    // windows at 0/25/50/75 %.
    virtual PitchResult detect(const std::string& path, int maxSeconds) = 0;
    // The first 3 s, then the first 10 s: a result within a second or two.
    virtual PitchResult detectFast(const std::string& path) = 0;
    // lenSec seconds (45 when <= 0) from startSec (at most 600 s).
    virtual PitchResult detectWindow(const std::string& path, double startSec, int lenSec) = 0;
    // Why no reference can be found in the first 45 s, in words for the user.
    virtual std::string failureSummary(const std::string& path) = 0;

    static std::unique_ptr<PitchDetector> create();
};

// The most thorough reading the detector gives: `detect` over 45 s, then 45 s windows
// from 0, 25, 50 and 75 % of the song's length; the first reading with a pitch wins,
// else a result that is not ok. Runs on the calling thread and may take minutes; any
// thread may call it, it keeps no state.
PitchResult detectThoroughly(const std::string& path);

namespace detail {

// Decodes the beginning of a file to mono float at 22050 Hz, at most maxSamples samples
// (non-finite samples become 0). Returns false when it cannot be opened or decoded.
bool decodeToPcm(const std::string& path, std::vector<float>& out, long long maxSamples);

// The reference of a segmented detection: the longest run of sorted values within
// 0.5 Hz of its first value (the lowest run on ties); confidence = run length / 10.
PitchResult clusterSegments(std::vector<double> values);

} // namespace detail
} // namespace aurel
