#include "app/engine/PlayerControllerImpl.h"
#include "tests/app/engine/ControllerFixture.h"
#include "core/analysis/WorkerFrame.h"
#include "core/config/DeveloperSwitches.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/UnopenableFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace aurel {
namespace {

using test::ResultGate;
using test::waitUntil;

const char* const kDecodeFailed =
    "⛔ 解码失败：文件可能是加密格式（KGM/NCM 等）或已损坏，请先转成普通 flac/mp3";

class PlayerControllerTest : public test::ControllerFixture {
protected:
    PlayerControllerTest() : ControllerFixture(4.0) {}

    bool sawMessage(const std::string& message) const
    {
        for (const auto& s : seen_)
            if (s.message == message)
                return true;
        return false;
    }
};

TEST_F(PlayerControllerTest, ANewControllerShowsNothingPlaying)
{
    const DisplayState s = controller_->state();
    EXPECT_EQ(s.state, PlayState::Stopped);
    EXPECT_EQ(s.path, "");
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.ratio, 1.0);
    EXPECT_EQ(s.index, -1);
    EXPECT_EQ(s.playlistSize, 0);
}

TEST_F(PlayerControllerTest, SnapshotsArriveInPostingOrderFromEveryThread)
{
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                core().publisher().publish(PlayState::Playing, std::to_string(t) + ":" + std::to_string(i),
                                           MeasurementOutcome::None);
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(waitUntil([&] { return seen_.size() >= kThreads * kEach; }));
    std::vector<int> next(kThreads, 0);
    for (const auto& s : seen_) {
        const auto colon = s.message.find(':');
        const int t = std::stoi(s.message.substr(0, colon));
        const int i = std::stoi(s.message.substr(colon + 1));
        EXPECT_EQ(i, next[size_t(t)]) << "thread " << t << " out of order";
        next[size_t(t)] = i + 1;
    }
}

// Several views follow the engine: each listener sees every snapshot, all of them in the
// one order of publication, also while many threads publish and a song plays; for each
// snapshot the state callback comes first, then the listeners in the order they came.
TEST_F(PlayerControllerTest, EveryListenerSeesTheSameSnapshotsInTheSameOrder)
{
    struct Seen {
        char listener;
        std::string message;
        double position;
    };
    std::vector<Seen> log;
    controller_->setStateCallback([&](const DisplayState& s) { log.push_back({'c', s.message, s.position}); });
    const StateListenerId a =
        controller_->addStateListener([&](const DisplayState& s) { log.push_back({'a', s.message, s.position}); });
    const StateListenerId b =
        controller_->addStateListener([&](const DisplayState& s) { log.push_back({'b', s.message, s.position}); });
    EXPECT_NE(a, b);

    const auto song = tone("a.flac", 440, 3, 44100, 2);
    controller_->selectSongIgnored(song); // position reports from the play thread
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                core().publisher().publish(PlayState::Playing, std::to_string(t) + ":" + std::to_string(i),
                                           MeasurementOutcome::None);
        });
    }
    for (auto& th : threads)
        th.join();
    // The threads' texts that arrived (a position report repeats the text in force).
    const auto published = [&] {
        std::set<std::string> texts;
        for (const Seen& s : log)
            if (s.message.find(':') != std::string::npos)
                texts.insert(s.message);
        return texts.size();
    };
    const auto reported = [&] {
        return std::any_of(log.begin(), log.end(), [](const Seen& s) { return s.position > 0; });
    };
    ASSERT_TRUE(waitUntil([&] { return published() == size_t(kThreads * kEach) && reported(); }, 30000));
    controller_->stop();
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; })) << "the play thread ended";
    ASSERT_TRUE(test::waitForPostedEvents());

    ASSERT_EQ(log.size() % 3, 0u);
    ASSERT_GE(log.size(), size_t(3 * kThreads * kEach));
    for (size_t i = 0; i < log.size(); i += 3) {
        const std::string at = "snapshot " + std::to_string(i / 3);
        ASSERT_EQ(log[i].listener, 'c') << at;
        ASSERT_EQ(log[i + 1].listener, 'a') << at;
        ASSERT_EQ(log[i + 2].listener, 'b') << at;
        for (size_t k = 1; k < 3; ++k) {
            ASSERT_EQ(log[i + k].message, log[i].message) << at;
            ASSERT_EQ(log[i + k].position, log[i].position) << at;
        }
    }
}

