#include "app/engine/ControllerCore.h"

#include "app/engine/LeftRunningThreads.h"
#include "core/config/DeveloperSwitches.h"
#include "platform/threads/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace aurel::detail {
namespace {

constexpr auto kStopGrace = std::chrono::milliseconds(20); // lets the play thread see a stop
constexpr auto kQuitWait = std::chrono::milliseconds(2000); // the most quitting waits for the engine's threads

} // namespace

int preciseWorkerCount(std::optional<int> forced, int hardwareThreads)
{
    if (forced)
        return *forced;
    return hardwareThreads < 3 ? 1 : 2;
}

SongFileName songFileName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {name, ".m4a"};
    return {name.substr(0, dot), name.substr(dot)};
}

ControllerCore::ControllerCore(QObject* receiver, AudioOutputFactory outputFactory, size_t measurementFloor)
    : playback_(std::move(outputFactory))
    , publisher_(receiver, playback_.pendingRatio())
    , cache_(MeasurementCache::defaultCacheFilePath(), MeasurementCache::defaultLedgerFilePath(), measurementFloor)
{
    // The cache lives and dies with this core, so does the publisher it reports to.
    cache_.setChangeListener(
        [this](std::vector<MeasuredPitch> changes) { publisher_.reportPitches(std::move(changes)); });
}

void ControllerCore::startWorkers()
{
    const int count = preciseWorkerCount(switches().preciseWorkers(), int(std::thread::hardware_concurrency()));
    for (int i = 0; i < count; ++i) {
        threads_.start("aurel-precise", [self = shared_from_this()](std::stop_token stop) {
            lowerCurrentThreadPriority();
            self->preciseWorkerLoop(std::move(stop));
        });
    }
}

void ControllerCore::shutdown()
{
    publisher_.disconnectReceiver();
    // End the running playback: its thread sees the new generation at its next block
    // and stops decoding. A running save stops at its next check. Both take effect
    // before a paused play thread is let go, which waits for the pause lock: a playing
    // thread holds it through each block and takes it again for the next while its song
    // is current (seconds on a busy machine).
    publisher_.advanceGeneration();
    saves_.cancel();
    playback_.setPaused(false);
    queue_.close();
    // The one wait at quit, for every engine thread together: the play thread ends at
    // its next block, a worker after the measurement under way, a save at its next
    // check, a quick measurement when it is done. A measurement may take long, or hang
    // on a file that never answers, so the wait is bounded.
    const bool allEnded = threads_.stopAndWait(std::chrono::steady_clock::now() + kQuitWait);
    // A save still busy loses its temporary file now.
    saves_.cancelAndWait(std::chrono::milliseconds(0));
    // The cache's trailing writer ends here too; a thread left running writes its
    // change itself.
    cache_.saveAtQuit();
    failures_.save();
    // What still runs keeps this core alive until it ends and is then joined by the
    // keeper (see LeftRunningThreads for why that is safe).
    if (!allEnded)
        LeftRunningThreads::keep(threads_.takeRunning());
}

void ControllerCore::stopInternal()
{
    // The stop takes effect first, in one step of the publisher. Only then is a paused
    // play thread let go: that waits for the pause lock, which the play thread holds for
    // the whole block it writes to the device and takes again for the next one while
    // its song is current (long when the device stalls or the CPU is busy), and a save
    // ending meanwhile must already find the song stopped.
    publisher_.stop();
    playback_.setPaused(false);
    playback_.markStopped();
    queue_.wake(); // the library queue may go on now
    std::this_thread::sleep_for(kStopGrace);
}

void ControllerCore::setResultHook(ResultHook hook)
{
    auto shared = hook ? std::make_shared<const ResultHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(resultHookMutex_);
    resultHook_ = std::move(shared);
}

void ControllerCore::deliverResult(ResultStep step, const std::string& path, const std::function<void()>& publish)
{
    std::shared_ptr<const ResultHook> hook;
    {
        std::lock_guard lock(resultHookMutex_);
        hook = resultHook_;
    }
    if (hook)
        (*hook)(step, path, publish);
    else
        publish();
}

void ControllerCore::stop()
{
    stopInternal();
}

int ControllerCore::listedIndex() const
{
    const int index = state().index;
    return index >= 0 && index < int(playlist_.size()) ? index : -1;
}

bool ControllerCore::songPlayingOrPaused() const
{
    const PlayState shown = state().state;
    return !publisher_.currentPath().empty() && (shown == PlayState::Playing || shown == PlayState::Paused);
}

void ControllerCore::setPlaylist(const std::vector<std::string>& list, int index)
{
    playlist_ = list;
    if (playlist_.empty()) {
        stopInternal();
        return;
    }
    if (index < 0 || index >= int(playlist_.size()))
        index = 0;
    startNewSong(playlist_[size_t(index)], index);
}

void ControllerCore::playIndex(int index)
{
    if (index < 0 || playlist_.empty() || index >= int(playlist_.size()))
        return;
    startNewSong(playlist_[size_t(index)], index);
}

