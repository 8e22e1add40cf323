#pragma once

#include "app/engine/Playback.h"
#include "app/engine/PlayerController.h"
#include "app/engine/PreciseQueue.h"
#include "app/engine/StartReference.h"
#include "app/engine/StatePublisher.h"
#include "app/engine/WorkerThreads.h"
#include "core/analysis/ShiftChoice.h"
#include "core/cache/FailureList.h"
#include "core/cache/MeasurementCache.h"
#include "core/save/SaveControl.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace aurel {
class EstimationRoom;
}

namespace aurel::detail {

// The engine behind the controller: it composes the units that own the shared state
// (the publisher, the playback, the precise queue, the measurement cache and the
// failure list), owns every engine thread (the play thread of each start, the quick
// measurement beside it, the precise-measurement workers, the saves and the recording
// of a measurement made outside) in one set, and owns the transport: the play list, the
// play mode and unshifted playback, touched only on the GUI thread.
//
// Every thread holds this core by shared pointer, and `shutdown` stops them all and
// waits for them once, a bounded time, having first cut the core off from the GUI
// thread, so nothing is delivered to a window that no longer exists. A thread still
// running after that wait (a measurement hanging on a file) keeps the core alive until
// it ends; its handle goes to LeftRunningThreads.
class ControllerCore : public std::enable_shared_from_this<ControllerCore> {
public:
    // `measurementFloor`: the fewest entries the measurement cache keeps.
    ControllerCore(QObject* receiver, AudioOutputFactory outputFactory,
                   size_t measurementFloor = MeasurementCache::kFloorEntries);

    // Starts the precise-measurement workers; called once, right after construction.
    void startWorkers();
    // GUI thread, once: disconnects the receiver, ends playback, drops the queue,
    // cancels running saves and asks every engine thread to stop; waits for them all at
    // most 2 s together and joins those that ended (no save's temporary file stays
    // either way); writes the cache and the failure list; and hands the threads still
    // running to LeftRunningThreads. No thread starts after it.
    void shutdown();

    DisplayState state() const { return publisher_.state(); }

    // --- play list and transport (GUI thread) ---
    void setPlaylist(const std::vector<std::string>& list, int index);
    void playIndex(int index);
    bool playlistEquals(const std::vector<std::string>& list) const;
    void syncPlaylist(const std::vector<std::string>& list);
    // Plays one song outside the play list, by `reference`.
    void selectSong(const std::string& path, StartReference reference);
    void playNext();
    void playPrev();
    void setMode(PlayMode mode);
    void togglePlayPause();
    void toggleOriginalMode();
    // See PlayerController::setStartUnshifted.
    void setStartUnshifted(bool on);
    void seekTo(double seconds);
    void stop();
    // Posted by a play thread at the natural end of its song; `endedGeneration` is the
    // generation that thread's end produced, so a report that a newer start overtook
    // does nothing.
    void onTrackEnded(int64_t endedGeneration);

    // --- saving a re-tuned copy of the loaded song (see SaveFromPlayer.cpp) ---
    // Only while a song is loaded and playing or paused; shows the busy state, then the
    // save's result text. A verified copy enters the cache as a verified output.
    void requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate);
    // The same format as the source (".m4a" for a name without extension).
    void requestSave(const std::string& outDir);

    // --- measurement (see Measurement.cpp) ---
    // Puts a song at the front of the precise queue and wakes a worker.
    void enqueuePrecise(const std::string& path) { queue_.pushFront(path); }
    // Queues every listed file that needs a measurement, at the back; a worker checks
    // which do.
    void preloadCache(const std::vector<std::string>& paths);
    // GUI thread: the user keeps `keptSongs` songs; the cache's bound rises to hold them.
    void keepMeasurementsFor(size_t keptSongs) { cache_.keepSongs(keptSongs); }
    // A thorough measurement on the calling thread; the reference, or <= 0. Touches no
    // engine state.
    double detectFull(const std::string& path);
    std::string failureSummary(const std::string& path);
    // The file estimates of the precise measurement, for saves of the songs it measured
    // (the player's own and the batch conversion's). Any thread; the lookup holds the
    // core weakly and knows nothing once it has gone.
    KnownEstimate knownEstimates();
    // GUI thread: puts a confirmed entry for `path` into the cache on an engine thread
    // (the put reads the whole file for its checksum).
    void recordMeasurement(const std::string& path, double hz, double confidence);

