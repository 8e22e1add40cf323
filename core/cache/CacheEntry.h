#pragma once

#include <string>

namespace aurel {

// One measured song of the measurement cache. The JSON members it is stored under are
// named in MeasurementCache.cpp ("hz", "conf", "a", "rc", "ah", "vf", "sm", "md5", "lu").
struct CacheEntry {
    double hz = 0;             // reference pitch; for a verified output the pitch measured in it
    double conf = 0;           // confidence, 0..1 (the segmented detector's may exceed 1)
    bool ambiguous = false;    // a solution one semitone away is not excluded
    bool confirmed = false;    // by a whole-song measurement or a verified save
    double altHz = 0;          // the other solution when ambiguous
    bool verifiedCopy = false; // a verified re-tuned copy written by this program
    std::string stamp{};       // the file's size-and-time stamp when the entry was made
    std::string md5{};         // empty when not computed
    long long lastUsedMs = 0;  // last use, wall-clock ms

    // An entry a start may use, and the library may show as the song's pitch.
    bool usable() const { return conf >= 0.45 || confirmed || verifiedCopy; }
};

// What the cache now holds for one song, as its pitch label shows it: `trusted` when the
// entry is usable and has a pitch; an erased entry is {path, 0, false}.
struct MeasuredPitch {
    std::string path;
    double hz = 0;
    bool trusted = false;
};

} // namespace aurel
