#include "app/engine/PlayerControllerImpl.h"
#include "tests/app/engine/ControllerFixture.h"
#include "core/analysis/WorkerFrame.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <sched.h>

namespace aurel {
namespace {

using test::waitUntil;

// Moving through a play list on the real controller, with songs it has measured before
// (so no background measurement changes what plays) and a fake device at 4x real time.
class TransportTest : public test::ControllerFixture {
protected:
    TransportTest() : ControllerFixture(4.0) {}

    // A mono tone file, entered in the measurement cache as a confirmed 440 Hz song.
    std::string song(const std::string& name, double seconds)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        EXPECT_TRUE(test::writeToneFile(path, 440, seconds, 44100, 1));
        core().measurementCache().put(path, CacheEntry{.hz = 440.0, .conf = 0.95, .confirmed = true});
        return path;
    }
    int shownIndex() const { return controller_->state().index; }
    int startsOf(const std::string& path) const
    {
        int starts = 0;
        for (const auto& s : seen_)
            starts += (s.path == path && s.state == PlayState::Playing && s.position == 0);
        return starts;
    }
    // The first position the running start reports, polled without running the event
    // loop (reports come every 50 ms of real time at 4x).
    double firstReportedPosition()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            const double p = controller_->state().position;
            if (p != 0)
                return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};

TEST_F(TransportTest, NextAndPreviousFollowThePlayMode)
{
    const std::vector<std::string> list = {song("a.wav", 8), song("b.wav", 8), song("c.wav", 8)};
    const std::string outside = song("outside.wav", 8);

    enum class Move { Next, Prev };
    struct Case {
        const char* name;
        PlayMode mode;
        int from; // -1: a song outside the list plays
        Move move;
        int expected;
    };
    const Case cases[] = {
        {"sequential next moves on", PlayMode::Sequential, 0, Move::Next, 1},
        {"sequential next wraps at the end", PlayMode::Sequential, 2, Move::Next, 0},
        {"sequential previous moves back", PlayMode::Sequential, 2, Move::Prev, 1},
        {"sequential previous wraps at the start", PlayMode::Sequential, 0, Move::Prev, 2},
        {"next from outside the list plays the first", PlayMode::Sequential, -1, Move::Next, 0},
        {"previous from outside the list plays the last", PlayMode::Sequential, -1, Move::Prev, 2},
        {"repeat one still moves on with next", PlayMode::RepeatOne, 1, Move::Next, 2},
        {"repeat one wraps with next", PlayMode::RepeatOne, 2, Move::Next, 0},
        {"repeat one still moves back with previous", PlayMode::RepeatOne, 0, Move::Prev, 2},
        {"shuffle previous goes by the list", PlayMode::Shuffle, 1, Move::Prev, 0},
    };
    for (const auto& c : cases) {
        controller_->setMode(c.mode);
        if (c.from >= 0) {
            controller_->setPlaylist(list, c.from);
        } else {
            // The list loses the playing song: it plays on outside the list.
            controller_->setPlaylist({outside, list[0]}, 0);
            controller_->syncPlaylist(list);
            ASSERT_EQ(shownIndex(), -1) << c.name;
        }
        c.move == Move::Next ? controller_->playNext() : controller_->playPrev();
        const DisplayState s = controller_->state();
        EXPECT_EQ(s.index, c.expected) << c.name;
        EXPECT_EQ(s.path, list[size_t(c.expected)]) << c.name;
        EXPECT_EQ(s.state, PlayState::Playing) << c.name;
        EXPECT_EQ(s.playlistSize, 3) << c.name;
    }

    // Shuffle: always an entry of the list, never the one that plays, and over a few
    // moves more than one other entry.
    controller_->setMode(PlayMode::Shuffle);
    controller_->setPlaylist(list, 0);
    std::set<int> reached;
    for (int i = 0; i < 20; ++i) {
        const int before = shownIndex();
        // The seed is the clock's tick count: let it move between picks.
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
        controller_->playNext();
        const int now = shownIndex();
        ASSERT_GE(now, 0);
        ASSERT_LT(now, 3);
        EXPECT_NE(now, before) << "shuffle picked the song that was playing";
        EXPECT_EQ(controller_->state().path, list[size_t(now)]);
        reached.insert(now);
    }
    EXPECT_EQ(reached.size(), 3u) << "twenty shuffled moves over three songs reach every song";

    controller_->setPlaylist({list[0]}, 0);
    controller_->playNext();
    EXPECT_EQ(shownIndex(), 0) << "shuffle in a list of one plays that song again";
    controller_->stop();
}

TEST_F(TransportTest, ANaturalEndMovesOnExactlyOnce)
{
    const std::string a = song("a.wav", 0.8);
    const std::string b = song("b.wav", 4);
    const std::string c = song("c.wav", 4);
    controller_->setPlaylist({a, b, c}, 0);
    ASSERT_TRUE(waitUntil([&] { return startsOf(b) > 0; })) << "the end of the first song started the second";
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.6; }));
    // A duplicated end report would have been posted by the first song's thread before
    // it ended; once it has, everything it posted is delivered.
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 1; })) << "the first song's thread never ended";
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(startsOf(b), 1);
    EXPECT_EQ(startsOf(c), 0) << "one end moved the list on twice";
    EXPECT_EQ(startsOf(a), 1);
    EXPECT_EQ(shownIndex(), 1);
    EXPECT_EQ(controller_->state().path, b);
    controller_->stop();
}

