#include "app/engine/StatePublisher.h"

#include "app/engine/Playback.h"

#include <QMetaObject>

#include <algorithm>

namespace aurel::detail {

StatePublisher::StatePublisher(QObject* receiver, PendingRatio& pendingRatio)
    : receiver_(receiver), pendingRatio_(pendingRatio)
{
}

void StatePublisher::disconnectReceiver()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
    stateListeners_.clear();
    measurementCallback_ = nullptr;
    pitchesCallback_ = nullptr;
}

void StatePublisher::setStateCallback(StateCallback callback)
{
    std::lock_guard lock(mutex_);
    if (!stateListeners_.empty() && stateListeners_.front().id == kStateCallbackId)
        stateListeners_.erase(stateListeners_.begin());
    if (callback)
        stateListeners_.insert(stateListeners_.begin(),
                               {kStateCallbackId, std::make_shared<const StateCallback>(std::move(callback))});
}

StateListenerId StatePublisher::addStateListener(StateCallback listener)
{
    std::lock_guard lock(mutex_);
    const StateListenerId id = nextListenerId_++;
    if (listener)
        stateListeners_.push_back({id, std::make_shared<const StateCallback>(std::move(listener))});
    return id;
}

void StatePublisher::removeStateListener(StateListenerId id)
{
    if (id == kStateCallbackId)
        return; // not a listener's id: the state callback is set apart
    std::lock_guard lock(mutex_);
    std::erase_if(stateListeners_, [id](const StateListener& l) { return l.id == id; });
}

bool StatePublisher::listensLocked(const std::shared_ptr<const StateCallback>& listener) const
{
    return std::any_of(stateListeners_.begin(), stateListeners_.end(),
                       [&](const StateListener& l) { return l.callback == listener; });
}

void StatePublisher::setMeasurementCallback(MeasurementCallback callback)
{
    std::lock_guard lock(mutex_);
    measurementCallback_ = std::move(callback);
}

void StatePublisher::setPitchesCallback(PitchesCallback callback)
{
    std::lock_guard lock(mutex_);
    pitchesCallback_ = std::move(callback);
}

DisplayState StatePublisher::state() const
{
    std::lock_guard lock(mutex_);
    return display_;
}

std::string StatePublisher::currentPath() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

int64_t StatePublisher::songGeneration() const
{
    std::lock_guard lock(mutex_);
    return songGeneration_;
}

int64_t StatePublisher::advanceGeneration()
{
    std::lock_guard lock(mutex_);
    return generation_.fetch_add(1) + 1;
}

void StatePublisher::stop()
{
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
    if (display_.state != PlayState::Reserved)
        display_.state = PlayState::Stopped;
}

bool StatePublisher::advanceIfCurrent(int64_t generation)
{
    std::lock_guard lock(mutex_);
    int64_t expected = generation;
    return generation_.compare_exchange_strong(expected, generation + 1);
}

int64_t StatePublisher::beginSong(const Start& start, const std::optional<ShiftChoice>& choice)
{
    std::lock_guard lock(mutex_);
    // The same song started again (a seek, the unshifted switch) keeps its length.
    const double keptDuration = (!start.path.empty() && start.path == path_) ? display_.duration : 0.0;
    display_ = DisplayState{};
    display_.duration = keptDuration;
    display_.path = start.path;
    display_.mode = start.mode;
    display_.index = start.index;
    display_.playlistSize = start.playlistSize;
    display_.originalMode = start.originalMode;
    path_ = start.path;
    takesResults_ = start.takesResults;
    originalMode_ = start.originalMode;
    songGeneration_ = generation_.fetch_add(1) + 1;
    display_.state = PlayState::Playing;
    if (choice) {
        setChoiceLocked(*choice);
        postSnapshotLocked();
    }
    return songGeneration_;
}

bool StatePublisher::publishStart(int64_t generation, const ShiftChoice& choice)
{
    std::lock_guard lock(mutex_);
    if (generation_.load() != generation)
        return false;
    setChoiceLocked(choice);
    playUnlessHeldLocked();
    postSnapshotLocked();
    return true;
}

void StatePublisher::playUnlessHeldLocked()
{
    // Never resumes a song: a paused song stays paused (a new ratio waits for the play
    // thread's next block) and a running save keeps its busy state.
    if (display_.state != PlayState::Paused && display_.state != PlayState::Busy)
        display_.state = PlayState::Playing;
}

void StatePublisher::setChoiceLocked(const ShiftChoice& choice)
{
    display_.message = choice.message;
    display_.outcome = choice.outcome;
    display_.ratio = choice.ratioPlayed(originalMode_);
    display_.refHz = choice.refHz;
}