// A listener gets what is published while it listens, and nothing else: not what was on
// its way when it came, nor what is still on its way when it goes.
TEST_F(PlayerControllerTest, AListenerGetsOnlyTheSnapshotsPublishedWhileItListens)
{
    auto publish = [&](const char* message) {
        core().publisher().publish(PlayState::Playing, message, MeasurementOutcome::None);
    };
    std::vector<std::string> a, b;
    publish("before");
    const StateListenerId first = controller_->addStateListener([&](const DisplayState& s) { a.push_back(s.message); });
    publish("both");
    const StateListenerId second = controller_->addStateListener([&](const DisplayState& s) { b.push_back(s.message); });
    publish("both again");
    controller_->removeStateListener(first); // "both" and "both again" are still on their way
    publish("only the second");
    ASSERT_TRUE(waitUntil([&] { return !b.empty() && b.back() == "only the second"; }));
    EXPECT_EQ(a, std::vector<std::string>{}) << "a listener removed still got what was on its way";
    EXPECT_EQ(b, (std::vector<std::string>{"both again", "only the second"}));

    // A listener that removes another while a snapshot is delivered: the other no longer
    // gets that one.
    std::vector<std::string> c;
    StateListenerId third = 0;
    controller_->removeStateListener(second);
    const StateListenerId remover = controller_->addStateListener([&](const DisplayState& s) {
        if (s.message == "last")
            controller_->removeStateListener(third);
    });
    third = controller_->addStateListener([&](const DisplayState& s) { c.push_back(s.message); });
    publish("first");
    publish("last");
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "last"; }));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(c, std::vector<std::string>{"first"});
    controller_->removeStateListener(remover);
    std::vector<std::string> callback;
    for (const auto& s : seen_)
        callback.push_back(s.message);
    EXPECT_EQ(callback, (std::vector<std::string>{"before", "both", "both again", "only the second", "first", "last"}))
        << "the state callback got every snapshot";
}

TEST_F(PlayerControllerTest, WithoutACallbackNothingIsDeliveredAndALateCallbackGetsOnlyTheNext)
{
    controller_->setStateCallback(nullptr);
    core().publisher().publish(PlayState::Playing, "before", MeasurementOutcome::None);
    ASSERT_TRUE(test::waitForPostedEvents());
    std::vector<std::string> late;
    controller_->setStateCallback([&](const DisplayState& s) { late.push_back(s.message); });
    ASSERT_TRUE(test::waitForPostedEvents()); // anything still on its way from before
    EXPECT_TRUE(late.empty());
    core().publisher().publish(PlayState::Playing, "after", MeasurementOutcome::None);
    ASSERT_TRUE(waitUntil([&] { return !late.empty(); }));
    EXPECT_EQ(late, std::vector<std::string>{"after"});
    EXPECT_TRUE(seen_.empty());
}

TEST_F(PlayerControllerTest, StopKeepsTheShownSnapshotWhileStateReportsStopped)
{
    const std::string song = tone("a.flac", 440, 3, 44100, 2);
    controller_->selectSong(song);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().state == PlayState::Playing && seen_.back().position > 0; }));
    controller_->stop();
    const size_t shown = seen_.size();
    EXPECT_EQ(controller_->state().state, PlayState::Stopped);
    // Whatever could still publish has ended (the play thread and the quick measurement
    // of the stopped start), and all it posted has been delivered: only what the song
    // published while it played.
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0 && gate_->done(ResultGate::Step::Quick, song) == 1; }, 30000));
    ASSERT_TRUE(test::waitForPostedEvents());
    for (size_t i = shown; i < seen_.size(); ++i)
        EXPECT_EQ(seen_[i].state, PlayState::Playing) << "stop publishes nothing itself";
    EXPECT_EQ(seen_.back().state, PlayState::Playing);
    EXPECT_EQ(controller_->state().state, PlayState::Stopped);
}

