#include "app/queue/UnplayableSongSkip.h"

namespace aurel {

void UnplayableSongSkip::userPicked()
{
    picked = true;
    failuresInARow = 0;
    direction = 1;
}

void UnplayableSongSkip::userStepped(int step)
{
    picked = false;
    failuresInARow = 0;
    direction = step < 0 ? -1 : 1;
}

UnplayableSongSkip::Action UnplayableSongSkip::onSnapshot(bool playing, double position, bool unplayable,
                                                          int listSize)
{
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
