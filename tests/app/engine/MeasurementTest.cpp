#include "app/engine/LeftRunningThreads.h"
#include "app/engine/PlayerControllerImpl.h"
#include "tests/app/engine/ControllerFixture.h"
#include "core/cache/FileStamp.h"
#include "core/config/DataFolder.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <utime.h>

namespace aurel {
namespace {

using test::waitUntil;
using Step = test::ResultGate::Step;

const char* const kUnknown = "▶ 原样播放（检测中，完成后自动调律）";

// The engine with a paced fake device at 4x real time, in a data folder of its own.
class MeasurementTest : public test::ControllerFixture {
protected:
    MeasurementTest() : ControllerFixture(4.0) {}

    QJsonObject cacheFile() const
    {
        QFile f(dataFilePath("detect_cache_v5.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

TEST_F(MeasurementTest, AnUnknownSongIsRetunedByTheQuickMeasurementWithoutARestart)
{
    const std::string song = tone("song440.flac", 440.0, 14);
    // The quick result waits until the first half second has reached the device, however
    // fast the measurement is; the device then holds the song until the result is shown,
    // however slow it is, so that the rest of the song follows it.
    gate_->hold(Step::Quick);
    controller_->selectSong(song);
    EXPECT_EQ(startShown().message, kUnknown);
    EXPECT_EQ(controller_->state().ratio, 1.0);
    ASSERT_TRUE(waitUntil([&] { return samplesWritten(0) >= 22050; }, 30000));
    log_->hold.arm();
    ASSERT_TRUE(log_->hold.waitUntilHeld());
    gate_->release(Step::Quick);
    ASSERT_TRUE(waitUntil([&] { return saw("▶ 快检："); }, 60000)) << testing::PrintToString(messages());
    log_->hold.release();
    const DisplayState quick = [&] {
        for (const auto& s : seen_)
            if (s.message.rfind("▶ 快检：", 0) == 0)
                return s;
        return DisplayState{};
    }();
    EXPECT_NE(quick.message.find("Hz→432Hz（"), std::string::npos) << quick.message;
    EXPECT_NEAR(quick.ratio, 432.0 / 440.0, 1e-3) << "the shown ratio is the one in force";
    EXPECT_NEAR(quick.refHz, 440.0, 0.3);

    ASSERT_TRUE(waitUntil([&] { return log_->stream(0) && log_->stream(0)->stopped; }, 30000));
    EXPECT_EQ(log_->streamCount(), 1u) << "the song was not restarted";
    const auto stream = log_->stream(0);
    std::lock_guard lock(log_->mutex);
    const auto& out = stream->samples;
    const std::vector<float> early(out.begin() + 4410, out.begin() + 22050);
    const std::vector<float> late(out.end() - 88200, out.end() - 4410);
    EXPECT_NEAR(test::toneFrequency(early, 44100, 0), 440.0, 0.5) << "it starts as recorded";
    EXPECT_NEAR(test::toneFrequency(late, 44100, 0), 432.0, 0.5) << "and ends re-tuned";
}

TEST_F(MeasurementTest, APreciseResultIsCachedAndUsedByTheNextStart)
{
    const std::string song = tone("cached440.flac", 440.0, 6);
    controller_->selectSong(song);
    // The precise result may come after the song ended (then nothing shows it): the
    // cache entry is what it leaves in any case.
    ASSERT_TRUE(waitUntil([&] {
        const auto entry = core().measurementCache().find(song);
        return entry && entry->confirmed;
    }, 60000)) << testing::PrintToString(messages());
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Quick, song) == 1; })) << "the first start's quick result";
    controller_->stop();
    makeController(); // a new run: the file is read back
    ASSERT_TRUE(cacheFile().contains(QString::fromStdString(song)));
    controller_->selectSong(song);
    const DisplayState s = startShown();
    EXPECT_EQ(s.message.rfind("▶ 读取检测结果 4", 0), 0u) << s.message;
    EXPECT_NE(s.message.find("Hz→432Hz（缓存，"), std::string::npos) << s.message;
    EXPECT_NEAR(s.ratio, 432.0 / 440.0, 1e-3);
    // A quick result would show while the song plays; after its end nothing could.
    const int quickBefore = gate_->done(Step::Quick, song);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "播放结束"; }, 30000));
    EXPECT_FALSE(saw("▶ 快检")) << "no quick measurement for a cached song";
    EXPECT_EQ(gate_->done(Step::Quick, song), quickBefore) << "a quick measurement ran for a cached song";

    // The same song touched since: measured again.
    struct utimbuf later{1800000000, 1800000000};
    ::utime(song.c_str(), &later);
    controller_->selectSong(song);
    EXPECT_EQ(startShown().message, kUnknown);
}