TEST_F(PlayerControllerTest, PositionsAreReportedEvery200MsFromTheSeekPoint)
{
    controller_->selectSong(tone("long.flac", 440, 40, 44100, 1));
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().position > 0.3; }));
    controller_->seekTo(30);
    seen_.clear();
    // Reports of the first start may still be on their way; the new start's come after.
    auto fromSeek = [&] {
        std::vector<double> positions;
        // A measurement result is published between two position reports with the
        // position of the last one; it is no report of its own.
        for (const auto& s : seen_)
            if (s.state == PlayState::Playing && s.position >= 30 && (positions.empty() || s.position != positions.back()))
                positions.push_back(s.position);
        return positions;
    };
    ASSERT_TRUE(waitUntil([&] { return fromSeek().size() >= 8; }));
    const std::vector<double> positions = fromSeek();
    ASSERT_GE(positions.size(), 6u);
    EXPECT_NEAR(positions[0], 30.2, 0.06);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_NEAR(positions[i] - positions[i - 1], 0.2, 0.06) << "report " << i;
    EXPECT_NEAR(seen_.back().duration, 40.0, 0.1);
}

TEST_F(PlayerControllerTest, ARatioHandedOverMidSongChangesThePitchWithinABlock)
{
    // A reference of 432 given by hand plays the tone as recorded and measures nothing,
    // so only the test hands a ratio over.
    controller_->selectSongWithHz(tone("mid.flac", 440, 4, 44100, 1), 432.0);
    ASSERT_TRUE(waitUntil([&] { return log_->streamCount() == 1 && !seen_.empty() && seen_.back().position > 1.0; }));
    auto stream = log_->stream(0);
    size_t handOverAt;
    {
        std::lock_guard lock(log_->mutex);
        handOverAt = stream->samples.size();
    }
    core().playback().pendingRatio().offer(432.0 / 440.0, core().publisher().songGeneration());
    ASSERT_TRUE(waitUntil([&] { return stream->stopped; }));
    std::lock_guard lock(log_->mutex);
    const auto& out = stream->samples;
    const std::vector<float> before(out.begin() + 22050, out.begin() + long(handOverAt) - 4410);
    // One block plus the shifter's latency: 0.3 s after the hand-over the new pitch sounds.
    const size_t settled = handOverAt + 13230;
    ASSERT_LT(settled + 22050, out.size());
    const std::vector<float> after(out.begin() + long(settled), out.end() - 4410);
    EXPECT_NEAR(test::toneFrequency(before, 44100, 0), 440.0, 0.5);
    EXPECT_NEAR(test::toneFrequency(after, 44100, 0), 432.0, 0.5);
}

TEST_F(PlayerControllerTest, ASeekOrANewSongLeavesNoStaleThreadWriting)
{
    const std::string a = tone("a.flac", 440, 20, 44100, 1);
    const std::string b = tone("b.flac", 500, 20, 44100, 1);
    controller_->selectSong(a);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().position > 0.5; }));
    controller_->seekTo(10);
    ASSERT_TRUE(waitUntil([&] { return log_->streamCount() == 2; }));
    controller_->selectSong(b);
    ASSERT_TRUE(waitUntil([&] { return log_->streamCount() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return log_->stream(0)->stopped && log_->stream(1)->stopped; }, 3000))
        << "the replaced threads stop at once instead of reading their files to the end";
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 1; })) << "the replaced threads ended";
    EXPECT_EQ(log_->stream(0)->writesAfterStop + log_->stream(1)->writesAfterStop, 0);
    EXPECT_TRUE(core().playback().isPlaying()) << "an old thread ending does not make the new song look stopped";
    EXPECT_FALSE(log_->stream(2)->stopped);
    const DisplayState s = controller_->state();
    EXPECT_EQ(s.path, b);
    EXPECT_LT(s.position, 5.0) << "no report of the old song lands in the new song's snapshot";
}

