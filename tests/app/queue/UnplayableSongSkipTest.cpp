#include "app/queue/UnplayableSongSkip.h"

#include <gtest/gtest.h>

#include <string>

namespace aurel {
namespace {

using Action = UnplayableSongSkip::Action;

// One start of a song (position 0) that fails at once.
Action failedStart(UnplayableSongSkip& skip, int listSize, bool songsFault = true, const std::string& song = "b.mp3")
{
    EXPECT_EQ(skip.onSnapshot(song, true, 0, false, listSize), Action::None);
    return skip.onSnapshot(song, false, 0, songsFault, listSize);
}

TEST(UnplayableSongSkip, AFailureGoesOnUntilEverySongOfTheListFailedInARow)
{
    UnplayableSongSkip skip;
    EXPECT_EQ(failedStart(skip, 3), Action::GoOn);
    EXPECT_EQ(skip.onSnapshot("b.mp3", false, 0, true, 3), Action::None) << "a repeated snapshot of the same failure";
    EXPECT_EQ(failedStart(skip, 3), Action::GoOn);
    EXPECT_EQ(failedStart(skip, 3), Action::Stop) << "the third of three";

    // A song that is heard ends the run.
    UnplayableSongSkip heard;
    EXPECT_EQ(failedStart(heard, 3), Action::GoOn);
    EXPECT_EQ(failedStart(heard, 3), Action::GoOn);
    EXPECT_EQ(heard.onSnapshot("c.mp3", true, 0.2, false, 3), Action::None);
    EXPECT_EQ(failedStart(heard, 3), Action::GoOn);
    EXPECT_EQ(failedStart(heard, 3), Action::GoOn);
}

TEST(UnplayableSongSkip, WhatEndsTheListeningOnTheFirstFailure)
{
    struct Case {
        const char* what;
        int listSize;
        bool songsFault;
        bool picked;
        Action action;
    };
    const Case cases[] = {
        {"a song of a list, reached by its predecessor", 4, true, false, Action::GoOn},
        {"a song the user picked", 4, true, true, Action::Stop},
        {"a single song outside a list", 0, true, false, Action::Stop},
        {"a list of one", 1, true, false, Action::Stop},
        {"the sound device failed, not the song", 4, false, false, Action::None},
    };
    for (const Case& c : cases) {
        UnplayableSongSkip skip;
        if (c.picked)
            skip.userPicked();
        EXPECT_EQ(failedStart(skip, c.listSize, c.songsFault), c.action) << c.what;
    }
}

TEST(UnplayableSongSkip, TheListeningGoesOnInTheDirectionTheUserStepped)
{
    UnplayableSongSkip skip;
    skip.userPicked();
    skip.userStepped(-1);
    EXPECT_EQ(failedStart(skip, 5), Action::GoOn) << "previous onto a broken song is not a pick";
    EXPECT_EQ(skip.step(), -1);
    skip.onSnapshot("c.mp3", true, 1.0, false, 5);
    EXPECT_EQ(failedStart(skip, 5), Action::GoOn);
    EXPECT_EQ(skip.step(), 1) << "after a song that played, its end went forward";
}

// ⏮ onto a song that gives a moment of sound and then breaks off: it is the failure, not
// a song heard, so the listening goes on backwards; a picked one still stops.
TEST(UnplayableSongSkip, ASongThatBreaksOffAfterAMomentIsAFailureNotASongHeard)
{
    UnplayableSongSkip skip;
    skip.userStepped(-1, "after.mp3");
    EXPECT_EQ(skip.onSnapshot("cut.wav", true, 0, false, 3), Action::None);
    EXPECT_EQ(skip.onSnapshot("cut.wav", true, 0.3, false, 3), Action::None);
    EXPECT_EQ(skip.onSnapshot("cut.wav", false, 0.3, true, 3), Action::GoOn);
    EXPECT_EQ(skip.step(), -1);

    UnplayableSongSkip picked;
    picked.userPicked();
    picked.onSnapshot("cut.wav", true, 0.3, false, 3);
    EXPECT_EQ(picked.onSnapshot("cut.wav", false, 0.3, true, 3), Action::Stop);
}

// ⏮ from the song after a broken one: snapshots of the song left, published while it was
// still heard, arrive after the step and must not turn the listening forward again.
TEST(UnplayableSongSkip, SnapshotsOfTheSongLeftDoNotTurnTheDirection)
{
    UnplayableSongSkip skip;
    skip.onSnapshot("after.mp3", true, 12.0, false, 3);
    skip.userStepped(-1, "after.mp3");
    EXPECT_EQ(skip.onSnapshot("after.mp3", true, 12.2, false, 3), Action::None);
    EXPECT_EQ(skip.step(), -1) << "a late snapshot of the song left";
    EXPECT_EQ(failedStart(skip, 3, true, "broken.mp3"), Action::GoOn);
    EXPECT_EQ(skip.step(), -1) << "the broken song is passed over backwards";
    skip.onSnapshot("before.mp3", true, 0.5, false, 3);
    EXPECT_EQ(failedStart(skip, 3, true, "broken.mp3"), Action::GoOn);
    EXPECT_EQ(skip.step(), 1) << "once the song before it was heard, its end went forward";
}

} // namespace
} // namespace aurel
