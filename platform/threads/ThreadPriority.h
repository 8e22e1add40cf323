#pragma once

namespace aurel {

// Lowers the calling thread's scheduling priority a little (background measurement
// gives way to playback and the window). Errors are ignored.
void lowerCurrentThreadPriority();

} // namespace aurel