    // --- a seam for tests ---
    // The engine threads that end with a result: shown (Quick, Precise, Save), or put
    // into the cache (Record, a measurement made outside the engine).
    enum class ResultStep { Quick, Precise, Save, Record };
    // Runs `publish`, the step that shows a result of `step` for `path` and acts on it,
    // on the thread that has the result, with no lock held. Tests hand one in to decide
    // when a result arrives, to learn when it has been dealt with, or to keep a worker
    // busy at quit; it calls `publish` once.
    using ResultHook =
        std::function<void(ResultStep step, const std::string& path, const std::function<void()>& publish)>;
    // Any thread; set it before the songs it is meant for are played, queued or saved.
    void setResultHook(ResultHook hook);

    // The units, for tests and diagnostics.
    WorkerThreads& threads() { return threads_; }
    StatePublisher& publisher() { return publisher_; }
    Playback& playback() { return playback_; }
    PreciseQueue& preciseQueue() { return queue_; }
    MeasurementCache& measurementCache() { return cache_; }
    FailureList& failureList() { return failures_; }

private:
    // The one place where a song begins to play. A start of a play list entry, a seek
    // or the unshifted switch measures (what the cache knows decides first).
    void startPlay(const std::string& path, int index, double startSeconds,
                   StartReference reference = StartReference::measure());
    // The start of a song as a new song (not a seek or the unshifted switch restarting
    // the loaded one): the mode set by setStartUnshifted while a song was loaded takes
    // effect first.
    void startNewSong(const std::string& path, int index, StartReference reference = StartReference::measure());
    // Starts the quick-measurement thread of a start (any thread).
    void startQuickMeasure(const std::string& path, int64_t startGeneration);
    // Advances the generation and, unless it is Reserved, sets the state to stopped in
    // one step without publishing; then clears the pause and marks nothing playing.
    void stopInternal();
    // The published index when it names an entry of `playlist`, else -1 ("not in the
    // list"): an index left from an older list must never pick or carry an entry.
    int listedIndex() const;
    // A song is loaded and shown playing or paused (what seeking, switching and saving need).
    bool songPlayingOrPaused() const;
    void quickMeasure(const std::string& path, int64_t startGeneration);
    void preciseWorkerLoop(std::stop_token stop);
    void checkForMeasuring(const std::vector<std::string>& paths);
    void measurePrecise(const std::string& path, EstimationRoom& room);
    // Runs `publish` through the result hook, or directly when there is none.
    void deliverResult(ResultStep step, const std::string& path, const std::function<void()>& publish);

    // Declared first: the publisher refers to the playback's pending ratio.
    Playback playback_;
    StatePublisher publisher_;
    PreciseQueue queue_;
    MeasurementCache cache_;
    FailureList failures_;
    // The running saves of the loaded song: cancelled at shutdown, which waits for them a
    // bounded time and removes the temporary files of those still busy.
    SaveControl saves_;

    // The tests' result hook; null without one. Guarded by resultHookMutex_, called
    // without it.
    std::mutex resultHookMutex_;
    std::shared_ptr<const ResultHook> resultHook_;

    // The transport; GUI thread only.
    std::vector<std::string> playlist_;
    PlayMode playMode_ = PlayMode::Sequential;
    bool originalMode_ = false;
    // The mode setStartUnshifted chose while a song was loaded, for the next new song;
    // empty when none is waiting.
    std::optional<bool> nextSongsOriginalMode_;

    // Every engine thread. Declared last, so that the units the threads use outlive it
    // also in a core never shut down.
    WorkerThreads threads_;
};

// The number of precise-measurement workers: the switch AUREL_PRECISE_WORKERS when it
// is given (a decimal 1..8, DeveloperSwitches::preciseWorkers), else 1 below 3 hardware
// threads and 2 otherwise.
int preciseWorkerCount(std::optional<int> forced, int hardwareThreads);

// A song's file name without its extension, and the extension with its dot (".m4a" when
// the name has none): the name and format a save of it starts from.
struct SongFileName {
    std::string stem;
    std::string ext;
};
SongFileName songFileName(const std::string& path);

} // namespace aurel::detail