TEST_F(TransportTest, AnEndReportOvertakenByTheUsersChoiceIsIgnored)
{
    const std::string a = song("a.wav", 0.6);
    const std::string b = song("b.wav", 4);
    const std::string c = song("c.wav", 4);
    controller_->setPlaylist({a, b, c}, 0);
    // The first song ends and posts its report; the event loop does not run, so the
    // report waits while the user double-clicks the third song.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(log_->streamCount() == 1 && log_->stream(0)->stopped && !core().playback().isPlaying())) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the first song never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    controller_->playIndex(2);
    ASSERT_TRUE(test::waitForPostedEvents()); // the stale report is delivered now
    EXPECT_EQ(startsOf(b), 0) << "the late report skipped the song the user chose";
    EXPECT_EQ(shownIndex(), 2);
    EXPECT_EQ(controller_->state().path, c);
    EXPECT_EQ(controller_->state().state, PlayState::Playing);
    // Once the chosen song reports where it plays, it has its stream, and no other began.
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().path == c && seen_.back().position > 0; }));
    EXPECT_EQ(log_->streamCount(), 2u);

    // A report from any earlier start changes nothing either.
    const size_t shown = seen_.size();
    core().onTrackEnded(core().publisher().generation() - 1);
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(shownIndex(), 2);
    EXPECT_EQ(log_->streamCount(), 2u);
    for (size_t i = shown; i < seen_.size(); ++i) {
        EXPECT_EQ(seen_[i].path, c);
        EXPECT_GT(seen_[i].position, 0) << "only position reports of the playing song arrive";
    }
    controller_->stop();
}

TEST_F(TransportTest, PauseHoldsThePositionAndResumeGoesOnFromIt)
{
    controller_->selectSong(song("long.wav", 8));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.5; }));
    controller_->togglePlayPause();
    EXPECT_EQ(controller_->state().state, PlayState::Paused);
    // Pausing waits for the block under way (the play thread holds the pause lock through
    // it, its position report included): what is shown and written now is where it holds.
    const double held = controller_->state().position;
    const auto stream = log_->stream(0);
    ASSERT_NE(stream, nullptr);
    const size_t written = [&] {
        std::lock_guard lock(log_->mutex);
        return stream->samples.size();
    }();
    // The device plays what it had and runs dry, which it never does while a song plays.
    ASSERT_TRUE(waitUntil([&] { return log_->ranDry(0); })) << "the song played on while paused";
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(controller_->state().position, held) << "the position moved while paused";
    EXPECT_EQ(controller_->state().state, PlayState::Paused);
    {
        std::lock_guard lock(log_->mutex);
        EXPECT_EQ(stream->samples.size(), written) << "audio reached the device while paused";
    }
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.back().state, PlayState::Paused) << "the window was last told: paused";

    const size_t beforeResume = seen_.size();
    controller_->togglePlayPause();
    EXPECT_EQ(controller_->state().state, PlayState::Playing);
    // The snapshots arrive in order, each with the position it was made at, so the first
    // one that moved says where playback went on, however late the GUI thread gets to it.
    double firstAfter = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (size_t i = beforeResume; i < seen_.size(); ++i) {
            if (seen_[i].position != held) {
                firstAfter = seen_[i].position;
                return true;
            }
        }
        return false;
    }));
    EXPECT_GT(firstAfter, held) << "resuming restarted elsewhere";
    EXPECT_LT(firstAfter, held + 1.0) << "resuming restarted elsewhere";
    EXPECT_EQ(log_->streamCount(), 1u) << "resume goes on in the same stream";
    controller_->stop();
}