TEST_F(MeasurementTest, CachedEntriesDecideTheStartByTheirConfidence)
{
    struct Case {
        const char* name;
        double hz, conf;
        bool rc, vf;
        const char* message;
        double ratio;
        MeasurementOutcome outcome;
    };
    using O = MeasurementOutcome;
    const Case cases[] = {
        {"confident 440", 440.0, 0.8, true, false, "▶ 读取检测结果 440.0Hz→432Hz（缓存，80%）", 432.0 / 440.0, O::Shifted},
        {"weak entries are not used", 440.0, 0.3, false, false, kUnknown, 1.0, O::Measuring},
        {"a guess far from 432 says so", 447.0, 0.40, true, false,
         "▶ 读取检测结果 447.0Hz→432Hz（缓存，40%）（无稳定调律，此数为估算）", 432.0 / 447.0, O::Shifted},
        {"a weak reading near 432 is no guess", 434.0, 0.40, true, false, "▶ 读取检测结果 434.0Hz→432Hz（缓存，40%）",
         432.0 / 434.0, O::Shifted},
        {"already at 432", 432.2, 0.9, true, false, "▶ 已 432（缓存 432.2Hz，不再变调）", 1.0, O::PassedThrough432},
        {"a verified copy", 432.4, 1.0, true, true, "▶ 已 432（本机转存，落点 432.40Hz，不再变调）", 1.0,
         O::PassedThrough432},
        {"a reading outside the tunings is refused again", 470.0, 0.9, true, false,
         "▶ 调律超出可判定范围（实测 470.0Hz，差一个半音的镜像解无法区分），原样播放（缓存 470.0Hz）", 1.0, O::Undecided},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string song = tone("c" + std::to_string(i++) + ".wav", 440.0, 2);
        core().measurementCache().put(song,
                                      CacheEntry{.hz = c.hz, .conf = c.conf, .confirmed = c.rc, .verifiedCopy = c.vf});
        controller_->selectSong(song);
        const DisplayState s = startShown();
        EXPECT_EQ(s.message, c.message);
        EXPECT_NEAR(s.ratio, c.ratio, 1e-9);
        EXPECT_EQ(s.outcome, c.outcome);
    }
    controller_->stop();
}

TEST_F(MeasurementTest, EverySongMeasuredInTheBackgroundIsReportedWithItsOutcome)
{
    std::vector<MeasurementReport> reports;
    controller_->setMeasurementCallback([&](const MeasurementReport& r) { reports.push_back(r); });
    const std::string quiet = dir_.path().toStdString() + "/quiet.wav";
    ASSERT_TRUE(test::writeWav(quiet, test::silence(4, 44100)));
    const std::string broken = dir_.path().toStdString() + "/broken.mp3";
    {
        QFile f(QString::fromStdString(broken));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    }
    struct Case {
        const char* name;
        std::string path;
        MeasurementOutcome outcome;
        double hz;
    };
    const Case cases[] = {
        {"a silent song fails", quiet, MeasurementOutcome::Failed, 0},
        {"an undecodable file fails", broken, MeasurementOutcome::Failed, 0},
        {"a 440 Hz song is shifted", tone("bg440.flac", 440.0, 8), MeasurementOutcome::Shifted, 440.0},
        {"a 432 Hz song passes through", tone("bg432.flac", 432.0, 8), MeasurementOutcome::PassedThrough432, 432.0},
    };
    std::vector<std::string> library;
    for (const auto& c : cases)
        library.push_back(c.path);
    controller_->preloadCache(library);
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= library.size(); }, 60000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.path == c.path; });
        ASSERT_NE(it, reports.end());
        EXPECT_EQ(it->outcome, c.outcome) << it->reason;
        EXPECT_NEAR(it->hz, c.hz, 0.5);
        EXPECT_FALSE(it->reason.empty());
        EXPECT_EQ(core().failureList().failedWith(c.path, failureKey(fileSizeMtime(c.path))),
                  c.outcome == MeasurementOutcome::Failed);
    }
    EXPECT_TRUE(seen_.empty()) << "nothing played, so nothing was shown";
}

