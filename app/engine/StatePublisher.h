#pragma once

#include "app/engine/PlayerController.h"
#include "core/analysis/ShiftChoice.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aurel::detail {

class PendingRatio;

// The one gate through which every engine thread changes what the user sees, and the
// generation counter that tells them whether their work still belongs to what plays.
//
// Owns, under its one lock: the published snapshot `display` (with the ratio and
// reference in force), the record of the latest start (path, generation, whether a
// measurement may replace its reference, unshifted mode), the receiver object on the
// GUI thread, the snapshot's listeners (the window's state callback first) and the
// measurement and pitches callbacks. `generation` is atomic so the play thread can
// test it before every block without the lock; it only advances under the lock, so a
// result is either published before a stop, seek or new start, or not at all.
//
// Any thread may call every member. Lock order: the play thread calls it while holding
// its pause lock, a precise worker while holding the queue's lock; it takes only the
// pending-ratio lock inside its own. Callbacks and listeners run on the GUI thread,
// never with a lock held, and in the order of publication: one queued delivery per
// snapshot, which calls its listeners one after another.
class StatePublisher {
public:
    StatePublisher(QObject* receiver, PendingRatio& pendingRatio);

    // GUI thread, once, before the receiver is destroyed: nothing is delivered after.
    void disconnectReceiver();
    // The first listener of the snapshots (null removes it), and the others: each gets
    // the snapshots published while it is registered (see PlayerController).
    void setStateCallback(StateCallback callback);
    StateListenerId addStateListener(StateCallback listener);
    void removeStateListener(StateListenerId id);
    void setMeasurementCallback(MeasurementCallback callback);
    void setPitchesCallback(PitchesCallback callback);

    DisplayState state() const;
    std::string currentPath() const;
    int64_t generation() const { return generation_.load(); }
    bool isCurrent(int64_t generation) const { return generation_.load() == generation; }
    // The generation of the latest start.
    int64_t songGeneration() const;
    // Advances the generation and returns the new value (quitting).
    int64_t advanceGeneration();
    // A stop (GUI thread): advances the generation and, unless it is Reserved, sets the
    // state to stopped, in one step and without publishing. A result published after it
    // (a save's end) finds the song stopped; one before it was shown while it played.
    void stop();
    // Advances it only while it is still `generation` (the play thread's end or failure
    // of its own song); true when it did.
    bool advanceIfCurrent(int64_t generation);

    // A song starts (GUI thread): the snapshot is reset to it with `choice` and
    // published as playing; the generation advances and is returned. A start whose
    // reference the user chose (or whose measurement was ignored) takes no result.
    // Without a choice (it needs reading the file, which the play thread does) the
    // snapshot says playing at once but is published only by publishStart.
    struct Start {
        std::string path;
        int index = -1;
        int playlistSize = 0;
        PlayMode mode = PlayMode::Sequential;
        bool originalMode = false;
        bool takesResults = true;
    };
    int64_t beginSong(const Start& start, const std::optional<ShiftChoice>& choice);
    // The shift of the start of `generation`, decided on its play thread, with the state
    // it finds (a song paused meanwhile stays paused). False when it is no longer current.
    bool publishStart(int64_t generation, const ShiftChoice& choice);

    // A measurement result for `path`: for the start of exactly `generation`, or with
    // none given, for the latest start of `path` while nothing stopped it since. It is
    // dropped when the user moved on or chose the reference. Otherwise its text is
    // shown; a result with a reference also replaces the ratio (1 in unshifted mode) and
    // hands it to the play thread. The state stays what it is (a paused song stays
    // paused, a save stays busy); any other becomes playing. True when published.
    bool publishResult(const std::string& path, std::optional<int64_t> generation, const ShiftChoice& choice);
    // The end of a save of `path`: while the latest start of `path` still plays (or is
    // paused or busy), it plays again with `message` and true is returned (the caller
    // resumes it); otherwise only the message is shown and the state stays.
    bool publishSaveResult(const std::string& path, const std::string& message);
    // A position report of the play thread of `generation`; a busy state (a save) turns
    // back into playing, a paused one stays. Nothing for a stale generation.
    void publishPosition(int64_t generation, double position, double duration);
    // The play thread of `generation` failed: the generation advances and the error is
    // shown, unless something newer started meanwhile. `songUnplayable` says the song
    // itself cannot be played (so the window may go on with the next one), not the sound
    // device; the next start clears it. True when shown.
    bool publishFailure(int64_t generation, const std::string& message, bool songUnplayable);

    // Sets the state and text and publishes (the save's busy state, tests).
    void publish(PlayState state, const std::string& message, MeasurementOutcome outcome);
    // Applies `change` to the snapshot; publishes it unless `quietly`.
    void change(const std::function<void(DisplayState&)>& change, bool quietly = false);

    // Posts `work` to the GUI thread; dropped after disconnectReceiver.
    void postToGui(std::function<void()> work);
    void reportMeasurement(MeasurementReport report);
    void reportPitches(std::vector<MeasuredPitch> changes);

private:
    // The caller holds mutex_. Posts `value` to the window's `callback` on the GUI thread.
    template <class Callback, class Value>
    void deliverLocked(Callback StatePublisher::*callback, Value value);
    // Posts the snapshot to the listeners registered now.
    void postSnapshotLocked();
    // The caller holds mutex_.
    bool listensLocked(const std::shared_ptr<const StateCallback>& listener) const;
    void setChoiceLocked(const ShiftChoice& choice);
    void playUnlessHeldLocked();

    mutable std::mutex mutex_;
    QObject* receiver_; // null after disconnectReceiver
    // The snapshot's listeners in the order they are called: the state callback (id
    // kStateCallbackId) first when there is one, then the others in the order added.
    struct StateListener {
        StateListenerId id;
        std::shared_ptr<const StateCallback> callback;
    };
    static constexpr StateListenerId kStateCallbackId = 0;
    std::vector<StateListener> stateListeners_;
    StateListenerId nextListenerId_ = kStateCallbackId + 1;
    MeasurementCallback measurementCallback_;
    PitchesCallback pitchesCallback_;
    PendingRatio& pendingRatio_;
    DisplayState display_;
    std::atomic<int64_t> generation_{0};
    // The latest start.
    std::string path_;
    int64_t songGeneration_ = 0;
    bool takesResults_ = true;
    bool originalMode_ = false;
};

} // namespace aurel::detail
