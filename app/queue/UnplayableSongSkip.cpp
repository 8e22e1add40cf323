#include "app/queue/UnplayableSongSkip.h"

namespace aurel {

void UnplayableSongSkip::userPicked()
{
    leaving_.clear();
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
        // A new start (position 0) may fail again; a song that is heard ends the run of
        // failures, and its end goes on forward.
        failureSeen = false;
        if (position > 0) {
            picked = false;
            failuresInARow = 0;
            direction = 1;
        }
        return Action::None;
    }
    if (!unplayable || failureSeen)
        return Action::None;
    failureSeen = true;
    ++failuresInARow;
    if (picked || listSize < 2 || failuresInARow >= listSize) {
        picked = false;
        failuresInARow = 0;
        return Action::Stop;
    }
    return Action::GoOn;
}

} // namespace aurel