// Pins the calling thread, and so every thread it starts from now on, to one CPU for the
// length of a scope; the threads started meanwhile keep it.
class OneCpu {
public:
    OneCpu()
    {
        pinned_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        int first = 0;
        while (pinned_ && first < CPU_SETSIZE && !CPU_ISSET(first, &before_))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        pinned_ = pinned_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu()
    {
        if (pinned_)
            ::sched_setaffinity(0, sizeof before_, &before_);
    }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

// The play thread takes the pause lock for every block. A pause asked for by a thread
// that gets the CPU only while the play thread sleeps in its device write (the window on
// one busy core) still waits for no more than the block under way, not for the end of
// the song.
TEST_F(TransportTest, APauseWaitsForTheBlockUnderWayEvenWhenThePlayThreadHasTheCpu)
{
    const std::string path = song("long.wav", 20);
    OneCpu cpu; // the play thread and the pausing thread share it
    ASSERT_TRUE(cpu.pinned());
    controller_->selectSong(path);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.5; }));
    std::atomic<bool> paused{false};
    std::atomic<size_t> asked{0}, took{0};
    std::thread pausing([&] {
        sched_param idle{};
        ::sched_setscheduler(0, SCHED_IDLE, &idle); // runs only when the CPU has nothing else to do
        asked = samplesWritten(0);
        core().playback().setPaused(true);
        took = samplesWritten(0);
        paused = true;
    });
    const bool done = waitUntil([&] { return paused.load(); }, 30000);
    pausing.join();
    ASSERT_TRUE(done);
    EXPECT_LT(took - asked, size_t(2 * 44100)) << "the pause waited for far more than the block under way";
    core().playback().setPaused(false);
    controller_->stop();
}

TEST_F(TransportTest, ASeekReportsPositionsFromTheNewSecondWithinTheSong)
{
    controller_->selectSong(song("long.wav", 8));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.3; }));
    const double duration = controller_->state().duration;
    ASSERT_NEAR(duration, 8.0, 0.05);

    struct Case {
        const char* name;
        double requested;
        double startsAt;
    };
    const Case cases[] = {
        {"forward", 5.0, 5.0},
        {"back", 2.5, 2.5},
        {"before the start", -3.0, 0.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases) {
        controller_->seekTo(c.requested);
        EXPECT_EQ(controller_->state().state, PlayState::Playing) << c.name;
        const double first = firstReportedPosition();
        EXPECT_GT(first, c.startsAt + 0.1) << c.name;
        EXPECT_LT(first, c.startsAt + 0.6) << c.name;
        EXPECT_NEAR(controller_->state().duration, duration, 1e-9) << c.name;
        EXPECT_TRUE(std::isfinite(controller_->state().position)) << c.name;
    }

    // Past the end: the seek lands on the end, and a single song ends there.
    seen_.clear();
    controller_->seekTo(1e9);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "播放结束"; }));
    EXPECT_EQ(seen_.back().state, PlayState::Stopped);
    EXPECT_NEAR(seen_.back().position, duration, 0.05);
    for (const auto& s : seen_)
        EXPECT_LE(s.position, duration + 0.05) << "a position past the song's end was shown";
}

TEST_F(TransportTest, OriginalModeSwitchesBetweenTheRatioAndOneInTheSamePlace)
{
    const std::string a = song("a.wav", 8);
    const std::string b = song("b.wav", 8);
    controller_->setPlaylist({a, b}, 1);
    const double ratio = startShown().ratio;
    EXPECT_NEAR(ratio, 432.0 / 440.0, 1e-6) << "a measured song plays re-tuned";
    EXPECT_FALSE(controller_->state().originalMode);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.5; }));

    controller_->toggleOriginalMode();
    DisplayState s = startShown();
    EXPECT_TRUE(s.originalMode);
    EXPECT_EQ(s.ratio, 1.0);
    EXPECT_EQ(s.path, b);
    EXPECT_EQ(s.index, 1) << "the song keeps its place in the list";
    EXPECT_EQ(s.state, PlayState::Playing);
    EXPECT_LT(firstReportedPosition(), 0.6) << "the song starts again from the beginning";
    EXPECT_EQ(log_->streamCount(), 2u);

    // From pause too: the switch back plays again.
    controller_->togglePlayPause();
    controller_->toggleOriginalMode();
    s = startShown();
    EXPECT_FALSE(s.originalMode);
    EXPECT_NEAR(s.ratio, ratio, 1e-12);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.state, PlayState::Playing);

    // Unshifted playback is the user's choice for every song until switched back.
    controller_->toggleOriginalMode();
    controller_->playPrev();
    s = startShown();
    EXPECT_EQ(s.path, a);
    EXPECT_TRUE(s.originalMode);
    EXPECT_EQ(s.ratio, 1.0);
    controller_->stop();
}

