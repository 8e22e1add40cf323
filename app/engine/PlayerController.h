#pragma once

#include "core/analysis/MeasurementOutcome.h"
#include "core/analysis/TuningService.h"
#include "core/cache/CacheEntry.h"

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurel {

enum class PlayState : int {
    Stopped = 0,
    Reserved = 1, // never entered; the stop rule keeps it when it is there
    Playing = 2,
    Paused = 3,
    Busy = 4,     // a save of a re-tuned copy runs
    Error = 5,    // decoding or the sound device failed
};

enum class PlayMode : int {
    Sequential = 0, // "🔁 顺序": the next entry, wrapping to the first
    RepeatOne = 1,  // "🔂 单曲": the end of a track restarts it; next and previous still move
    Shuffle = 2,    // "🔀 随机"
};

// The snapshot the engine publishes after every change; strings are UTF-8.
struct DisplayState {
    PlayState state = PlayState::Stopped;
    std::string path;
    std::string message;
    // What `message` says about the song's reference pitch.
    MeasurementOutcome outcome = MeasurementOutcome::None;
    double refHz = 0;
    double ratio = 1.0;
    bool originalMode = false;
    double duration = 0;
    double position = 0;
    PlayMode mode = PlayMode::Sequential;
    int index = -1;
    int playlistSize = 0;
    // With state Error: the song itself cannot be decoded (another song may well play);
    // false for a failure of the sound device.
    bool songUnplayable = false;
};

using StateCallback = std::function<void(const DisplayState&)>;
// A listener of the snapshots, as addStateListener names it; never 0.
using StateListenerId = uint64_t;

// The end of a song's precise measurement, whether or not the song plays: Shifted or
// PassedThrough432 with the measured `hz`, Undecided (measured but unusable) or Failed
// (then the song is in the engine's failure list). `reason` is the status text the
// result shows, or would show, for the song (UTF-8).
struct MeasurementReport {
    std::string path;
    MeasurementOutcome outcome = MeasurementOutcome::None;
    double hz = 0;
    std::string reason;
};

using MeasurementCallback = std::function<void(const MeasurementReport&)>;

// Entries of the measurement cache that changed: all of them once, when the cache is
// first read, then each one that is measured, saved as a verified copy or erased. The
// library's pitch labels follow them.
using PitchesCallback = std::function<void(const std::vector<MeasuredPitch>&)>;

// The one interface through which the window drives the playback engine. Create it on
// the GUI thread and call it only from there; snapshots reach the state callback and
// the state listeners on that thread, in the order in which they were published.
class PlayerController {
public:
    virtual ~PlayerController() = default;

    // The first listener of the snapshots: replaces the callback set before (null
    // removes it). It gets every snapshot published from now on.
    virtual void setStateCallback(StateCallback callback) = 0;
    // Another listener of the snapshots. Each listener gets every snapshot published
    // while it is registered, and no other, in the order of publication; the listeners
    // of one snapshot are called one after another, the state callback first, then the
    // others in the order they were added. Removing a listener stops its deliveries at
    // once, also of snapshots already on their way.
    virtual StateListenerId addStateListener(StateCallback listener) = 0;
    virtual void removeStateListener(StateListenerId id) = 0;
    // Receives every precise-measurement report on the GUI thread; set it before any
    // playback or preloadCache, like the state callback.
    virtual void setMeasurementCallback(MeasurementCallback callback) = 0;
    // Receives the cache's changes on the GUI thread; set it before any playback or
    // preloadCache, or the first reading of the cache is missed.
    virtual void setPitchesCallback(PitchesCallback callback) = 0;
    // Plays one song outside the play list: measured (what the cache knows decides
    // first), by the user's reference `hz` (a value that is no frequency, <= 0 or not a
    // number, gives none: the song is measured), or as recorded with measuring ignored.
    // The user's reference and ignoring are final for that start (see StartReference).
    virtual void selectSong(const std::string& path) = 0;
    virtual void selectSongWithHz(const std::string& path, double hz) = 0;
    virtual void selectSongIgnored(const std::string& path) = 0;
    virtual void setPlaylist(const std::vector<std::string>& list, int startIndex) = 0;
    virtual void playIndex(int index) = 0;
    virtual bool playlistEquals(const std::vector<std::string>& list) const = 0;
    virtual void syncPlaylist(const std::vector<std::string>& list) = 0;
    // Measures the whole song now, on the calling thread (not the GUI thread); the
    // reference in Hz, or <= 0 when it failed.
    virtual double detectFull(const std::string& path) = 0;
    virtual std::string failureSummary(const std::string& path) = 0;
    // Enters a reference measured outside the engine (the failed-song re-measurement) in
    // the measurement cache, as a whole-song measurement; the pitches callback then tells
    // of it. The file is read for its checksum off the GUI thread.
    virtual void recordMeasurement(const std::string& path, double hz, double confidence) = 0;
    virtual void playNext() = 0;
    virtual void playPrev() = 0;
    virtual void setMode(PlayMode mode) = 0;
    virtual void togglePlayPause() = 0;
    virtual void toggleOriginalMode() = 0;
    // How songs start from now on: unshifted (true) or re-tuned (the user's default on
    // the settings page). While a song is loaded it keeps the mode it plays in, and the
    // next song started (a list entry, a picked song, the next one at a song's end)
    // takes this one; with nothing loaded the snapshot's originalMode follows at once.
    // toggleOriginalMode after this call switches from the mode the loaded song plays
    // in, and that choice then holds for the songs after it, as before.
    virtual void setStartUnshifted(bool on) = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void requestSave(const std::string& outDir) = 0;
    virtual void requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate) = 0;
    virtual void stop() = 0;
    virtual void preloadCache(const std::vector<std::string>& paths) = 0;
    // The user keeps this many songs (the library, the queue and every playlist, a song
    // in several lists counted in each): the measurement cache keeps at least that many
    // entries, with a margin, so that no kept song's measurement is evicted and measured
    // again at the next start. Tell it at start and whenever a list grows; it is a
    // count, so it costs nothing per song. The bound never falls while the controller
    // lives (see MeasurementCache::keepSongs).
    virtual void keepMeasurementsFor(size_t keptSongs) = 0;
    virtual DisplayState state() const = 0;
    // The file estimates the precise measurement keeps, for a batch conversion of songs
    // the player has measured (Converter::runBatch). The lookup may be called on any
    // thread, also after the controller has gone (it then knows nothing).
    virtual KnownEstimate knownEstimates() = 0;

    static std::unique_ptr<PlayerController> create();
    // The same, with a measurement cache that keeps at least `measurementFloor` entries
    // however few songs are kept (the program's is MeasurementCache::kFloorEntries; tests
    // pass a smaller one).
    static std::unique_ptr<PlayerController> create(size_t measurementFloor);
};

} // namespace aurel

Q_DECLARE_METATYPE(aurel::DisplayState)