bool StatePublisher::publishResult(const std::string& path, std::optional<int64_t> generation,
                                   const ShiftChoice& choice)
{
    std::lock_guard lock(mutex_);
    const int64_t now = generation_.load();
    if (now != generation.value_or(songGeneration_) || now != songGeneration_ || path != path_)
        return false; // the user moved on: the result belongs to nothing that plays
    if (!takesResults_)
        return false; // the user chose this start's reference
    if (choice.carriesReference()) {
        setChoiceLocked(choice);
        pendingRatio_.offer(display_.ratio, now);
    } else {
        display_.message = choice.message;
        display_.outcome = choice.outcome;
    }
    playUnlessHeldLocked();
    postSnapshotLocked();
    return true;
}

bool StatePublisher::publishSaveResult(const std::string& path, const std::string& message)
{
    std::lock_guard lock(mutex_);
    // Still the song the save was asked for, not stopped, ended or replaced since.
    const bool current = path == path_ && generation_.load() == songGeneration_
        && (display_.state == PlayState::Playing || display_.state == PlayState::Paused
            || display_.state == PlayState::Busy);
    if (current)
        display_.state = PlayState::Playing;
    display_.message = message;
    display_.outcome = MeasurementOutcome::None;
    postSnapshotLocked();
    return current;
}

void StatePublisher::publishPosition(int64_t generation, double position, double duration)
{
    std::lock_guard lock(mutex_);
    // Checked under the lock: a report of a song that was just replaced must not land in
    // the next song's snapshot.
    if (generation_.load() != generation)
        return;
    display_.position = position;
    display_.duration = duration;
    if (display_.state != PlayState::Paused)
        display_.state = PlayState::Playing;
    postSnapshotLocked();
}

bool StatePublisher::publishFailure(int64_t generation, const std::string& message, bool songUnplayable)
{
    std::lock_guard lock(mutex_);
    int64_t expected = generation;
    // Advancing keeps a measurement of this start from showing "playing" over the error.
    if (!generation_.compare_exchange_strong(expected, generation + 1))
        return false;
    display_.state = PlayState::Error;
    display_.message = message;
    display_.outcome = MeasurementOutcome::None;
    display_.songUnplayable = songUnplayable;
    postSnapshotLocked();
    return true;
}

void StatePublisher::publish(PlayState state, const std::string& message, MeasurementOutcome outcome)
{
    std::lock_guard lock(mutex_);
    display_.state = state;
    display_.message = message;
    display_.outcome = outcome;
    postSnapshotLocked();
}

void StatePublisher::change(const std::function<void(DisplayState&)>& change, bool quietly)
{
    std::lock_guard lock(mutex_);
    change(display_);
    if (!quietly)
        postSnapshotLocked();
}

void StatePublisher::postToGui(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

// Posted under the lock, so deliveries reach the window in the order of the changes.
// The work runs only while the receiver exists (Qt discards what is still queued when it
// is destroyed), and the receiver owns the engine that owns this object.
template <class Callback, class Value>
void StatePublisher::deliverLocked(Callback StatePublisher::*callback, Value value)
{
    if (!receiver_ || !(this->*callback))
        return;
    QMetaObject::invokeMethod(
        receiver_,
        [this, callback, value = std::move(value)] {
            Callback current;
            {
                std::lock_guard lock(mutex_);
                current = this->*callback;
            }
            if (current)
                current(value); // never with a lock held
        },
        Qt::QueuedConnection);
}

// One delivery per snapshot, posted under the lock like every other: all listeners see
// the snapshots in the same order. A listener removed before the delivery is skipped,
// also when an earlier listener of the same snapshot removed it.
void StatePublisher::postSnapshotLocked()
{
    if (!receiver_ || stateListeners_.empty())
        return;
    std::vector<std::shared_ptr<const StateCallback>> listeners;
    listeners.reserve(stateListeners_.size());
    for (const StateListener& l : stateListeners_)
        listeners.push_back(l.callback);
    QMetaObject::invokeMethod(
        receiver_,
        [this, listeners = std::move(listeners), value = display_] {
            for (const auto& listener : listeners) {
                bool listens;
                {
                    std::lock_guard lock(mutex_);
                    listens = listensLocked(listener);
                }
                if (listens)
                    (*listener)(value); // never with a lock held
            }
        },
        Qt::QueuedConnection);
}

void StatePublisher::reportMeasurement(MeasurementReport report)
{
    std::lock_guard lock(mutex_);
    deliverLocked(&StatePublisher::measurementCallback_, std::move(report));
}

void StatePublisher::reportPitches(std::vector<MeasuredPitch> changes)
{
    std::lock_guard lock(mutex_);
    deliverLocked(&StatePublisher::pitchesCallback_, std::move(changes));
}

} // namespace aurel::detail
