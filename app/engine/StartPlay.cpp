#include "app/engine/ControllerCore.h"

#include "core/analysis/TuningService.h"

#include <thread>

namespace aurel::detail {

std::optional<ShiftChoice> ControllerCore::cachedShift(const std::string& path)
{
    const std::optional<CacheEntry> entry = cache_.lookupForPlay(path);
    if (!entry || entry->hz <= 0)
        return std::nullopt;
    CachedReading reading;
    reading.hz = entry->hz;
    reading.confidence = entry->conf;
    reading.ambiguous = entry->ambiguous;
    reading.altHz = entry->altHz;
    reading.verifiedCopy = entry->verifiedCopy;
    return cachedChoice(reading, TuningService::offsetEnabled());
}

// The one place where a song begins to play (GUI thread): it stops what plays, decides
// the shift from what is known of the file and starts the play thread, and for a song
// nothing usable is known of, the quick measurement beside it.
void ControllerCore::startPlay(const std::string& path, int index, double startSeconds, double manualHz)
{
    stopInternal();
    // A ratio handed over for the song that just stopped must not reach the next one.
    playback_.pendingRatio().drop();

    bool quick = false;
    ShiftChoice choice;
    if (manualHz > 0) {
        choice = manualChoice(manualHz);
    } else if (manualHz < 0) {
        choice = ignoredChoice();
    } else if (auto cached = cachedShift(path)) {
        choice = *cached;
    } else {
        choice = unknownChoice();
        quick = true;
    }
    StatePublisher::Start start;
    start.path = path;
    start.index = index;
    start.playlistSize = int(playlist_.size());
    start.mode = playMode_;
    start.originalMode = originalMode_;
    // A reference the user chose, or the choice to ignore measuring, is final for this
    // start: no measurement result replaces it (it is still cached).
    start.takesResults = manualHz == 0;
    const int64_t generation = publisher_.beginSong(start, choice);

    const Playback::Song song{path, choice.ratioPlayed(originalMode_), startSeconds, generation};
    std::thread([self = shared_from_this(), song] {
        ControllerCore* core = self.get(); // alive while this thread holds `self`
        Playback::Listener listener;
        listener.ended = [core](int64_t ended) {
            core->publisher_.postToGui([weak = core->weak_from_this(), ended] {
                if (auto alive = weak.lock())
                    alive->onTrackEnded(ended);
            });
        };
        listener.idle = [core] { core->queue_.wake(); };
        core->playback_.play(song, core->publisher_, listener);
    }).detach();
    if (quick) {
        std::thread([self = shared_from_this(), path, generation] { self->quickMeasure(path, generation); })
            .detach();
    }
    queue_.wake(); // a worker may take the new song as soon as it is queued
}

} // namespace aurel::detail
