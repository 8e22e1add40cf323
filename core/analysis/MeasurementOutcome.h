#pragma once

namespace aurel {

// What a status text about a song's reference pitch says, as a value the code can
// decide on: the window lists and unlists failed songs by it, never by the text.
enum class MeasurementOutcome : int {
    None = 0,         // not about the reference (measurement ignored, a save, the end, an error)
    Measuring,        // the song plays as recorded while it is being measured
    Shifted,          // a reference is known (measured, cached or given by the user): re-tuned to 432 Hz
    PassedThrough432, // the song is at 432 Hz already (measured, or a verified re-tuned copy)
    Undecided,        // measured, but no reference can be decided; it plays as recorded
    Failed,           // no reference pitch could be measured
};

} // namespace aurel
