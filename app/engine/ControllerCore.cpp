#include "app/engine/ControllerCore.h"

#include "platform/threads/ThreadPriority.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

namespace aurel::detail {
namespace {

constexpr auto kStopGrace = std::chrono::milliseconds(20); // lets the play thread see a stop
constexpr int kMaxPreciseWorkers = 8;
constexpr auto kWorkerQuitWait = std::chrono::seconds(2); // the most quitting waits for a measurement

} // namespace

int preciseWorkerCount(const char* env, int hardwareThreads)
{
    if (env && *env) {
        char* end = nullptr;
        const long v = std::strtol(env, &end, 10);
        if (end && *end == '\0' && v >= 1 && v <= kMaxPreciseWorkers)
            return int(v);
    }
    return hardwareThreads < 3 ? 1 : 2;
}

ControllerCore::ControllerCore(QObject* receiverObject, AudioOutputFactory factory)
    : receiver(receiverObject), outputFactory(std::move(factory))
{
}

void ControllerCore::startWorkers()
{
    const int count = preciseWorkerCount(std::getenv("AUREL_PRECISE_WORKERS"),
                                         int(std::thread::hardware_concurrency()));
    {
        std::lock_guard lock(queueMutex);
        runningWorkers = count;
    }
    for (int i = 0; i < count; ++i) {
        workers.emplace_back([self = shared_from_this()] {
            lowerCurrentThreadPriority();
            self->preciseWorkerLoop();
            {
                std::lock_guard lock(self->queueMutex);
                --self->runningWorkers;
            }
            self->queueCv.notify_all();
        });
    }
}

void ControllerCore::shutdown()
{
    {
        std::lock_guard lock(receiverMutex);
        receiver = nullptr;
        stateCallback = nullptr;
        measurementCallback = nullptr;
    }
    // End the running playback: its thread sees the new generation at its next block
    // and stops decoding.
    wakePaused(false);
    generation.fetch_add(1);
    {
        std::lock_guard lock(queueMutex);
        quit = true;
        preciseQueue.clear(); // quitting never waits on queued measurements
    }
    queueCv.notify_all();
    // A measurement may take long, or hang on a file that never answers: quitting
    // waits a bounded time, then leaves the workers running on this core, which they
    // keep alive until they end (they see `quit` and take nothing more).
    bool ended;
    {
        std::unique_lock lock(queueMutex);
        ended = queueCv.wait_for(lock, kWorkerQuitWait, [&] { return runningWorkers == 0; });
    }
    for (auto& worker : workers) {
        if (ended)
            worker.join();
        else
            worker.detach();
    }
    workers.clear();
    cache.save();
    failures.save();
}

void ControllerCore::postToGui(std::function<void()> work)
{
    std::lock_guard lock(receiverMutex);
    if (!receiver)
        return;
    // Posting holds receiverMutex, and shutdown clears `receiver` under it before the
    // object is destroyed; events still queued then are discarded with the object.
    QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

void ControllerCore::setState(PlayState s, const std::string& message, MeasurementOutcome outcome)
{
    std::lock_guard publish(publishMutex);
    {
        std::lock_guard lock(displayMutex);
        display.state = s;
        display.message = message;
        display.outcome = outcome;
        display.refHz = workingRefHz;
        display.ratio = workingRatio;
        display.originalMode = originalMode.load();
        display.mode = playMode.load();
    }
    postSnapshot();
}

void ControllerCore::notifyState()
{
    std::lock_guard publish(publishMutex);
    postSnapshot();
}

void ControllerCore::postSnapshot()
{
    DisplayState copy = state();
    {
        std::lock_guard lock(receiverMutex);
        if (!stateCallback)
            return;
    }
    postToGui([weak = weak_from_this(), copy = std::move(copy)] {
        auto self = weak.lock();
        if (!self)
            return;
        StateCallback callback;
        {
            std::lock_guard lock(self->receiverMutex);
            callback = self->stateCallback;
        }
        if (callback)
            callback(copy); // never with a lock held
    });
}

DisplayState ControllerCore::state() const
{
    std::lock_guard lock(displayMutex);
    return display;
}

void ControllerCore::setStateCallback(StateCallback callback)
{
    std::lock_guard lock(receiverMutex);
    stateCallback = std::move(callback);
}

void ControllerCore::setMeasurementCallback(MeasurementCallback callback)
{
    std::lock_guard lock(receiverMutex);
    measurementCallback = std::move(callback);
}

void ControllerCore::reportMeasurement(MeasurementReport report)
{
    postToGui([weak = weak_from_this(), report = std::move(report)] {
        auto self = weak.lock();
        if (!self)
            return;
        MeasurementCallback callback;
        {
            std::lock_guard lock(self->receiverMutex);
            callback = self->measurementCallback;
        }
        if (callback)
            callback(report); // never with a lock held
    });
}

void ControllerCore::wakePaused(bool value)
{
    {
        std::lock_guard lock(pauseMutex);
        paused = value;
    }
    pauseCv.notify_all();
}

int64_t ControllerCore::advanceGeneration()
{
    std::lock_guard publish(publishMutex);
    return generation.fetch_add(1) + 1;
}

void ControllerCore::stopInternal()
{
    wakePaused(false);
    advanceGeneration();
    playing = false;
    queueCv.notify_all(); // the library queue may go on now
    std::this_thread::sleep_for(kStopGrace);
    std::lock_guard lock(displayMutex);
    if (display.state != PlayState::Reserved)
        display.state = PlayState::Stopped;
}

void ControllerCore::handOverRatio(double ratio, int64_t forGeneration)
{
    pendingRatio = ratio;
    pendingGeneration = forGeneration;
    pitchPending = true;
}

double shownPercent(double confidence)
{
    if (!(confidence > 0))
        return 0; // also NaN
    return std::min(confidence, 1.0) * 100.0;
}

std::string truncateUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    // Step back over continuation bytes (0x80..0xBF) to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// ---------------------------------------------------------------------------------
// Play list and transport. Everything here runs on the GUI thread.

int ControllerCore::listedIndex() const
{
    const int index = state().index;
    return index >= 0 && index < int(playlist.size()) ? index : -1;
}

void ControllerCore::setPlaylist(const std::vector<std::string>& list, int index)
{
    playlist = list;
    if (playlist.empty()) {
        stopInternal();
        return;
    }
    if (index < 0 || index >= int(playlist.size()))
        index = 0;
    startPlay(playlist[size_t(index)], index, 0, 0);
}

void ControllerCore::playIndex(int index)
{
    if (index < 0 || playlist.empty() || index >= int(playlist.size()))
        return;
    startPlay(playlist[size_t(index)], index, 0, 0);
}

bool ControllerCore::playlistEquals(const std::vector<std::string>& list) const
{
    return list == playlist;
}

void ControllerCore::syncPlaylist(const std::vector<std::string>& list)
{
    if (playlistEquals(list))
        return;
    playlist = list;
    std::string path;
    {
        std::lock_guard lock(pathMutex);
        path = currentPath;
    }
    const PlayState published = state().state;
    {
        std::lock_guard lock(displayMutex);
        if (!path.empty() && published != PlayState::Stopped) {
            const auto it = std::find(playlist.begin(), playlist.end(), path);
            if (it != playlist.end()) {
                display.index = int(it - playlist.begin());
                display.playlistSize = int(playlist.size());
            } else {
                display.index = -1;
                display.playlistSize = 1;
            }
        } else {
            display.index = -1;
            display.playlistSize = int(playlist.size());
        }
    }
    notifyState();
}

void ControllerCore::selectSong(const std::string& path, double manualHz)
{
    playlist.clear();
    {
        std::lock_guard lock(displayMutex);
        display.index = -1;
        display.playlistSize = 0;
    }
    startPlay(path, -1, 0, manualHz);
}

void ControllerCore::playNext()
{
    if (playlist.empty())
        return;
    const int n = int(playlist.size());
    const int c = listedIndex();
    int k;
    if (playMode.load() != PlayMode::Shuffle) {
        k = (c + 1) % n;
    } else {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        std::mt19937 random(uint32_t(uint64_t(ticks) & 0xffffffffu));
        k = int(random() % uint32_t(n));
        if (n > 1 && k == c)
            k = (k + 1) % n;
    }
    startPlay(playlist[size_t(k)], k, 0, 0);
}

void ControllerCore::playPrev()
{
    if (playlist.empty())
        return;
    const int n = int(playlist.size());
    const int index = listedIndex();
    const int b = index >= 0 ? index - 1 : -1;
    const int k = (n + b) % n;
    startPlay(playlist[size_t(k)], k, 0, 0);
}

void ControllerCore::setMode(PlayMode mode)
{
    playMode = mode;
    {
        std::lock_guard lock(displayMutex);
        display.mode = mode;
    }
    notifyState();
}

void ControllerCore::togglePlayPause()
{
    const PlayState s = state().state;
    if (s == PlayState::Playing) {
        wakePaused(true);
        std::lock_guard lock(displayMutex);
        display.state = PlayState::Paused;
    } else if (s == PlayState::Paused) {
        wakePaused(false);
        std::lock_guard lock(displayMutex);
        display.state = PlayState::Playing;
    } else {
        return;
    }
    notifyState();
}

void ControllerCore::toggleOriginalMode()
{
    std::string path;
    {
        std::lock_guard lock(pathMutex);
        path = currentPath;
    }
    const DisplayState shown = state();
    if (path.empty() || (shown.state != PlayState::Playing && shown.state != PlayState::Paused))
        return;
    originalMode = !originalMode.load();
    const int index = listedIndex();
    stopInternal();
    startPlay(path, index, 0, 0);
}

void ControllerCore::seekTo(double seconds)
{
    std::string path;
    {
        std::lock_guard lock(pathMutex);
        path = currentPath;
    }
    const DisplayState shown = state();
    if (path.empty() || (shown.state != PlayState::Playing && shown.state != PlayState::Paused))
        return;
    // The slider and outside callers may hand in anything: the restart begins within
    // the song (a position at the very end simply ends it).
    if (!(seconds > 0))
        seconds = 0; // negative or NaN
    else if (shown.duration > 0 && seconds > shown.duration)
        seconds = shown.duration;
    const int index = listedIndex();
    wakePaused(false);
    advanceGeneration();
    playing = false;
    std::this_thread::sleep_for(kStopGrace);
    {
        std::lock_guard lock(displayMutex);
        if (display.state != PlayState::Reserved)
            display.state = PlayState::Stopped;
    }
    startPlay(path, index, seconds, 0);
}

void ControllerCore::onTrackEnded(int64_t endedGeneration)
{
    if (generation.load() != endedGeneration)
        return; // the user started something else after this song ended
    if (playlist.empty()) {
        {
            std::lock_guard lock(displayMutex);
            display.state = PlayState::Stopped;
            display.message = "播放结束";
            display.outcome = MeasurementOutcome::None;
            display.position = display.duration;
        }
        notifyState();
        return;
    }
    const int c = listedIndex();
    if (c < 0) {
        startPlay(playlist[0], 0, 0, 0);
        return;
    }
    if (playMode.load() == PlayMode::RepeatOne) {
        startPlay(playlist[size_t(c)], c, 0, 0);
        return;
    }
    playNext();
}

} // namespace aurel::detail