TEST_F(PlayerControllerTest, AnUndecodableFileShowsTheDecodeFailure)
{
    const std::string path = dir_.path().toStdString() + "/broken.ncm";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    }
    const int64_t before = core().publisher().generation();
    controller_->selectSong(path);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().state == PlayState::Error; }));
    EXPECT_EQ(seen_.back().message, kDecodeFailed);
    ASSERT_TRUE(waitUntil([&] { return !core().playback().isPlaying(); }));
    EXPECT_EQ(core().publisher().generation(), before + 3) << "stop, start and the failure each advance it";
    EXPECT_EQ(log_->streamCount(), 0u);
}

// Each reason a song cannot be played reads as what it is; only a file FFmpeg cannot
// decode keeps the text about encrypted or damaged files. Every one is a failure of the
// song, so the window goes on with the next.
TEST_F(PlayerControllerTest, EachSongThatCannotOpenSaysWhy)
{
    // The text of each reason; a file FFmpeg cannot decode keeps the old one.
    const std::pair<OpenFailure, std::string> texts[] = {
        {OpenFailure::NotFound, "⛔ 文件不存在：可能已被移动、改名或删除"},
        {OpenFailure::NoPermission, "⛔ 没有读取权限：请检查文件的访问权限"},
        {OpenFailure::NotRegularFile, "⛔ 不是普通文件：文件夹、设备或循环链接无法播放"},
        {OpenFailure::Empty, "⛔ 文件为空：文件大小为 0 字节"},
    };
    auto expectedText = [&](OpenFailure reason) -> std::string {
        for (const auto& [r, text] : texts)
            if (r == reason)
                return text;
        return kDecodeFailed;
    };
    for (const test::UnopenableFile& f : test::makeUnopenableFiles(dir_.path().toStdString())) {
        SCOPED_TRACE(f.name);
        seen_.clear();
        controller_->selectSong(f.path);
        ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().state == PlayState::Error; }));
        EXPECT_EQ(seen_.back().message, expectedText(f.reason));
        EXPECT_TRUE(seen_.back().songUnplayable);
        ASSERT_TRUE(waitUntil([&] { return !core().playback().isPlaying(); }));
    }
    EXPECT_EQ(log_->streamCount(), 0u) << "no device was opened for any of them";
}

// A song that breaks off before its stated end (cut short, its disk gone) is a failure
// of that song, not its end: the window does not take it for heard to the end.
TEST_F(PlayerControllerTest, ASongThatBreaksOffIsAFailureNotItsEnd)
{
    const std::string path = tone("cut.flac", 440, 4, 44100, 2);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    controller_->selectSongIgnored(path);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().state == PlayState::Error; }, 20000));
    EXPECT_EQ(seen_.back().message, "⛔ 读取中断：文件未能读到结尾（可能已被截断，或所在磁盘、网络已断开）");
    EXPECT_TRUE(seen_.back().songUnplayable);
    EXPECT_FALSE(sawMessage("播放结束"));
    EXPECT_GT(samplesWritten(0), 0u) << "what the file still held was played";
}

TEST_F(PlayerControllerTest, ADeviceThatWillNotOpenStaysAnError)
{
    log_->failStart = true;
    const std::string song = tone("a.flac", 440, 2, 44100, 2);
    controller_->selectSong(song);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().state == PlayState::Error; }));
    EXPECT_EQ(seen_.back().message, "音频设备打开失败");
    // The play thread has ended and the quick measurement beside it has been dealt with:
    // nothing is left that could show anything else.
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0 && gate_->done(ResultGate::Step::Quick, song) == 1; }, 30000));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(seen_.back().state, PlayState::Error);
    EXPECT_EQ(controller_->state().state, PlayState::Error);
    EXPECT_FALSE(core().playback().isPlaying());
}

