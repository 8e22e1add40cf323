#pragma once

// The two pitches every part of the player measures against: the A4 each song is
// re-tuned to, and the highest reading that still counts as a tuning reference.

namespace aurel {

// Hz: every song plays and saves re-tuned to A4 = 432 Hz (ratio 432 / reference).
inline constexpr double kTargetHz = 432.0;

// Hz: a detector reading above this is a partial or a whistle, not the A4 of a tuning;
// such a song is left as recorded (ratio 1).
inline constexpr double kMaxReferenceHz = 2000.0;

} // namespace aurel
