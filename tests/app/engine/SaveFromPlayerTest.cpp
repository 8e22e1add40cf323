#include "app/engine/PlayerControllerImpl.h"
#include "tests/app/engine/ControllerFixture.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace aurel {
namespace {

using test::waitUntil;
using Step = test::ResultGate::Step;

class SaveFromPlayerTest : public test::ControllerFixture {
protected:
    SaveFromPlayerTest() : ControllerFixture(1.0) {}
    std::string song(const std::string& name)
    {
        const std::string wav = dir_.path().toStdString() + "/" + name + ".wav";
        EXPECT_TRUE(test::writeWav(wav, test::chordSignal(440.0, 44100, 12, 2)));
        const std::string path = dir_.path().toStdString() + "/" + name;
        EXPECT_TRUE(test::ffmpegConvert(wav, path));
        return path;
    }
};

TEST_F(SaveFromPlayerTest, AVerifiedCopyIsWrittenAndLaterPlaysWithoutASecondShift)
{
    const std::string source = song("晴天.flac");
    const std::string out = dir_.path().toStdString() + "/out";
    controller_->requestSave(out);
    EXPECT_EQ(controller_->state().state, PlayState::Stopped) << "nothing to save while stopped";

    controller_->selectSongWithHz(source, 440.0);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    controller_->togglePlayPause();
    controller_->requestSave(out);
    EXPECT_EQ(controller_->state().state, PlayState::Busy);
    EXPECT_EQ(controller_->state().message, "⏳ 全曲检测中，请耐心等待…");
    ASSERT_TRUE(waitUntil([&] { return controller_->state().state == PlayState::Playing && controller_->state().message != "⏳ 全曲检测中，请耐心等待…"; }, 120000));
    const std::string message = controller_->state().message;
    EXPECT_NE(message.find("✅"), std::string::npos) << message;

    const std::string copy = out + "/晴天_432Hz.flac";
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(copy))) << message;
    controller_->selectSong(copy);
    const DisplayState s = startShown();
    EXPECT_EQ(s.message.rfind("▶ 已 432（本机转存，落点 ", 0), 0u) << s.message;
    EXPECT_EQ(s.ratio, 1.0);
    controller_->stop();
}

TEST_F(SaveFromPlayerTest, TheResultOfASaveTheUserStoppedIsShownWithoutPlaying)
{
    const std::string source = song("left.flac");
    controller_->selectSongWithHz(source, 440.0);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    gate_->hold(Step::Save); // the save ends after the stop, however fast it is
    // No position report turns the busy state back into playing before it is checked.
    log_->hold.arm();
    ASSERT_TRUE(log_->hold.waitUntilHeld()) << "the play thread wrote nothing";
    controller_->requestSave(dir_.path().toStdString() + "/out");
    ASSERT_EQ(controller_->state().state, PlayState::Busy);
    log_->hold.release();
    controller_->stop();
    const size_t streams = log_->streamCount();
    gate_->release(Step::Save);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message.find("✅") != std::string::npos; },
                          120000))
        << controller_->state().message;
    EXPECT_EQ(seen_.back().state, PlayState::Stopped) << "the stopped song was shown as playing";
    EXPECT_EQ(controller_->state().state, PlayState::Stopped);
    EXPECT_EQ(log_->streamCount(), streams) << "nothing started playing";
}

