#pragma once

// Matching a list of pitch values against the candidate tunings of the pitch detector.

#include <array>
#include <vector>

namespace aurel {

// Candidate reference pitches of A4 in Hz, in the order ties are broken.
inline constexpr std::array<double, 11> TUNINGS = {392.0, 415.3, 432.0, 435.0, 438.0, 440.0,
                                                   442.5, 445.0, 448.0, 451.0, 466.2};

// The reference pitch (A4, Hz) that best explains `values` (pitches in Hz), or 0 when
// the match is not clear. Callers pass more than 7 values.
//
// Values that all lie within half a semitone of each other (one sustained note) give
// their median folded by whole semitones into +-50 cents of 440 Hz, with *conf 0.9.
// Otherwise every candidate is scored by how far the values lie from its note grid.
// Candidates whose grids coincide within 1 cent (392, 415.3, 440 and 466.2 are whole
// semitones apart) are one class, represented by its member nearest 440 Hz; the
// confidence compares the best class with the best candidate outside it and must reach
// 0.15, and the result is the representative corrected by the values' mean residual.
//
// *nearest receives the representative of the best class (also when 0 is returned) or
// the folded median; *conf is written only when a reference is returned. Either pointer
// may be null. Values that are not positive and finite are ignored.
double tuningMatch(const std::vector<float>& values, double* conf, double* nearest);

} // namespace aurel
