#pragma once

#include "app/engine/PlayerController.h"
#include "core/audio/AudioOutput.h"
#include "core/cache/FailureList.h"
#include "core/cache/MeasurementCache.h"
#include "core/audio/PitchEngine.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace aurel::detail {

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// Everything the engine's threads share. The play, quick-measurement and save threads
// are detached, so they hold this core by shared pointer: it outlives the controller
// object until the last of them has ended, and `shutdown` cuts it off from the GUI
// thread first, so nothing is delivered to a window that no longer exists.
//
// Locks and what they guard (never two at once, except in the orders noted):
// - displayMutex: display, workingRefHz, workingRatio
// - pathMutex: currentPath, currentStem, currentExt
// - pauseMutex: the pause wait (paused changes under it before pauseCv is notified);
//   the play thread takes displayMutex while holding it
// - queueMutex: preciseQueue, quit, runningWorkers; a precise worker takes pathMutex
//   while holding it
// - engineMutex: liveEngine
// - receiverMutex: receiver, stateCallback, measurementCallback
// - publishMutex: taken first by setState/notifyState, around displayMutex and then
//   receiverMutex; nothing holding it waits for anything else
class ControllerCore : public std::enable_shared_from_this<ControllerCore> {
public:
    ControllerCore(QObject* receiver, AudioOutputFactory outputFactory);

    // Starts the precise-measurement workers; called once, right after construction.
    void startWorkers();
    // GUI thread: ends playback, drops the queue, waits at most about 2 s for the
    // workers (joined when they end in time, else left to end on their own) and
    // detaches from the receiver.
    void shutdown();

    // --- published state (any thread) ---
    void setState(PlayState state, const std::string& message, MeasurementOutcome outcome);
    void setMeasurementCallback(MeasurementCallback callback);
    // Hands a precise measurement's report to the window (GUI thread, queued).
    void reportMeasurement(MeasurementReport report);
    void notifyState();
    DisplayState state() const;
    void setStateCallback(StateCallback callback);
    void stopInternal();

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
    // Posted by a play thread at the natural end of its song; `endedGeneration` is the
    // generation that thread's end produced, so a report that a newer start overtook
    // does nothing.
    void onTrackEnded(int64_t endedGeneration);

    // Hands a new ratio to the play thread of generation `forGeneration`; applied at its
    // next block, and never by the thread of another song.
    void handOverRatio(double ratio, int64_t forGeneration);

    // --- saving a re-tuned copy of the loaded song (see SaveFromPlayer.cpp) ---
    // Only while a song is loaded and playing or paused; shows the busy state, then the
    // save's result text. A verified copy enters the cache as a verified output.
    void requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate);
    // The same format as the source (".m4a" for a name without extension).
    void requestSave(const std::string& outDir);

    // --- measurement (see Measurement.cpp) ---
    // Puts a song at the front of the precise queue and wakes a worker.
    void enqueuePrecise(const std::string& path);
    // Queues every listed file that needs a measurement, at the back.
    void preloadCache(const std::vector<std::string>& paths);
    // A thorough measurement on the calling thread; the reference, or <= 0.
    double detectFull(const std::string& path);
    std::string failureSummary(const std::string& path);
    // The songs waiting for the precise workers, front first (for tests and diagnostics).
    std::vector<std::string> preciseQueueSnapshot();
    MeasurementCache& measurementCache() { return cache; }
    FailureList& failureList() { return failures; }

    // --- the play thread (its own thread; see PlayLoop.cpp) ---
    void playLoop(const std::string& path, double ratio, double startSeconds, int64_t myGeneration);

    int64_t currentGeneration() const { return generation.load(); }
    // The generation the current song was started with.
    int64_t currentSongGeneration() const { return songGeneration.load(); }
    bool isPlaying() const { return playing.load(); }
    int sourceBitRateNow() const { return sourceBitRate.load(); }