// The user stops while the play thread is held in a device write (a device that stalls;
// on one shared core the play thread's block lasts as long): letting a paused play
// thread go waits for that block, and a save that ends meanwhile must already find the
// song stopped. Shown as playing, it would stay so, for a stop publishes nothing.
TEST_F(SaveFromPlayerTest, ASaveEndingWhileTheStopWaitsForTheDeviceIsShownStopped)
{
    const std::string source = song("held.flac");
    controller_->selectSongWithHz(source, 440.0);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    gate_->hold(Step::Save);
    log_->hold.arm();
    ASSERT_TRUE(log_->hold.waitUntilHeld()) << "the play thread wrote nothing";
    controller_->requestSave(dir_.path().toStdString() + "/out");
    ASSERT_EQ(controller_->state().state, PlayState::Busy);
    ASSERT_TRUE(waitUntil([&] { return gate_->waiting(Step::Save, source) == 1; }, 120000)) << "the save never ended";
    const size_t streams = log_->streamCount();

    // The device goes on once the save has ended, and the save ends once the engine says
    // stopped: at once, or (should the stop wait for the device first) after a while.
    detail::StatePublisher& publisher = core().publisher();
    std::atomic<bool> stoppedWhileHeld{false};
    std::thread device([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto waitFor = [&](const auto& done) {
            while (!done() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return done();
        };
        stoppedWhileHeld = waitFor([&] { return publisher.state().state == PlayState::Stopped; });
        gate_->release(Step::Save);
        waitFor([&] { return gate_->done(Step::Save, source) == 1; });
        log_->hold.release();
    });
    controller_->stop();
    device.join();
    EXPECT_TRUE(stoppedWhileHeld) << "the stop took effect only once the device went on";
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message.find("✅") != std::string::npos; }))
        << controller_->state().message;
    EXPECT_EQ(seen_.back().state, PlayState::Stopped) << "the stopped song was shown as playing";
    EXPECT_EQ(controller_->state().state, PlayState::Stopped);
    EXPECT_EQ(log_->streamCount(), streams) << "nothing started playing";
}

// Quitting while a save runs: the quit returns (its wait for the save is bounded), the
// save is cancelled and its hidden temporary file does not stay in the output folder.
TEST_F(SaveFromPlayerTest, QuittingDuringASaveRemovesItsTemporaryFile)
{
    const std::string source = dir_.path().toStdString() + "/long.wav";
    ASSERT_TRUE(test::writeWav(source, test::chordSignal(440.0, 44100, 120, 2)));
    const QString out = dir_.path() + QStringLiteral("/out");
    const auto temporaries = [&] {
        return QDir(out).entryList({QStringLiteral(".tmp_*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    controller_->selectSongWithHz(source, 440.0);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    controller_->requestSave(out.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !temporaries().isEmpty(); })) << "the save never began";

    controller_.reset(); // what closing the window does

    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/long_432Hz.wav"))) << "the save ran to its end";
}

// Quitting while the device holds the play thread in a write (a device that stalls) and
// a save runs: the save is cancelled at once, not only once the device goes on, so it
// neither runs to its end nor leaves its temporary file.
TEST_F(SaveFromPlayerTest, QuittingWhileTheDeviceStallsCancelsTheSaveAtOnce)
{
    const std::string source = dir_.path().toStdString() + "/long.wav";
    ASSERT_TRUE(test::writeWav(source, test::chordSignal(440.0, 44100, 120, 2)));
    const QString out = dir_.path() + QStringLiteral("/out");
    const auto temporaries = [&] {
        return QDir(out).entryList({QStringLiteral(".tmp_*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    controller_->selectSongWithHz(source, 440.0);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    log_->hold.arm();
    ASSERT_TRUE(log_->hold.waitUntilHeld()) << "the play thread wrote nothing";
    controller_->requestSave(out.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !temporaries().isEmpty(); })) << "the save never began";

    // The device goes on once the save has ended, or (should the quit wait for the device
    // before it cancels the save) after a while.
    const auto gate = gate_;
    const auto device = log_;
    std::atomic<bool> endedWhileHeld{false};
    std::thread stalled([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gate->done(Step::Save, source) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        endedWhileHeld = gate->done(Step::Save, source) == 1;
        device->hold.release();
    });
    controller_.reset(); // what closing the window does
    stalled.join();
    EXPECT_TRUE(endedWhileHeld) << "the quit cancelled the save only once the device went on";
    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/long_432Hz.wav"))) << "the save ran to its end";
}

} // namespace
} // namespace aurel
