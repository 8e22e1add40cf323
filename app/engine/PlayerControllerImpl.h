/*
 * Turns the window's calls into calls on one ControllerCore. Callbacks and listeners go straight
 * to the core's publisher, which calls them later through the Qt event loop; playback, playlist,
 * measuring and saving go to the core itself. The three ways to select a song differ only in the
 * StartReference they build. No playback state is kept here, so answers come from the core.
 */
#pragma once

#include "app/engine/ControllerCore.h"
#include "app/engine/PlayerController.h"

#include <QObject>

namespace aurel::detail {

// The controller the window holds: a GUI-thread object that forwards to the shared
// engine core and is the target of the core's queued deliveries (snapshots and the
// end-of-track report), which therefore run on the thread that created it.
class PlayerControllerImpl : public QObject, public PlayerController {
    Q_OBJECT
public:
    PlayerControllerImpl(AudioOutputFactory outputFactory, size_t measurementFloor);
    ~PlayerControllerImpl() override;

    void setStateCallback(StateCallback callback) override { core_->publisher().setStateCallback(std::move(callback)); }
    // Ids start at 1, since 0 marks the callback of setStateCallback; removing id 0 therefore does
    // nothing. An empty listener still uses up an id but is not registered.
    StateListenerId addStateListener(StateCallback listener) override
    {
        return core_->publisher().addStateListener(std::move(listener));
    }
    void removeStateListener(StateListenerId id) override { core_->publisher().removeStateListener(id); }
    // The callback is looked up again on delivery, so a report already queued goes to the one set
    // by then, or nowhere if it was cleared.
    void setMeasurementCallback(MeasurementCallback callback) override
    {
        core_->publisher().setMeasurementCallback(std::move(callback));
    }
    void setPitchesCallback(PitchesCallback callback) override
    {
        core_->publisher().setPitchesCallback(std::move(callback));
    }
    void selectSong(const std::string& path) override { core_->selectSong(path, StartReference::measure()); }
    // With hz 442 the start keeps that reference and no measurement result replaces it; 0, a
    // negative value or NaN makes this the same as selectSong.
    void selectSongWithHz(const std::string& path, double hz) override
    {
        core_->selectSong(path, StartReference::given(hz));
    }
    void selectSongIgnored(const std::string& path) override { core_->selectSong(path, StartReference::ignored()); }
    void setPlaylist(const std::vector<std::string>& list, int index) override { core_->setPlaylist(list, index); }
    void playIndex(int index) override { core_->playIndex(index); }
    bool playlistEquals(const std::vector<std::string>& list) const override { return core_->playlistEquals(list); }
    void syncPlaylist(const std::vector<std::string>& list) override { core_->syncPlaylist(list); }
    double detectFull(const std::string& path) override;
    std::string failureSummary(const std::string& path) override;
    void recordMeasurement(const std::string& path, double hz, double confidence) override
    {
        core_->recordMeasurement(path, hz, confidence);
    }
    void playNext() override { core_->playNext(); }
    void playPrev() override { core_->playPrev(); }
    void setMode(PlayMode mode) override { core_->setMode(mode); }
    KnownEstimate knownEstimates() override { return core_->knownEstimates(); }
    void togglePlayPause() override { core_->togglePlayPause(); }
    void toggleOriginalMode() override { core_->toggleOriginalMode(); }
    void setStartUnshifted(bool on) override { core_->setStartUnshifted(on); }
    void seekTo(double seconds) override { core_->seekTo(seconds); }
    void requestSave(const std::string& outDir) override;
    // Does nothing unless a song is playing or paused. The save runs on an engine thread, so its
    // result arrives as a later snapshot, not from this call.
    void requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate) override;
    void stop() override { core_->stop(); }
    void preloadCache(const std::vector<std::string>& paths) override;
    void keepMeasurementsFor(size_t keptSongs) override { core_->keepMeasurementsFor(keptSongs); }
    DisplayState state() const override { return core_->state(); }

    ControllerCore& core() { return *core_; }

private:
    // Shared with the engine threads, each of which keeps the core alive while it runs, even past
    // this object.
    std::shared_ptr<ControllerCore> core_;
};

// A controller whose play threads write to outputs made by `outputFactory` (tests give
// it a fake device), over a measurement cache with the given floor.
std::unique_ptr<PlayerController> createPlayerController(
    AudioOutputFactory outputFactory, size_t measurementFloor = MeasurementCache::kFloorEntries);

} // namespace aurel::detail
