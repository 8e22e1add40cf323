#pragma once

// The player's rules from a reference pitch to the ratio it plays a song with and the
// status text it shows: for a reference the user gave, a cached measurement, and the
// quick and precise results of either analyser. Pure functions of their inputs: they
// read no environment, file or clock, so any thread may call them.

#include "core/analysis/MeasurementOutcome.h"
#include "core/analysis/PitchDetector.h"
#include "core/analysis/TuningService.h"

#include <string>

namespace aurel {

// What a start or a measurement result tells the player.
struct ShiftChoice {
    double ratio = 1.0;  // pitch ratio for re-tuned playback
    double refHz = 0;    // the reference in force; 0 when none
    std::string message; // status text, UTF-8
    MeasurementOutcome outcome = MeasurementOutcome::None;

    // A result that carries a reference replaces the song's ratio and reference; any
    // other (still measuring, undecided, failed) changes only the text.
    bool carriesReference() const
    {
        return outcome == MeasurementOutcome::Shifted || outcome == MeasurementOutcome::PassedThrough432;
    }
    // The ratio actually played: unshifted playback, the user's switch, plays 1.
    double ratioPlayed(bool originalMode) const { return originalMode ? 1.0 : ratio; }
};

// What the measurement cache knows about a song, as far as a start uses it.
struct CachedReading {
    double hz = 0;
    double confidence = 0;
    bool ambiguous = false;
    double altHz = 0;
    bool verifiedCopy = false; // a re-tuned copy this program wrote and verified
};

// 432 / hz; 1 when hz is not a number, not above 0 or above 2000 Hz (no tuning).
double ratioForReference(double hz);
// A confidence as the percentage shown: 0 to 100. The segmented detector's confidence
// can exceed 1; the cache keeps it as measured.
double shownPercent(double confidence);

// A start: with a reference the user gave, with measuring ignored, for a song nothing
// usable is known of (it is measured), and from a cached reading (with the offset
// estimator in force or the plain detector).
ShiftChoice manualChoice(double hz);
ShiftChoice ignoredChoice();
ShiftChoice unknownChoice();
ShiftChoice cachedChoice(const CachedReading& reading, bool offsetEstimator);

// The quick measurement of the first seconds, by the offset estimator or the detector.
// An undecided quick result still measures (the precise measurement follows).
ShiftChoice quickChoice(const TuningDecision& decision);
ShiftChoice quickChoice(const PitchResult& result);
// The precise measurement of the whole song.
ShiftChoice preciseChoice(const TuningDecision& decision);
ShiftChoice preciseChoice(const PitchResult& result);

} // namespace aurel
