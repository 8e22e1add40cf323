#pragma once

#include "app/engine/Playback.h"
#include "app/engine/PlayerController.h"
#include "app/engine/PreciseQueue.h"
#include "app/engine/StatePublisher.h"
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
#include <string>
#include <vector>

namespace aurel::detail {

// The engine behind the controller: it composes the units that own the shared state
// (the publisher, the playback with its play threads, the precise queue with its
// workers, the measurement cache and the failure list) and owns the transport: the play
// list, the play mode and unshifted playback, touched only on the GUI thread.
//
// The play, quick-measurement and save threads are detached and the workers may be left
// running at quit, so all of them hold this core by shared pointer: it outlives the
// controller object until the last of them has ended, and `shutdown` cuts it off from
// the GUI thread first, so nothing is delivered to a window that no longer exists.
class ControllerCore : public std::enable_shared_from_this<ControllerCore> {
public:
    ControllerCore(QObject* receiver, AudioOutputFactory outputFactory);

    // Starts the precise-measurement workers; called once, right after construction.
    void startWorkers();
    // GUI thread: ends playback, drops the queue, cancels running saves, waits at most
    // about 2 s for the workers and the saves (joined when they end in time, else left
    // to end on their own; no save's temporary file stays), detaches from the receiver
    // and writes the cache and the failure list.
    void shutdown();

    DisplayState state() const { return publisher_.state(); }

    // --- play list and transport (GUI thread) ---
    void setPlaylist(const std::vector<std::string>& list, int index);
    void playIndex(int index);
    bool playlistEquals(const std::vector<std::string>& list) const;
    void syncPlaylist(const std::vector<std::string>& list);
    void selectSong(const std::string& path, double manualHz);
    void playNext();
    void playPrev();
    void setMode(PlayMode mode);
    void togglePlayPause();
    void toggleOriginalMode();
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
    // A thorough measurement on the calling thread; the reference, or <= 0. Touches no
    // engine state.
    double detectFull(const std::string& path);
    std::string failureSummary(const std::string& path);
    // GUI thread: puts a confirmed entry for `path` into the cache on a detached thread
    // (the put reads the whole file for its checksum), which holds the core.
    void recordMeasurement(const std::string& path, double hz, double confidence);

    // --- a seam for tests ---
    // The engine threads that end with a result to show.
    enum class ResultStep { Quick, Precise, Save };
    // Runs `publish`, the step that shows a result of `step` for `path` and acts on it,
    // on the thread that has the result, with no lock held. Tests hand one in to decide
    // when a result arrives, to learn when it has been dealt with, or to keep a worker
    // busy at quit; it calls `publish` once.
    using ResultHook =
        std::function<void(ResultStep step, const std::string& path, const std::function<void()>& publish)>;
    // Any thread; set it before the songs it is meant for are played, queued or saved.
    void setResultHook(ResultHook hook);

    // The units, for tests and diagnostics.
    StatePublisher& publisher() { return publisher_; }
    Playback& playback() { return playback_; }
    PreciseQueue& preciseQueue() { return queue_; }
    MeasurementCache& measurementCache() { return cache_; }
    FailureList& failureList() { return failures_; }

private:
    // The one place where a song begins to play.
    void startPlay(const std::string& path, int index, double startSeconds, double manualHz);
    // Starts the detached quick-measurement thread of a start.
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
    void preciseWorkerLoop();
    void checkForMeasuring(const std::vector<std::string>& paths);
    void measurePrecise(const std::string& path);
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
