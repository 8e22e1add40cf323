#include "app/queue/UnplayableSongSkip.h"

namespace aurel {

void UnplayableSongSkip::userPicked()
{
    leaving_.clear();
    heard_.clear();
    picked = true;
    failuresInARow = 0;
    direction = 1;
}

void UnplayableSongSkip::userStepped(int step, const std::string& leaving)
{
    picked = false;
    failuresInARow = 0;
    direction = step < 0 ? -1 : 1;
    leaving_ = leaving;
    heard_.clear();
}

UnplayableSongSkip::Action UnplayableSongSkip::onSnapshot(const std::string& path, bool playing, double position,
                                                          bool unplayable, int listSize)
{
    if (!leaving_.empty()) {
        // Snapshots published before the step (the song left was still heard) arrive
        // after it: they say nothing about the song stepped to.
        if (path == leaving_)
            return Action::None;
        leaving_.clear();
    }
    if (playing) {
        // A new start (position 0) may fail again. A song that is heard is remembered:
        // what it means is known only when the next failure comes.
        failureSeen = false;
        if (position > 0)
            heard_ = path;
        return Action::None;
    }
    if (!unplayable || failureSeen)
        return Action::None;
    failureSeen = true;
    // Another song was heard since the last step or failure: it ended the run of
    // failures, and its end went on forward. A song that broke off after a moment of
    // sound is itself the failure: the run and the user's direction go on.
    if (!heard_.empty() && heard_ != path) {
        picked = false;
        failuresInARow = 0;
        direction = 1;
    }
    heard_.clear();
    ++failuresInARow;
    if (picked || listSize < 2 || failuresInARow >= listSize) {
        picked = false;
        failuresInARow = 0;
        return Action::Stop;
    }
    return Action::GoOn;
}

} // namespace aurel
