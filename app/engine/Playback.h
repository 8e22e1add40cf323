#pragma once

#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace aurel::detail {

class StatePublisher;

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// A new pitch ratio on its way from a measurement to the play thread of one start.
// Offered under the publisher's lock, taken by that play thread at its next block; a
// ratio meant for another start stays for that start's thread. Any thread.
class PendingRatio {
public:
    void offer(double ratio, int64_t generation);
    // The ratio offered for `generation`, once; false when there is none.
    bool take(int64_t generation, double& ratio);
    // A start drops what was meant for the song before it.
    void drop();

private:
    std::atomic<bool> pending_{false}; // checked without the lock before every block
    std::mutex mutex_;
    double ratio_ = 1.0;
    int64_t generation_ = -1;
};

// The running playback: the play thread of each start and what the controller
// shares with it. Owns whether a play thread runs (`playing`, and which start claimed
// it), the pause wait, the pending ratio, the source's bit rate and the factory of sound
// outputs.
//
// `play` runs on the play thread; everything else on any thread. The pause lock is
// held by the play thread for each block, and while holding it the play thread calls
// the publisher (its position report); nothing takes the pause lock while holding the
// publisher's. A pause change waits for at most the block under way: the play thread
// lets it in before its next block.
class Playback {
public:
    explicit Playback(AudioOutputFactory outputFactory);

    // One start of a song, as the play thread gets it.
    struct Song {
        std::string path;
        double ratio = 1.0; // unless the hooks' `prepare` decides it
        double startSeconds = 0;
        int64_t generation = 0;
    };
    // What the play thread asks and tells the controller. `prepare`, when set, runs once
    // the thread has claimed the playback and before it opens the song: it decides the
    // ratio to start with from what it has to read, and gives none when the start is no
    // longer current. Then `ended` at the natural end of the song (after the generation
    // advanced to `endedGeneration`), and `idle` when no song plays any more.
    struct Hooks {
        std::function<std::optional<double>()> prepare;
        std::function<void(int64_t endedGeneration)> ended;
        std::function<void()> idle;
    };
    // The body of one play thread: decodes, shifts and writes the song until
    // its end or until its generation is no longer current.
    void play(const Song& song, StatePublisher& publisher, const Hooks& hooks);

    // Pauses or resumes the play thread (it waits before its next block).
    void setPaused(bool paused);
    // A stop or a seek: no song plays until the next play thread claims it.
    void markStopped() { playing_ = false; }
    bool isPlaying() const { return playing_.load(); }
    int sourceBitRate() const { return sourceBitRate_.load(); }
    PendingRatio& pendingRatio() { return pendingRatio_; }

private:
    AudioOutputFactory outputFactory_;
    std::atomic<bool> playing_{false};
    // The generation of the play thread that last claimed `playing_`; a stale thread
    // clears `playing_` only while it still holds this token.
    std::atomic<int64_t> playingOwner_{-1};
    std::atomic<int> sourceBitRate_{0}; // bit/s of the loaded song, 0 when not known
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::atomic<bool> paused_{false}; // changed under pauseMutex_ before pauseCv_ is notified
    // setPaused calls waiting for pauseMutex_; decreased under it before pauseCv_ is
    // notified. The play thread waits before a block while one is.
    std::atomic<int> pauseChanges_{0};
    PendingRatio pendingRatio_;
};

} // namespace aurel::detail
