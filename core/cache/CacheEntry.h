#pragma once

#include <string>

namespace aurel {

// The file estimate a precise measurement made of a song, kept so that a save's robust
// measurement of the unchanged song takes it instead of estimating the song again
// (core/cache/KnownEstimates.h): the name of the analysis that made it
// (TuningOffsetEstimator::estimateFileAnalysis) and the members of the estimate that a
// decision reads. An empty `analysis` means none is kept. Stored as the entry's "fe"
// object ("k", "ok", "nr", "a", "hz", "conf", "sp", "ah", "fc").
struct FileEstimateRecord {
    std::string analysis{};
    bool ok = false;
    bool noReference = false;
    bool ambiguous = false;
    double refHz = 0;
    double confidence = 0;
    double spreadCents = 0;
    double altHz = 0;
    int frameCount = 0;
};

// One measured song of the measurement cache. The JSON members it is stored under are
// named in MeasurementCache.cpp ("hz", "conf", "a", "rc", "ah", "vf", "fe", "sm", "md5",
// "lu").
struct CacheEntry {
    double hz = 0;             // reference pitch; for a verified output the pitch measured in it
    double conf = 0;           // confidence, 0..1 (the segmented detector's may exceed 1)
    bool ambiguous = false;    // a solution one semitone away is not excluded
    bool confirmed = false;    // by a whole-song measurement or a verified save
    double altHz = 0;          // the other solution when ambiguous
    bool verifiedCopy = false; // a verified re-tuned copy written by this program
    FileEstimateRecord estimate{}; // the file estimate the entry was made from, if kept
    std::string stamp{};       // the file's size-and-time stamp when the entry was made
    std::string md5{};         // empty when not computed
    long long lastUsedMs = 0;  // last use, wall-clock ms

    // An entry a start may use.
    bool usable() const { return conf >= 0.45 || confirmed || verifiedCopy; }
    // An entry the library may show as the song's pitch: usable, with a pitch, and
    // without a solution one semitone away, which every start refuses again.
    bool decidable() const { return usable() && hz > 0 && !ambiguous; }
};

// What the cache now holds for one song, as its pitch label shows it: `measured` while it
// holds an entry of the song, `trusted` when that entry is decidable (its pitch is the
// song's). An entry that is not trusted is a measurement that found no reference the
// player can use. An erased entry is {path, 0, false, false}.
struct MeasuredPitch {
    std::string path;
    double hz = 0;
    bool trusted = false;
    bool measured = false;
};

} // namespace aurel
