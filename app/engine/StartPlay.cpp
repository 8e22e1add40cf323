#include "app/engine/ControllerCore.h"

#include "core/analysis/TuningService.h"

namespace aurel::detail {

namespace {

ShiftChoice choiceFromEntry(const CacheEntry& entry)
{
    CachedReading reading;
    reading.hz = entry.hz;
    reading.confidence = entry.conf;
    reading.ambiguous = entry.ambiguous;
    reading.altHz = entry.altHz;
    reading.verifiedCopy = entry.verifiedCopy;
    return cachedChoice(reading, TuningService::offsetEnabled());
}

} // namespace

// The one place where a song begins to play (GUI thread): it stops what plays, decides
// the shift from what is known of the file and starts the play thread, and for a song
// nothing usable is known of, the quick measurement beside it. Reading the whole file
// (the MD5 that guards a cached measurement, or the first read of the cache) is left to
// the play thread, which then decides the shift before it opens the song.
void ControllerCore::startPlay(const std::string& path, int index, double startSeconds, StartReference reference)
{
    stopInternal();
    // A ratio handed over for the song that just stopped must not reach the next one.
    playback_.pendingRatio().drop();

    std::optional<ShiftChoice> choice;
    bool measure = false;
    switch (reference.kind()) {
    case StartReference::Kind::Given:
        choice = manualChoice(reference.hz());
        break;
    case StartReference::Kind::Ignored:
        choice = ignoredChoice();
        break;
    case StartReference::Kind::Measure:
        if (const auto known = cache_.lookupByStamp(path); !known.needsReading) {
            measure = !(known.entry && known.entry->hz > 0);
            choice = measure ? unknownChoice() : choiceFromEntry(*known.entry);
        }
        break;
    }
    StatePublisher::Start start;
    start.path = path;
    start.index = index;
    start.playlistSize = int(playlist_.size());
    start.mode = playMode_;
    start.originalMode = originalMode_;
    // A reference the user chose, or the choice to ignore measuring, is final for this
    // start: no measurement result replaces it (it is still cached).
    start.takesResults = reference.takesResults();
    const int64_t generation = publisher_.beginSong(start, choice);

    Playback::Song song{path, choice ? choice->ratioPlayed(originalMode_) : 1.0, startSeconds, generation};
    const bool decideOnPlayThread = !choice;
    const bool originalMode = originalMode_;
    // The play thread stops at its next block once its generation is no longer current.
    threads_.start("aurel-play", [self = shared_from_this(), song, decideOnPlayThread, originalMode](std::stop_token) {
        ControllerCore* core = self.get(); // alive while this thread holds `self`
        Playback::Hooks hooks;
        if (decideOnPlayThread) {
            hooks.prepare = [core, &song, originalMode]() -> std::optional<double> {
                const std::optional<CacheEntry> entry = core->cache_.lookupForPlay(song.path);
                const bool known = entry && entry->hz > 0;
                const ShiftChoice choice = known ? choiceFromEntry(*entry) : unknownChoice();
                if (!core->publisher_.publishStart(song.generation, choice))
                    return std::nullopt;
                if (!known)
                    core->startQuickMeasure(song.path, song.generation);
                return choice.ratioPlayed(originalMode);
            };
        }
        hooks.ended = [core](int64_t ended) {
            core->publisher_.postToGui([weak = core->weak_from_this(), ended] {
                if (auto alive = weak.lock())
                    alive->onTrackEnded(ended);
            });
        };
        hooks.idle = [core] { core->queue_.wake(); };
        core->playback_.play(song, core->publisher_, hooks);
    });
    if (measure)
        startQuickMeasure(path, generation);
    queue_.wake(); // a worker may take the new song as soon as it is queued
}

void ControllerCore::startQuickMeasure(const std::string& path, int64_t startGeneration)
{
    // A quick measurement runs to its end (seconds); quitting waits for it within its bound.
    threads_.start("aurel-quick", [self = shared_from_this(), path, startGeneration](std::stop_token) {
        self->quickMeasure(path, startGeneration);
    });
}

} // namespace aurel::detail