TEST_F(TransportTest, TheStartModeTakesEffectWithTheNextSongAndTheSwitchStillWins)
{
    const std::string a = song("a.wav", 8);
    const std::string b = song("b.wav", 8);
    const std::string c = song("c.wav", 8);
    const double retuned = 432.0 / 440.0;

    // Nothing loaded: the snapshot says at once how the next song starts, and it does.
    controller_->setStartUnshifted(true);
    EXPECT_TRUE(controller_->state().originalMode);
    controller_->setPlaylist({a, b, c}, 0);
    DisplayState s = startShown();
    EXPECT_TRUE(s.originalMode);
    EXPECT_EQ(s.ratio, 1.0) << "the first song plays as recorded";

    // While a song plays, it goes on as it sounds; the next one takes the new mode.
    controller_->setStartUnshifted(false);
    EXPECT_TRUE(controller_->state().originalMode) << "the playing song is not re-tuned behind the user's back";
    controller_->seekTo(1.0);
    s = startShown();
    EXPECT_TRUE(s.originalMode) << "a seek restarts the same song, in its mode";
    EXPECT_EQ(s.ratio, 1.0);
    controller_->playNext();
    s = startShown();
    EXPECT_EQ(s.path, b);
    EXPECT_FALSE(s.originalMode);
    EXPECT_NEAR(s.ratio, retuned, 1e-6);

    // The player bar's switch after a new default is the later choice, for the songs
    // after it too.
    controller_->setStartUnshifted(true);
    controller_->toggleOriginalMode();
    s = startShown();
    EXPECT_TRUE(s.originalMode);
    controller_->toggleOriginalMode();
    controller_->playNext();
    s = startShown();
    EXPECT_EQ(s.path, c);
    EXPECT_FALSE(s.originalMode) << "the switch, used after the default changed, decides";
    EXPECT_NEAR(s.ratio, retuned, 1e-6);
    controller_->stop();
}

TEST_F(TransportTest, ReSyncingTheListKeepsThePlayingSongAndComparesExactly)
{
    const std::string a = song("a.wav", 8);
    const std::string b = song("b.wav", 8);
    const std::string c = song("c.wav", 8);

    // Comparison is exact: order, length and every byte count.
    EXPECT_TRUE(controller_->playlistEquals({})) << "two empty lists are equal";
    controller_->setPlaylist({a, b}, 0);
    EXPECT_TRUE(controller_->playlistEquals({a, b}));
    EXPECT_FALSE(controller_->playlistEquals({b, a}));
    EXPECT_FALSE(controller_->playlistEquals({a}));
    EXPECT_FALSE(controller_->playlistEquals({a, b, b}));
    std::string shouted = b;
    shouted[shouted.size() - 5] = 'B';
    EXPECT_FALSE(controller_->playlistEquals({a, shouted}));

    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.3; }));
    // The same list again announces nothing and disturbs nothing.
    ASSERT_TRUE(test::waitForPostedEvents());
    const size_t shown = seen_.size();
    const int64_t generation = core().publisher().generation();
    controller_->syncPlaylist({a, b});
    EXPECT_EQ(core().publisher().generation(), generation);
    ASSERT_TRUE(test::waitForPostedEvents()); // what the sync would have published
    for (size_t i = shown; i < seen_.size(); ++i)
        EXPECT_GT(seen_[i].position, 0) << "only position reports follow an unchanged list";

    // The playing song moved: found again at its new place, playback untouched.
    seen_.clear();
    controller_->syncPlaylist({c, b, a});
    EXPECT_EQ(shownIndex(), 2);
    EXPECT_EQ(controller_->state().playlistSize, 3);
    EXPECT_TRUE(controller_->playlistEquals({c, b, a}));
    EXPECT_EQ(core().publisher().generation(), generation) << "re-syncing restarted the song";
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().index == 2; }))
        << "the new place was published";
    EXPECT_EQ(log_->streamCount(), 1u);

    // Stopped: nothing plays, so no entry is current.
    controller_->stop();
    controller_->syncPlaylist({b, c});
    EXPECT_EQ(shownIndex(), -1);
    EXPECT_EQ(controller_->state().playlistSize, 2);
}

} // namespace
} // namespace aurel
