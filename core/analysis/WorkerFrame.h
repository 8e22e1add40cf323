#pragma once

// The process-wide frame that sizes and serialises measurement work: the count of
// running playback streams, the number of fast cores, the worker-count rule and the
// measurement lock. (The pitch detector's temporary copies are TemporaryFile's.)

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aurel {

// Called by each play thread when it starts and when it ends (one end per begin).
void playbackStreamBegin();
// Returns the count before the call; the count never goes below 0.
int playbackStreamEnd();
// Number of playback streams running; measurement and conversion use fewer threads
// while it is above 0.
int playbackStreams();

// Number of fast cores: every hardware thread runs the same busy loop at once, and the
// ones within 1.35x (+0.5 ms) of the fastest count. At least 2 with 3 or more hardware
// threads. Takes a few milliseconds of full load.
int CalibrateFastCores();

// Number of worker threads for a segmented detection with `requested` pieces of work.
// The switch AUREL_DETECT_THREADS (>= 0) overrides; AUREL_DETECT_LOG prints the core
// counts once.
int PickWorkerCount(int requested);

// The measurement lock: held for the whole parallel phase of one segmented detection,
// so at most one uses the worker pool at a time.
std::mutex& detectMutex();

// Removes a file, ignoring every error.
void rmNoThrow(const std::string& pathUtf8);

namespace detail {

// The fast-core count from the busy-loop times of each hardware thread (ms).
int countFastCores(const std::vector<double>& elapsedMs);

// The worker-count rule with its inputs made explicit. `threadsOverride` is the switch
// AUREL_DETECT_THREADS (DeveloperSwitches::detectThreads), 0 or more when given.
int pickWorkerCount(int requested, int fastCores, int hardwareThreads, int streams,
                    std::optional<int> threadsOverride);

} // namespace detail
} // namespace aurel
