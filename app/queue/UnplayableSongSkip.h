#pragma once

#include <string>

namespace aurel {

// Decides, snapshot by snapshot, whether a song of the play list that cannot be played
// ends the listening. A song the user picked (a double-click) stops on its error, so
// the user sees why it does not play; a song reached by the end of the previous one,
// by "next" or "previous", or by the play button on a queue not yet loaded, shows its
// error and the listening goes on with the next song in the same direction. Once as
// many songs failed in a row as the list holds, every song was tried: it stops.
//
// Holds no timer and calls nothing: the window asks it and acts. GUI thread only.
class UnplayableSongSkip {
public:
    enum class Action {
        None,  // nothing to do
        GoOn,  // a song failed: go on to the next (step() tells the direction)
        Stop,  // a song failed and the listening ends on its error
    };

    // The user picked a song: its failure stops.
    void userPicked();
    // The user asked for the next (+1) or previous (-1) song, or (+1) for the queue to
    // start: a failure goes on in that direction. `leaving` is the song shown when the
    // user asked: its snapshots still on their way (it was heard) do not turn the
    // direction forward again before the song stepped to has shown.
    void userStepped(int step, const std::string& leaving = {});

    // One published snapshot of the song at `path`: `playing` with a `position` above 0
    // means the song is heard (a song heard before another one fails ends the run of
    // failures and turns the direction forward, as its end went on forward; a song that
    // breaks off after a moment of sound counts as failing, not as heard); `unplayable` is the controller's failure of this song.
    // `listSize` is the number of songs of the controller's play list (0 for a single
    // song outside one). A failure is acted on once, whatever number of snapshots repeat
    // it.
    Action onSnapshot(const std::string& path, bool playing, double position, bool unplayable, int listSize);

    // +1 or -1: the direction to go on in.
    int step() const { return direction; }

private:
    bool picked = false;
    bool failureSeen = false;
    int failuresInARow = 0;
    int direction = 1;
    // The song the user stepped away from, until a snapshot of another song arrives.
    std::string leaving_;
    // The song last heard (position above 0) since the last step, pick or failure.
    std::string heard_;
};

} // namespace aurel