TEST_F(MeasurementTest, ACachedSongIsCheckedOnItsPlayThreadAndTheUserSeesOnlyTheResult)
{
    // Long enough that reading it whole takes a moment.
    const std::string song = dir_.path().toStdString() + "/long.wav";
    ASSERT_TRUE(test::writeWav(song, test::tone(440.0, 120, 44100, 2)));
    core().measurementCache().put(song, CacheEntry{.hz = 440.0, .conf = 0.9, .confirmed = true});
    const std::string cached = "▶ 读取检测结果 440.0Hz→432Hz（缓存，90%）";

    controller_->selectSong(song);
    // The MD5 that guards the entry is the play thread's work: the call returns first.
    EXPECT_EQ(controller_->state().message, "");
    EXPECT_EQ(controller_->state().state, PlayState::Playing) << "pausing or seeking works at once";
    EXPECT_EQ(startShown().message, cached);
    ASSERT_TRUE(waitUntil([&] { return !seen_.empty(); }));
    EXPECT_EQ(seen_.front().message, cached) << "the first state shown of the start is its shift";
    EXPECT_NEAR(seen_.front().ratio, 432.0 / 440.0, 1e-9);

    // Replaced by other audio of the same size and time: the play thread finds the MD5
    // changed, and the song starts as unknown and is measured; the stale reading is
    // never shown.
    controller_->stop();
    ASSERT_TRUE(test::waitForPostedEvents()); // what the first start posted before the stop
    seen_.clear();
    const time_t stamp = time_t(QFileInfo(QString::fromStdString(song)).lastModified().toSecsSinceEpoch());
    ASSERT_TRUE(test::writeWav(song, test::tone(445.0, 120, 44100, 2)));
    struct utimbuf same{stamp, stamp};
    ASSERT_EQ(::utime(song.c_str(), &same), 0);
    controller_->selectSong(song);
    EXPECT_EQ(startShown().message, kUnknown);
    EXPECT_FALSE(core().measurementCache().find(song).has_value()) << "the stale entry is erased";
    ASSERT_TRUE(waitUntil([&] { return saw("▶ 快检："); }, 30000)) << testing::PrintToString(messages());
    EXPECT_FALSE(saw(cached));
    controller_->stop();
}

TEST_F(MeasurementTest, UnshiftedModePlaysACachedSongAtRatioOne)
{
    const std::string song = tone("orig.wav", 440.0, 6);
    core().measurementCache().put(song, CacheEntry{.hz = 440.0, .conf = 0.9, .confirmed = true});
    controller_->selectSong(song);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().position > 0.2; }));
    controller_->toggleOriginalMode();
    EXPECT_EQ(startShown().ratio, 1.0);
    EXPECT_EQ(controller_->state().message, "▶ 读取检测结果 440.0Hz→432Hz（缓存，90%）");
    EXPECT_TRUE(controller_->state().originalMode);
    controller_->toggleOriginalMode();
    EXPECT_NEAR(startShown().ratio, 432.0 / 440.0, 1e-9);
    controller_->stop();
}