TEST_F(PlayerControllerTest, TheEndOfTheListFollowsThePlayMode)
{
    const std::string a = tone("a.wav", 440, 0.6, 44100, 1);
    const std::string b = tone("b.wav", 500, 0.6, 44100, 1);
    const std::string c = tone("c.wav", 550, 0.6, 44100, 1);

    // A single song ends with "播放结束" and the position at the end.
    controller_->selectSong(a);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "播放结束"; }));
    EXPECT_EQ(seen_.back().state, PlayState::Stopped);
    EXPECT_NEAR(seen_.back().position, seen_.back().duration, 1e-9);
    EXPECT_NEAR(seen_.back().duration, 0.6, 0.05);

    // Sequential order wraps from the last entry to the first.
    seen_.clear();
    controller_->setPlaylist({a, b, c}, 2);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().path == a; }));
    EXPECT_EQ(seen_.back().index, 0);

    // Repeat one starts the same entry again.
    controller_->setMode(PlayMode::RepeatOne);
    seen_.clear();
    controller_->playIndex(1);
    auto startsOfB = [&] {
        int starts = 0;
        for (const auto& s : seen_)
            starts += (s.path == b && s.state == PlayState::Playing && s.position == 0);
        return starts;
    };
    ASSERT_TRUE(waitUntil([&] { return startsOfB() >= 2; })) << "the song started again after its end";
    bool afterFirstB = false;
    for (const auto& s : seen_) {
        afterFirstB = afterFirstB || s.path == b;
        if (afterFirstB) {
            EXPECT_EQ(s.path, b);
        }
    }
    controller_->stop();
}

TEST_F(PlayerControllerTest, TransportMovesThroughTheListByItsRules)
{
    const std::string a = tone("a.wav", 440, 10, 44100, 1);
    const std::string b = tone("b.wav", 500, 10, 44100, 1);
    const std::string c = tone("c.wav", 550, 10, 44100, 1);
    auto shownIndex = [&] { return controller_->state().index; };

    controller_->setPlaylist({a, b, c}, 7);
    EXPECT_EQ(shownIndex(), 0) << "an index past the end plays the first entry";
    controller_->playPrev();
    EXPECT_EQ(shownIndex(), 2) << "previous from the first goes to the last";
    controller_->playNext();
    EXPECT_EQ(shownIndex(), 0) << "next from the last wraps";
    controller_->playIndex(5);
    EXPECT_EQ(shownIndex(), 0) << "an index outside the list does nothing";

    controller_->setMode(PlayMode::Shuffle);
    controller_->setPlaylist({a, b}, 0);
    for (int i = 0; i < 6; ++i) {
        const int before = shownIndex();
        controller_->playNext();
        EXPECT_NE(shownIndex(), before) << "shuffle never repeats the current entry of two";
    }
    controller_->setPlaylist({a}, 0);
    controller_->playNext();
    EXPECT_EQ(shownIndex(), 0);

    // Pause and seek.
    controller_->setMode(PlayMode::Sequential);
    controller_->setPlaylist({a, b, c}, 1);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    controller_->togglePlayPause();
    EXPECT_EQ(controller_->state().state, PlayState::Paused);
    controller_->seekTo(5);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 5.1; }))
        << "a seek while paused resumes at the new position";
    EXPECT_EQ(controller_->state().state, PlayState::Playing);

    // A list that no longer holds the playing song leaves it playing.
    controller_->syncPlaylist({a, c});
    EXPECT_EQ(controller_->state().index, -1);
    EXPECT_EQ(controller_->state().playlistSize, 1);
    EXPECT_EQ(controller_->state().path, b);
    controller_->syncPlaylist({c, b});
    EXPECT_EQ(controller_->state().index, 1);
    EXPECT_EQ(controller_->state().playlistSize, 2);

    controller_->stop();
    controller_->togglePlayPause();
    EXPECT_EQ(controller_->state().state, PlayState::Stopped) << "pause does nothing while stopped";
    controller_->toggleOriginalMode();
    EXPECT_FALSE(controller_->state().originalMode) << "unshifted mode is not switched while stopped";
    controller_->setPlaylist({}, 0);
    EXPECT_EQ(controller_->state().state, PlayState::Stopped);
}