private:
    void startPlay(const std::string& path, int index, double startSeconds, double manualHz);
    // The published index when it names an entry of `playlist`, else -1 ("not in the
    // list"): an index left from an older list must never pick or carry an entry.
    int listedIndex() const;
    // Copies `display` and posts it; the caller holds publishMutex.
    void postSnapshot();
    // Posts `work` to the GUI thread (the receiver's thread); dropped after shutdown.
    void postToGui(std::function<void()> work);
    void wakePaused(bool value);
    // Advances the generation (under publishMutex, so a measurement result is either
    // published before the change or not at all) and returns the new value.
    int64_t advanceGeneration();
    // The shift for a start with manualHz 0, from the measurement cache. False when the
    // song is unknown (then it starts unshifted and is measured).
    bool chooseCachedShift(const std::string& path, double& ratio, std::string& message,
                           MeasurementOutcome& outcome);
    void quickMeasure(const std::string& path, int64_t startGeneration);
    void preciseWorkerLoop();
    void measurePrecise(const std::string& path);
    // Publishes a measurement result for `path`: under publishMutex, only while that song
    // is still the one started as generation `startGeneration` (or, for the precise
    // workers, the current song of its latest start) and still plays.
    bool publishResult(const std::string& path, int64_t startGeneration, bool requirePlaying,
                       double ratio, double refHz, bool changeRatio, const std::string& message,
                       MeasurementOutcome outcome);

    // Threads and callbacks. publishMutex makes "change, copy, post" one step, so the
    // snapshots reach the window in the order the changes were made and the last one
    // delivered is always the newest.
    std::mutex publishMutex;
    mutable std::mutex receiverMutex;
    QObject* receiver; // null after shutdown
    StateCallback stateCallback;
    MeasurementCallback measurementCallback;
    AudioOutputFactory outputFactory;

    // Precise measurement queue and workers.
    std::deque<std::string> preciseQueue;
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::vector<std::thread> workers;
    int runningWorkers = 0; // workers whose loop has not returned; queueMutex
    bool quit = false;

    // The running playback.
    std::atomic<bool> playing{false};
    // The generation of the play thread that last claimed `playing`; a stale thread
    // clears `playing` only while it still holds this token.
    std::atomic<int64_t> playingOwner{-1};
    std::mutex engineMutex;
    PitchEngine* liveEngine = nullptr;
    std::atomic<bool> pitchPending{false};
    std::atomic<double> pendingRatio{1.0};
    std::atomic<int64_t> pendingGeneration{-1}; // the start the pending ratio belongs to
    std::atomic<int64_t> songGeneration{0};
    // False while the song was started with a reference the user chose (or ignored);
    // publishMutex.
    bool startTakesResults = true;

    mutable std::mutex displayMutex;
    DisplayState display;
    double workingRefHz = 0;
    double workingRatio = 1.0;

    mutable std::mutex pathMutex;
    std::string currentPath;
    std::string currentStem;
    std::string currentExt = ".m4a";
    std::atomic<int> sourceBitRate{0};

    std::vector<std::string> playlist; // GUI thread only
    std::atomic<bool> originalMode{false};
    std::atomic<bool> paused{false};
    std::atomic<int64_t> generation{0};
    std::atomic<PlayMode> playMode{PlayMode::Sequential};
    std::mutex pauseMutex;
    std::condition_variable pauseCv;

    // Measurements per file, and the songs whose measurement failed; each guards itself.
    MeasurementCache cache;
    FailureList failures;
};

// A confidence as the percentage shown to the user: 0 to 100. The segmented detector's
// confidence can exceed 1; the cache keeps it as measured.
double shownPercent(double confidence);

// `text` cut to at most `maxBytes` bytes, never inside a UTF-8 character.
std::string truncateUtf8(const std::string& text, size_t maxBytes);

// The number of precise-measurement workers: AUREL_PRECISE_WORKERS when it is a
// decimal 1..8, else 1 below 3 hardware threads and 2 otherwise.
int preciseWorkerCount(const char* env, int hardwareThreads);

} // namespace aurel::detail