TEST_F(MeasurementTest, AResultWhilePausedOrSavingLeavesTheSongWhereItWas)
{
    enum class Before { Pause, QuickThenPause, PauseThenSave };
    struct Case {
        const char* name;
        Before before;
        const char* result; // the text the result shows
        PlayState held;     // the state it must find and keep
    };
    const Case cases[] = {
        {"paused, then the quick result", Before::Pause, "▶ 快检：", PlayState::Paused},
        {"paused, then the precise result", Before::QuickThenPause, "▶ 精测：", PlayState::Paused},
        {"a save started while paused, then a result", Before::PauseThenSave, "▶ 快检：", PlayState::Busy},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeController();
        const size_t stream = log_->streamCount();
        const std::string song = tone("paused" + std::to_string(i++) + ".flac", 440.0, 14);
        // Each result comes when the case says, however fast it is: the precise one only
        // when let go (it would replace the quick one's text), the quick one after the
        // pause and the save's start, the save's end last.
        gate_->hold(Step::Precise);
        if (c.before != Before::QuickThenPause)
            gate_->hold(Step::Quick);
        gate_->hold(Step::Save);
        controller_->selectSong(song);
        if (c.before == Before::QuickThenPause) {
            // The device holds the song near its start until the quick result is shown,
            // however slow it is: the rest of the song is left to resume into.
            ASSERT_TRUE(waitUntil([&] { return samplesWritten(stream) > 0; }));
            log_->hold.arm();
            ASSERT_TRUE(waitUntil([&] { return saw("▶ 快检："); }, 60000)) << testing::PrintToString(messages());
            log_->hold.release();
        }
        controller_->togglePlayPause();
        ASSERT_EQ(controller_->state().state, PlayState::Paused);
        if (c.before == Before::PauseThenSave) {
            controller_->requestSave(dir_.path().toStdString() + "/out");
            ASSERT_EQ(controller_->state().state, PlayState::Busy);
            ASSERT_TRUE(waitUntil([&] { return gate_->waiting(Step::Save, song) == 1; }, 120000))
                << "the save never ended";
        }
        // Pausing waits for the block under way (the play thread holds the pause lock
        // through it): what the device has now is all it may get while the song is held.
        const size_t held = samplesWritten(stream);
        gate_->release(c.before == Before::QuickThenPause ? Step::Precise : Step::Quick);
        ASSERT_TRUE(waitUntil([&] { return saw(c.result); }, 60000)) << testing::PrintToString(messages());
        EXPECT_EQ(controller_->state().state, c.held) << "a result resumed the song";
        EXPECT_EQ(seen_.back().state, c.held) << "the window was told the song plays";
        EXPECT_EQ(controller_->state().message.rfind(c.result, 0), 0u) << "the result's text is shown";
        EXPECT_NEAR(controller_->state().ratio, 432.0 / 440.0, 2e-3) << "and its ratio";
        // A precise measurement after the result, which takes a while, leaves the song
        // held as well; all that time, while a save is busy and while a pause holds the
        // song, nothing reaches the device.
        const int precise = gate_->done(Step::Precise, song);
        if (c.before == Before::QuickThenPause)
            core().enqueuePrecise(song); // its own precise result is in: once more
        gate_->release(Step::Precise);
        ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Precise, song) == precise + 1; }, 60000))
            << testing::PrintToString(messages());
        ASSERT_TRUE(test::waitForPostedEvents());
        EXPECT_EQ(controller_->state().state, c.held) << "the precise result resumed the song";
        EXPECT_EQ(seen_.back().state, c.held) << "the window was told the song plays";
        EXPECT_EQ(samplesWritten(stream), held) << "the device got samples while the song was held";

        gate_->releaseAll(); // the save's end lets the song go on
        if (c.held == PlayState::Paused) {
            controller_->togglePlayPause(); // one click resumes
        }
        ASSERT_TRUE(waitUntil([&] { return samplesWritten(stream) > held + 2 * 44100; }, 60000))
            << "the song did not resume";
        EXPECT_EQ(controller_->state().state, PlayState::Playing);
        const auto out = log_->stream(stream);
        std::lock_guard lock(log_->mutex);
        const std::vector<float> resumed(out->samples.begin() + long(held) + 13230, out->samples.begin() + long(held) + 2 * 44100);
        EXPECT_NEAR(test::toneFrequency(resumed, 44100, 0), 432.0, 0.5) << "the new ratio is heard after resuming";
    }
    controller_->stop();
}

TEST_F(MeasurementTest, AReferenceTheUserChoseIsNeverReplacedByAMeasurement)
{
    struct Case {
        const char* name;
        double manualHz; // -1: ignored
        double ratio;
        const char* message;
    };
    const Case cases[] = {
        {"a reference given by hand", 445.0, 432.0 / 445.0, "▶ 手动指定 445.0Hz→432Hz"},
        {"measurement ignored", -1, 1.0, "原样播放（已忽略检测）"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen_.clear();
        const size_t stream = log_->streamCount();
        const std::string song = tone("chosen" + std::to_string(i++) + ".flac", 440.0, 16);
        if (c.manualHz > 0)
            controller_->selectSongWithHz(song, c.manualHz);
        else
            controller_->selectSongIgnored(song);
        // The playing song sits in the precise queue, so a worker measures it now. The
        // device holds the song in the middle until that measurement's result has been
        // dealt with, however long it takes.
        core().enqueuePrecise(song);
        ASSERT_TRUE(waitUntil([&] { return samplesWritten(stream) > 0; }));
        log_->hold.arm();
        ASSERT_TRUE(log_->hold.waitUntilHeld());
        ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Precise, song) == 1; }, 120000))
            << "the song was not measured";
        EXPECT_TRUE(core().measurementCache().find(song).has_value()) << "the song was measured while it played";
        EXPECT_FALSE(log_->stream(stream)->stopped) << "the song was measured while it played";
        log_->hold.release();
        ASSERT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "播放结束"; }, 30000));
        std::vector<std::string> replaced;
        for (const auto& s : seen_)
            if (s.message != "播放结束" && (s.message != c.message || std::fabs(s.ratio - c.ratio) > 1e-9))
                replaced.push_back(s.message + " ratio " + std::to_string(s.ratio));
        EXPECT_TRUE(replaced.empty()) << "shown instead: " << testing::PrintToString(replaced);
        const auto out = log_->stream(stream);
        ASSERT_NE(out, nullptr);
        std::lock_guard lock(log_->mutex);
        ASSERT_GT(out->samples.size(), size_t(3 * 44100));
        const std::vector<float> tail(out->samples.end() - 2 * 44100, out->samples.end() - 4410);
        EXPECT_NEAR(test::toneFrequency(tail, 44100, 0), 440.0 * c.ratio, 0.5) << "the song ends as the user chose";
    }
}