TEST_F(PlayerControllerTest, AManualReferenceShiftsAndIgnoredPlaysAsRecorded)
{
    struct Case {
        const char* name;
        double hz;
        double ratio;
        const char* message;
    };
    const Case cases[] = {
        {"440 given by the user", 440.0, 432.0 / 440.0, "▶ 手动指定 440.0Hz→432Hz"},
        {"an absurd reference plays unshifted", 2100.0, 1.0, "▶ 手动指定 2100.0Hz→432Hz"},
    };
    const std::string song = tone("s.flac", 440, 3, 44100, 2);
    for (const auto& c : cases) {
        controller_->selectSongWithHz(song, c.hz);
        const DisplayState s = controller_->state();
        EXPECT_EQ(s.message, c.message) << c.name;
        EXPECT_DOUBLE_EQ(s.ratio, c.ratio) << c.name;
        EXPECT_DOUBLE_EQ(s.refHz, c.hz) << c.name;
        EXPECT_EQ(s.outcome, MeasurementOutcome::Shifted) << c.name;
    }
    controller_->selectSongIgnored(song);
    EXPECT_EQ(controller_->state().message, "原样播放（已忽略检测）");
    EXPECT_EQ(controller_->state().ratio, 1.0);
    EXPECT_EQ(controller_->state().outcome, MeasurementOutcome::None);
}

TEST_F(PlayerControllerTest, DestroyingTheControllerWhileASongPlaysReturnsCleanly)
{
    controller_->selectSong(tone("a.flac", 440, 20, 44100, 2));
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().position > 0.3; }));
    const auto began = std::chrono::steady_clock::now();
    controller_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << "quitting must not hang";
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0; }, 5000)) << "the play thread ends";
    ASSERT_TRUE(test::waitForPostedEvents()); // anything still queued is dropped, not delivered
}

