#pragma once

// The policy between the reference-pitch estimators and their users (the quick and
// precise measurement threads, the player deciding on a cached estimate, the save
// thread): which analyser is in force, the estimate of a file, and the decision to shift
// a song to 432 Hz, pass it through or leave it unchanged, with the status text the
// player shows.

#include "core/analysis/TuningEstimate.h"

#include <functional>
#include <optional>
#include <string>

namespace aurel {

struct DecodedSong;

// The verdict on one song. confidence, spreadCents, ambiguous and altHz are the
// estimate's in every outcome.
struct TuningDecision {
    double measuredHz = 0;       // the estimate's reference when it has a usable one, else 0
    double ratio = 1.0;          // pitch ratio to apply: 432 / measuredHz for a shift, else 1
    double confidence = 0;
    double spreadCents = 0;
    bool decided = false;        // a usable reference: shifted or passed through
    bool alreadyAt432 = false;   // within the deadband of 432 Hz; ratio 1
    bool undeterminable = false; // measured but unusable (out of 426 ... 456 Hz or ambiguous); ratio 1
    bool ambiguous = false;
    double altHz = 0;            // the other solution, for the caller's cache
    std::string message;         // UTF-8
};

// Finds the file estimate made earlier of the song at `pathUtf8` by the analysis named
// `analysis` (TuningOffsetEstimator::estimateFileAnalysis), while the song is still as it
// was then: the members a decision reads (ok, noReference, refHz, confidence,
// spreadCents, ambiguous, altHz, frameCount). None when there is no such estimate. Runs
// on the measuring thread.
using KnownEstimate =
    std::function<std::optional<TuningEstimate>(const std::string& pathUtf8, const std::string& analysis)>;

// Stateless; every function is reentrant, runs on the caller's thread and reads the
// developer switches (switches()) on each call.
class EstimationRoom;

class TuningService {
public:
    // True unless AUREL_USE_OFFSET_EST is exactly "0" (then callers use the
    // PitchDetector instead of this service): DeveloperSwitches::offsetEstimator.
    static bool offsetEnabled();
    // The pass-through deadband around 432 Hz in cents: AUREL_DEADBAND_CENTS when its
    // whole text is a decimal number (read in the "C" locale whatever the user's) from 0
    // to 20; 3 when it is unset, empty or anything else: DeveloperSwitches::deadbandCents.
    static double deadbandCents();
    // TuningOffsetEstimator::estimateFile(path, seconds): seconds of audio, below 1 means 90.
    static TuningEstimate estimate(const std::string& pathUtf8, int seconds);
    // The same, its audio decoded into `room` (EstimationRoom), for a thread that
    // measures one song after the other.
    static TuningEstimate estimate(const std::string& pathUtf8, int seconds, EstimationRoom& room);
    // Turns an estimate (measured, or rebuilt from the measurement cache) into a
    // decision. Never fails: an unusable estimate gives ratio 1 and a text that says the
    // song plays unchanged. Numbers in the text always use a decimal point.
    static TuningDecision decide(const TuningEstimate& estimate);
    // decide(estimate(path, seconds)), with 90 s for seconds <= 0.
    static TuningDecision detect(const std::string& pathUtf8, int seconds);
    // The robust measurement before a save: the file estimate (seconds as for detect)
    // re-checked on three to six segments of the song (see TuningRobust.h). With `known`,
    // an estimate it holds for the song under this analysis is taken instead of
    // estimating the file again; the decision is the same.
    static TuningDecision detectRobust(const std::string& pathUtf8, int seconds);
    // With `wholeSong`, a song that the measurement decoded to its end (one of at most
    // about two minutes) is handed there, for a save to copy without decoding it again;
    // otherwise it is left empty.
    static TuningDecision detectRobust(const std::string& pathUtf8, int seconds, const KnownEstimate& known,
                                       DecodedSong* wholeSong = nullptr);
};

} // namespace aurel