// A reference handed in that is no frequency is none: the song starts as unknown and is
// measured, as if the user had given nothing.
TEST_F(MeasurementTest, AReferenceThatIsNoFrequencyMeasuresTheSong)
{
    struct Case {
        const char* name;
        double hz;
    };
    const Case cases[] = {
        {"zero", 0.0},
        {"negative", -440.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
    };
    // The quick result waits, so that the start is seen as it was made, however fast the
    // quick measurement is.
    gate_->hold(Step::Quick);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->selectSongWithHz(tone("none" + std::to_string(i++) + ".flac", 440.0, 3), c.hz);
        const DisplayState s = startShown();
        EXPECT_EQ(s.message, kUnknown);
        EXPECT_EQ(s.outcome, MeasurementOutcome::Measuring);
        EXPECT_EQ(s.ratio, 1.0);
    }
    controller_->stop();
}

TEST_F(MeasurementTest, ConfidenceIsShownAsAtMostAHundredPercent)
{
    // The plain detector counts agreeing segments and windows: a long steady tone agrees
    // everywhere, and its confidence comes out above 1.
    test::ScopedSwitch detector("AUREL_USE_OFFSET_EST", "0");
    const std::string song = tone("steady.flac", 440.0, 60);
    controller_->selectSong(song);
    // The device holds the song until its precise result has been shown.
    ASSERT_TRUE(waitUntil([&] { return samplesWritten(0) > 0; }));
    log_->hold.arm();
    ASSERT_TRUE(waitUntil([&] { return saw("▶ 检测已升级：4"); }, 120000)) << testing::PrintToString(messages());
    log_->hold.release();
    const auto entry = core().measurementCache().find(song);
    ASSERT_TRUE(entry.has_value());
    EXPECT_GT(entry->conf, 1.0) << "the cache keeps the detector's own value";
    for (const auto& shown : messages()) {
        // Every "NN%" in the text.
        for (size_t at = shown.find('%'); at != std::string::npos; at = shown.find('%', at + 1)) {
            size_t digits = at;
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(shown[digits - 1])))
                --digits;
            if (digits < at) {
                EXPECT_LE(std::stoi(shown.substr(digits, at - digits)), 100) << shown;
            }
        }
    }
    EXPECT_TRUE(saw("▶ 检测已升级：440.0Hz→432Hz（100%）")) << testing::PrintToString(messages());

    controller_->selectSong(song);
    EXPECT_EQ(startShown().message, "▶ 读取检测结果 440.0Hz→432Hz（缓存，100%）");
    controller_->stop();
}

TEST_F(MeasurementTest, AResultForASongTheUserLeftChangesNothing)
{
    const std::string first = tone("first.flac", 440.0, 10);
    const std::string second = tone("second.flac", 445.0, 10);
    // The first song's quick measurement runs, and its result comes once the user has
    // moved on.
    gate_->hold(Step::Quick);
    controller_->selectSong(first);
    ASSERT_EQ(startShown().message, kUnknown);
    controller_->selectSongWithHz(second, 445.0);
    const int64_t secondGeneration = core().publisher().songGeneration();
    gate_->release(Step::Quick);
    ASSERT_TRUE(waitUntil([&] { return gate_->done(Step::Quick, first) == 1; }, 30000));
    ASSERT_TRUE(test::waitForPostedEvents()); // anything it published is shown now
    for (const auto& s : seen_)
        if (s.path == second) {
            EXPECT_EQ(s.message.find("快检"), std::string::npos) << s.message;
            EXPECT_NEAR(s.ratio, 432.0 / 445.0, 1e-9);
        }
    EXPECT_EQ(core().publisher().songGeneration(), secondGeneration);
    EXPECT_EQ(controller_->state().path, second);
    controller_->stop();
}