TEST(PreciseWorkers, TheirNumberFollowsTheSettingOrTheMachine)
{
    struct Case {
        const char* env;
        int hw;
        int expected;
    };
    const Case cases[] = {
        {"8", 16, 8}, {"1", 16, 1}, {"0", 16, 2}, {"9", 16, 2}, {"x", 16, 2},
        {"", 2, 1}, {nullptr, 2, 1}, {nullptr, 3, 2}, {"3x", 8, 2}, {"-2", 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::preciseWorkerCount(
                      DeveloperSwitches::fromValues({{"AUREL_PRECISE_WORKERS", c.env}}).preciseWorkers(), c.hw),
                  c.expected)
            << (c.env ? c.env : "(unset)") << " hw=" << c.hw;
}

// On the real sound server: what the listener hears.
using PlayerControllerOnTheSink = test::SinkFixture;

TEST_F(PlayerControllerOnTheSink, A440ToneAtRatio432Over440ComesOutAt432)
{
    const std::string path = file("tone.flac");
    ASSERT_TRUE(test::writeToneFile(path, 440, 3, 44100, 2));
    controller_->selectSongWithHz(path, 440.0);
    const test::Pcm recorded = recordedToTheEnd(10000);
    EXPECT_NEAR(test::toneFrequency(test::channel(recorded, 0), kSinkRate, 0.3), 432.0, 0.5);
}

TEST_F(PlayerControllerOnTheSink, ASongIsHeardToItsLastSampleBeforeItsEndIsReported)
{
    // 6.000 s: half a second of silence, then the tone. The silence lets the sound
    // server settle the new stream before anything sounds.
    const std::string path = file("six.wav");
    test::Pcm source = test::tone(440, 5.5, 44100, 2);
    source.samples.insert(source.samples.begin(), size_t(44100 / 2 * 2), 0.0f);
    ASSERT_DOUBLE_EQ(source.seconds(), 6.0);
    ASSERT_TRUE(test::writeWav(path, source));
    const double sounding = test::soundingSeconds(test::channel(source, 0), 44100);

    controller_->selectSongIgnored(path); // as recorded, and nothing measured beside it
    const test::Pcm recorded = recordedToTheEnd(20000);
    EXPECT_NEAR(test::soundingSeconds(test::channel(recorded, 0), kSinkRate), sounding, 0.02)
        << "the end of the song was cut off";
}

// Sources wider or faster than the pitch engine takes play, re-tuned, to the end: 16
// channels used to abort the whole program in SoundTouch, 9 to 15 channels found no
// device layout, and rates above 192 kHz were refused as undecodable.
struct SourceFormat {
    const char* name;
    int rate;
    int channels;
};

void PrintTo(const SourceFormat& f, std::ostream* os) { *os << f.name; }

class SourceFormatsOnTheSink : public test::SinkFixture, public ::testing::WithParamInterface<SourceFormat> {};

TEST_P(SourceFormatsOnTheSink, PlaysToTheEndAt432)
{
    const SourceFormat f = GetParam();
    const std::string path = file("tone.wav");
    ASSERT_TRUE(test::writeToneFile(path, 440, 2, f.rate, f.channels));
    controller_->selectSongWithHz(path, 440.0);
    const test::Pcm recorded = recordedToTheEnd(15000);
    for (const auto& s : seen_)
        ASSERT_NE(s.state, PlayState::Error) << s.message;
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float> heard = test::channel(recorded, ch);
        EXPECT_NEAR(test::toneFrequency(heard, kSinkRate, 0.3), 432.0, 0.5) << "channel " << ch;
        EXPECT_NEAR(test::soundingSeconds(heard, kSinkRate), 2.0, 0.1) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceFormatsOnTheSink,
                         ::testing::Values(SourceFormat{"twelve_channels", 48000, 12},
                                           SourceFormat{"fifteen_channels", 44100, 15},
                                           SourceFormat{"sixteen_channels", 48000, 16},
                                           SourceFormat{"twentyfour_channels", 48000, 24},
                                           SourceFormat{"rate_384k", 384000, 2},
                                           SourceFormat{"rate_352k8", 352800, 2}),
                         [](const ::testing::TestParamInfo<SourceFormat>& i) { return std::string(i.param.name); });

TEST(PlayerControllerWithoutASoundServer, TheDeviceErrorStays)
{
    QTemporaryDir dir;
    const std::string missing = "unix:" + dir.path().toStdString() + "/none";
    const test::ScopedEnv server("PULSE_SERVER", missing.c_str());
    const test::ScopedSwitch data("AUREL_DATA_DIR", (dir.path() + "/data").toLocal8Bit().constData());
    const std::string path = dir.path().toStdString() + "/tone.wav";
    ASSERT_TRUE(test::writeToneFile(path, 440, 1, 44100, 2));
    auto controller = PlayerController::create();
    const auto gate = std::make_shared<test::ResultGate>();
    static_cast<detail::PlayerControllerImpl&>(*controller).core().setResultHook(gate->hook());
    std::vector<DisplayState> seen;
    controller->setStateCallback([&](const DisplayState& s) { seen.push_back(s); });
    controller->selectSong(path);
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && seen.back().state == PlayState::Error; }, 10000));
    EXPECT_EQ(seen.back().message, "音频设备打开失败");
    // The quick measurement beside the start has been dealt with and the play thread has
    // ended: nothing is left that could show anything else.
    ASSERT_TRUE(waitUntil([&] { return playbackStreams() == 0 && gate->done(test::ResultGate::Step::Quick, path) == 1; }, 30000));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(seen.back().state, PlayState::Error);
    EXPECT_EQ(controller->state().state, PlayState::Error);
}

} // namespace
} // namespace aurel