bool ControllerCore::playlistEquals(const std::vector<std::string>& list) const
{
    return list == playlist_;
}

void ControllerCore::syncPlaylist(const std::vector<std::string>& list)
{
    if (playlistEquals(list))
        return;
    playlist_ = list;
    const std::string path = publisher_.currentPath();
    publisher_.change([&](DisplayState& d) {
        if (!path.empty() && d.state != PlayState::Stopped) {
            const auto it = std::find(playlist_.begin(), playlist_.end(), path);
            if (it != playlist_.end()) {
                d.index = int(it - playlist_.begin());
                d.playlistSize = int(playlist_.size());
            } else {
                d.index = -1;
                d.playlistSize = 1;
            }
        } else {
            d.index = -1;
            d.playlistSize = int(playlist_.size());
        }
    });
}

void ControllerCore::selectSong(const std::string& path, StartReference reference)
{
    playlist_.clear();
    publisher_.change(
        [](DisplayState& d) {
            d.index = -1;
            d.playlistSize = 0;
        },
        true);
    startNewSong(path, -1, reference);
}

void ControllerCore::playNext()
{
    if (playlist_.empty())
        return;
    const int n = int(playlist_.size());
    const int c = listedIndex();
    int k;
    if (playMode_ != PlayMode::Shuffle) {
        k = (c + 1) % n;
    } else {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        std::mt19937 random(uint32_t(uint64_t(ticks) & 0xffffffffu));
        k = int(random() % uint32_t(n));
        if (n > 1 && k == c)
            k = (k + 1) % n;
    }
    startNewSong(playlist_[size_t(k)], k);
}

void ControllerCore::playPrev()
{
    if (playlist_.empty())
        return;
    const int n = int(playlist_.size());
    const int index = listedIndex();
    const int b = index >= 0 ? index - 1 : -1;
    const int k = (n + b) % n;
    startNewSong(playlist_[size_t(k)], k);
}

void ControllerCore::setMode(PlayMode mode)
{
    playMode_ = mode;
    publisher_.change([mode](DisplayState& d) { d.mode = mode; });
}

void ControllerCore::togglePlayPause()
{
    const PlayState shown = state().state;
    if (shown != PlayState::Playing && shown != PlayState::Paused)
        return;
    const bool pause = shown == PlayState::Playing;
    playback_.setPaused(pause);
    publisher_.change([pause](DisplayState& d) { d.state = pause ? PlayState::Paused : PlayState::Playing; });
}

void ControllerCore::toggleOriginalMode()
{
    if (!songPlayingOrPaused())
        return;
    originalMode_ = !originalMode_;
    // The user's switch is the later choice: no default set before it waits any more.
    nextSongsOriginalMode_.reset();
    const int index = listedIndex();
    const std::string path = publisher_.currentPath();
    stopInternal();
    startPlay(path, index, 0);
}

void ControllerCore::setStartUnshifted(bool on)
{
    const PlayState shown = state().state;
    if (shown == PlayState::Playing || shown == PlayState::Paused || shown == PlayState::Busy) {
        // The loaded song goes on as it sounds (a save of it too), and its snapshots go
        // on saying so.
        nextSongsOriginalMode_ = on;
        return;
    }
    nextSongsOriginalMode_.reset();
    originalMode_ = on;
    publisher_.change([on](DisplayState& d) { d.originalMode = on; });
}

void ControllerCore::startNewSong(const std::string& path, int index, StartReference reference)
{
    if (nextSongsOriginalMode_) {
        originalMode_ = *nextSongsOriginalMode_;
        nextSongsOriginalMode_.reset();
    }
    startPlay(path, index, 0, reference);
}

void ControllerCore::seekTo(double seconds)
{
    if (!songPlayingOrPaused())
        return;
    // The slider and outside callers may hand in anything: the restart begins within
    // the song (a position at the very end simply ends it).
    const double duration = state().duration;
    if (!(seconds > 0))
        seconds = 0; // negative or NaN
    else if (duration > 0 && seconds > duration)
        seconds = duration;
    const int index = listedIndex();
    const std::string path = publisher_.currentPath();
    stopInternal();
    startPlay(path, index, seconds);
}

void ControllerCore::onTrackEnded(int64_t endedGeneration)
{
    if (!publisher_.isCurrent(endedGeneration))
        return; // the user started something else after this song ended
    if (playlist_.empty()) {
        publisher_.change([](DisplayState& d) {
            d.state = PlayState::Stopped;
            d.message = "播放结束";
            d.outcome = MeasurementOutcome::None;
            d.position = d.duration;
        });
        return;
    }
    const int c = listedIndex();
    if (c < 0) {
        startNewSong(playlist_[0], 0);
        return;
    }
    if (playMode_ == PlayMode::RepeatOne) {
        startNewSong(playlist_[size_t(c)], c);
        return;
    }
    playNext();
}

} // namespace aurel::detail