TEST_F(MeasurementTest, SilenceEndsInTheFailureListWithItsReason)
{
    const std::string quiet = dir_.path().toStdString() + "/quiet.wav";
    ASSERT_TRUE(test::writeWav(quiet, test::silence(4, 44100)));
    // The device holds the one-second song at its first write until its precise result
    // is shown, however slow the measurement is (a result for a song that ended is shown
    // nowhere).
    log_->hold.arm();
    controller_->selectSong(quiet);
    ASSERT_TRUE(log_->hold.waitUntilHeld());
    ASSERT_TRUE(waitUntil([&] { return saw("⚠️ "); }, 60000)) << testing::PrintToString(messages());
    log_->hold.release();
    EXPECT_TRUE(core().failureList().failedWith(quiet, fileSizeMtime(quiet)));
    EXPECT_EQ(controller_->failureSummary(quiet), "无有效音频峰（疑似静音/纯噪声）");
    EXPECT_LE(controller_->detectFull(quiet), 0.0);
    controller_->stop();

    // A new run with one worker, which measures in queue order: the failed song comes
    // first in the preload, so its report would come before the new song's.
    test::ScopedSwitch oneWorker("AUREL_PRECISE_WORKERS", "1");
    makeController();
    std::vector<MeasurementReport> reports;
    controller_->setMeasurementCallback([&](const MeasurementReport& r) { reports.push_back(r); });
    const std::string fresh = tone("fresh.wav", 440.0, 2);
    controller_->preloadCache({quiet, fresh});
    ASSERT_TRUE(waitUntil([&] { return !reports.empty() && reports.back().path == fresh; }, 60000));
    ASSERT_EQ(reports.size(), 2u) << "an unchanged failed song is not queued again";
    // It is told as failed at once, without a measurement (no reason of one), so that
    // the window does not wait for it.
    EXPECT_EQ(reports[0].path, quiet);
    EXPECT_EQ(reports[0].outcome, MeasurementOutcome::Failed);
    EXPECT_EQ(reports[0].reason, "");
    EXPECT_NE(reports[1].outcome, MeasurementOutcome::Failed);
}

TEST_F(MeasurementTest, TheQueueTakesNewSongsAtTheBackAndThePlayingOneAtTheFront)
{
    const std::string a = tone("qa.wav", 440, 1), b = tone("qb.wav", 440, 1), c = tone("qc.wav", 440, 1);
    const std::string known = tone("known.wav", 440, 1);
    core().measurementCache().put(known, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
    // A long song plays, so the workers leave everything else queued.
    controller_->selectSongWithHz(tone("long.wav", 440, 20), 440.0);
    ASSERT_TRUE(waitUntil([&] { return core().playback().isPlaying() && samplesWritten(0) > 0; }));
    log_->hold.arm(); // it plays on, in the middle, until the checks are done
    // A worker checks what a preload brings, and queues what needs measuring.
    core().preloadCache({a, known, b});
    EXPECT_TRUE(waitUntil([&] { return core().preciseQueue().snapshot() == std::vector<std::string>{a, b}; }))
        << testing::PrintToString(core().preciseQueue().snapshot());
    core().enqueuePrecise(b);
    EXPECT_EQ(core().preciseQueue().snapshot(), (std::vector<std::string>{b, a}));
    core().enqueuePrecise(b);
    EXPECT_EQ(core().preciseQueue().snapshot(), (std::vector<std::string>{b, a}));
    core().preloadCache({c, a});
    EXPECT_TRUE(waitUntil([&] { return core().preciseQueue().snapshot() == std::vector<std::string>{b, a, c}; }))
        << testing::PrintToString(core().preciseQueue().snapshot());

    // Once playback stops the library queue is measured.
    log_->hold.release();
    controller_->stop();
    ASSERT_TRUE(waitUntil([&] { return core().preciseQueue().snapshot().empty(); }, 60000));
}

// Quitting waits a bounded time for the measurement under way, then leaves it behind.
TEST_F(MeasurementTest, QuittingWithALongQueueReturnsPromptly)
{
    // Each song takes seconds to measure in full: measuring what is queued would take
    // far longer than quitting may.
    test::ScopedSwitch workers("AUREL_PRECISE_WORKERS", "2");
    makeController();
    std::vector<std::string> library;
    for (int i = 0; i < 8; ++i) {
        const std::string path = dir_.path().toStdString() + "/lib" + std::to_string(i) + ".wav";
        ASSERT_TRUE(test::writeWav(path, test::chordSignal(440.0 + i, 44100, 90)));
        library.push_back(path);
    }
    const std::weak_ptr<detail::ControllerCore> alive = core().weak_from_this();
    controller_->preloadCache(library);
    ASSERT_TRUE(waitUntil([&] { return core().preciseQueue().snapshot().size() < library.size(); }))
        << "the workers took the first songs";
    const auto began = std::chrono::steady_clock::now();
    controller_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    // The songs under way finish on their own and then release the engine; nothing
    // else of the queue was measured.
    ASSERT_TRUE(waitUntil([&] { return alive.expired(); }, 120000));
    EXPECT_TRUE(waitUntil([] { return detail::LeftRunningThreads::stillRunning() == 0; }, 30000))
        << "the workers left behind are joined once they end";
    EXPECT_LE(cacheFile().size(), 2) << "the queue was measured after quitting";
}

// Quitting while a worker hangs (a song on a disk that stopped answering): the quit
// returns while the worker is still held, and the worker left behind ends once it is let
// go, releasing the engine.
TEST_F(MeasurementTest, QuittingDoesNotWaitForAMeasurementThatHangs)
{
    const std::string song = tone("hangs.wav", 440.0, 2);
    gate_->hold(Step::Precise);
    const std::weak_ptr<detail::ControllerCore> alive = core().weak_from_this();
    controller_->preloadCache({song});
    ASSERT_TRUE(waitUntil([&] { return gate_->waiting(Step::Precise, song) == 1; }, 60000)) << "a worker took it";

    // Should quitting wait for the worker, it is let go after a while, so that the test
    // fails instead of hanging.
    std::mutex mutex;
    std::condition_variable quitReturned;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!quitReturned.wait_for(lock, std::chrono::seconds(30), [&] { return returned; }))
            gate_->release(Step::Precise);
    });
    controller_.reset();
    const int stillHeld = gate_->waiting(Step::Precise, song);
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    quitReturned.notify_all();
    watchdog.join();
    EXPECT_EQ(stillHeld, 1) << "quitting waited for the worker";
    EXPECT_FALSE(alive.expired()) << "the worker left behind holds the engine";
    EXPECT_GE(detail::LeftRunningThreads::stillRunning(), 1) << "the worker left behind is kept, not detached";

    gate_->release(Step::Precise);
    ASSERT_TRUE(waitUntil([&] { return alive.expired(); }, 30000)) << "the worker left behind ends once let go";
    EXPECT_EQ(gate_->done(Step::Precise, song), 1);
    EXPECT_TRUE(waitUntil([] { return detail::LeftRunningThreads::stillRunning() == 0; }, 30000))
        << "the worker left behind is joined once it ends";
}

using MeasurementOnTheSink = test::SinkFixture;

TEST_F(MeasurementOnTheSink, AnUnknown440SongIsHeardAt432AfterTheQuickMeasurement)
{
    const std::string path = file("song440.flac");
    ASSERT_TRUE(test::writeToneFile(path, 440, 6, 44100, 2));
    controller_->selectSong(path);
    const test::Pcm recorded = recordedToTheEnd(20000);
    const std::vector<float> left = test::channel(recorded, 0);
    ASSERT_GT(left.size(), size_t(kSinkRate * 4));
    // The last two seconds of the song (the recording ends with a little silence).
    size_t end = left.size();
    while (end > 0 && std::fabs(left[end - 1]) < 0.05f)
        --end;
    ASSERT_GT(end, size_t(kSinkRate * 3));
    const std::vector<float> tail(left.begin() + long(end) - 2 * kSinkRate, left.begin() + long(end) - kSinkRate / 10);
    EXPECT_NEAR(test::toneFrequency(tail, kSinkRate, 0), 432.0, 0.5);
}

} // namespace
} // namespace aurel
