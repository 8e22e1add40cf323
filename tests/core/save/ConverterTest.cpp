#include "core/save/Converter.h"

#include "core/analysis/TuningOffsetEstimator.h"
#include "core/analysis/WorkerFrame.h"
#include "core/config/DeveloperSwitches.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedSwitch;
using Item = Converter::ItemResult;

constexpr int kWorkers = 6;
constexpr int kRate = 44100;
constexpr double kSongSeconds = 10; // long enough for the estimator and one read-back window

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every regular file anywhere under `folder`.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    return files;
}

// What one batch reported, in the order the reports came.
struct Reports {
    std::mutex mutex;
    std::vector<int> started; // list positions from onStart
    std::vector<int> doneCounts;
    std::vector<Item> items;
    std::atomic<int> inside{0};   // callbacks running now
    std::atomic<bool> overlapped{false};

    Converter::StartCallback onStart()
    {
        return [this](int index, int total, const std::string&) {
            enter();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                started.push_back(index);
                EXPECT_GE(total, index);
            }
            leave();
        };
    }
    Converter::ItemCallback onItem()
    {
        return [this](int done, int, const Item& item) {
            enter();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                doneCounts.push_back(done);
                items.push_back(item);
            }
            leave();
        };
    }
    // The item of `src`, if it was reported.
    std::optional<Item> itemOf(const std::string& src) const
    {
        for (const Item& item : items)
            if (item.src == src)
                return item;
        return std::nullopt;
    }

private:
    // No two callbacks may run at once; a short pause widens the window an overlap needs.
    void enter()
    {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void leave() { inside.fetch_sub(1); }
};

std::vector<int> oneTo(int n)
{
    std::vector<int> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

// A stand-in for the save pipeline that writes nothing: it reports a copy at
// outDir / outputName and remembers what it was asked and how many ran at once.
struct FakeSave {
    struct Call {
        std::string source, outputName, extension;
        int64_t bitrate = 0;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    int inFlight = 0;
    int maxInFlight = 0;
    // Run inside each conversion while it counts as in flight (the lock is not held).
    std::function<void(const std::string& source)> work;

    Converter::SaveFunction function()
    {
        return [this](const std::string& source, const std::string& outDir, const std::string& outputName,
                      const std::string& extension, int64_t bitrate) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                calls.push_back({source, outputName, extension, bitrate, std::this_thread::get_id()});
                maxInFlight = std::max(maxInFlight, ++inFlight);
            }
            changed.notify_all();
            struct Leave {
                FakeSave& fake;
                ~Leave()
                {
                    {
                        const std::lock_guard<std::mutex> lock(fake.mutex);
                        --fake.inFlight;
                    }
                    fake.changed.notify_all();
                }
            } leave{*this};
            if (work)
                work(source);
            SaveResult r;
            r.ok = true;
            r.outPath = outDir + "/" + outputName;
            r.message = "✅ 已保存: " + r.outPath;
            return r;
        };
    }

    // Blocks until `n` conversions have run at once or `timeoutMs` passes; true in the
    // first case.
    bool waitForInFlight(int n, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return maxInFlight >= n; });
    }
};

// A playback stream counted for the scope of the object, as a play thread counts one.
struct PlayingMusic {
    PlayingMusic() { playbackStreamBegin(); }
    ~PlayingMusic() { playbackStreamEnd(); }
};

// A batch folder of the test's own, with a private temporary folder so the analysers'
// and encoder's scratch files can be checked. The worker count is fixed at 6 by the
// switch.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tmp = path("tmp");
        fs::create_directories(tmp);
        tmpdir.emplace("TMPDIR", tmp.c_str());
        ASSERT_EQ(ConvertWorkers(), kWorkers);
    }

    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    // A music-like song (chords with bass) at reference `a4Hz`, in the format of the
    // name's extension.
    bool song(const std::string& name, double a4Hz) const
    {
        return test::writeAudioFile(path(name), test::chordSignal(a4Hz, kRate, kSongSeconds, 2));
    }

    std::vector<std::string> paths(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            out.push_back(path(name));
        return out;
    }

    ScopedSwitch workers{"AUREL_CONVERT_WORKERS", "6"};
    QTemporaryDir dir;
    std::string tmp;
    std::optional<ScopedEnv> tmpdir;
};

// The user's batch: songs at A4 = 440 Hz in several formats, two songs of the same name from
// different folders, and one file that is no audio at all. Every file is reported once,
// the broken one with the reason it could not be converted; every other one is a
// verified copy at 432 Hz, and the two namesakes are two files.
TEST_F(ConverterTest, EveryFileOfABatchIsReportedAndEveryGoodOneIsAVerifiedCopyAt432Hz)
{
    const std::vector<std::string> names = {"a/tone.wav", "a/song.flac", "a/x.mp3", "b/x.mp3",
                                            "a/broken.mp3", "a/other.m4a"};
    for (const std::string& name : names) {
        fs::create_directories(fs::path(path(name)).parent_path());
        if (name == "a/broken.mp3") {
            std::ofstream(path(name), std::ios::binary) << std::string(300000, 'x');
            continue;
        }
        ASSERT_TRUE(song(name, 440)) << name;
    }
    const std::vector<std::string> files = paths(names);
    const std::string out = path("out/batch");

    Reports reports;
    Converter::runBatch(files, out, "同原格式", reports.onItem(), reports.onStart(), 0);

    EXPECT_FALSE(reports.overlapped);
    std::vector<int> started = reports.started;
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, oneTo(int(files.size()))) << "every file starts once";
    EXPECT_EQ(reports.doneCounts, oneTo(int(files.size()))) << "reports count up in the order they come";

    const std::map<std::string, std::string> expectedOut = {
        {"a/tone.wav", "tone_432Hz.wav"}, {"a/song.flac", "song_432Hz.flac"}, {"a/x.mp3", "x_432Hz.mp3"},
        {"b/x.mp3", "x_432Hz (2).mp3"},   {"a/other.m4a", "other_432Hz.m4a"},
    };
    for (const auto& [name, outName] : expectedOut) {
        SCOPED_TRACE(name);
        const std::optional<Item> item = reports.itemOf(path(name));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->ok) << item->message;
        EXPECT_EQ(item->out, out + "/" + outName);
        EXPECT_TRUE(startsWith(item->message, "✅ 已保存（实测移调 ")) << item->message;
        EXPECT_NEAR(1200 * std::log2(item->outHz / 432), 0, 2.0) << item->outHz;
        EXPECT_NEAR(1200 * std::log2(item->landingHz / 432), 0, 2.0) << item->landingHz;

        // The copy, as the player will read and measure it.
        test::Pcm copy;
        ASSERT_TRUE(test::decodeAll(item->out, copy));
        EXPECT_NEAR(copy.seconds(), kSongSeconds, 0.15);
        const TuningEstimate measured = TuningOffsetEstimator::estimateFile(item->out, 90);
        ASSERT_TRUE(measured.ok);
        EXPECT_NEAR(1200 * std::log2(measured.refHz / 432), 0, 1.5) << measured.refHz;
    }
    const std::optional<Item> namesake = reports.itemOf(path("b/x.mp3"));
    ASSERT_TRUE(namesake);
    EXPECT_TRUE(contains(namesake->message, "另存为 x_432Hz (2).mp3")) << namesake->message;
    EXPECT_FALSE(contains(reports.itemOf(path("a/x.mp3"))->message, "另存为"));

    const std::optional<Item> broken = reports.itemOf(path("a/broken.mp3"));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->ok);
    EXPECT_TRUE(broken->out.empty());
    EXPECT_EQ(broken->message, "未定（证据不足，原样播放），无法转存 432（原文件未改动）");

    std::vector<std::string> written;
    for (const auto& entry : expectedOut)
        written.push_back(entry.second);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(namesIn(out), written) << "the copies and nothing else: no temporary file";
    EXPECT_EQ(filesUnder(tmp), std::vector<std::string>()) << "no scratch file is left in the temporary folder";
}

// Where each song goes: the format word for "the source's own" picks the source's
// extension (lowered) when the encoders keep it, else WAV; any other format is used as
// given; the name is the file name less its extension, with the suffix once.
TEST_F(ConverterTest, EachSongIsNamedAfterItsFileInTheFormatAskedFor)
{
    struct Case {
        const char* format;
        const char* source;
        const char* outputName;
        const char* extension;
    };
    const Case cases[] = {
        {"same", "/m/Song.FLAC", "Song_432Hz.flac", ".flac"},
        {".same", "/m/a.wv", "a_432Hz.wav", ".wav"},
        {"同原格式", "/m/no-extension", "no-extension_432Hz.wav", ".wav"},
        {"同原格式", "/m.2/track", "track_432Hz.wav", ".wav"},
        {"同原格式", "C:\\music\\x.Mp3", "x_432Hz.mp3", ".mp3"},
        {"same", "/m/a.b.c.opus", "a.b.c_432Hz.opus", ".opus"},
        {"same", "/m/done_432Hz.ogg", "done_432Hz.ogg", ".ogg"},
        {".MP3", "/m/a.flac", "a_432Hz.MP3", ".MP3"},
        {"Same", "/m/a.flac", "a_432HzSame", "Same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.source);
        FakeSave fake;
        Converter::runBatch({c.source}, path("out"), c.format, {}, {}, 256000, nullptr, fake.function());
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].source, c.source);
        EXPECT_EQ(fake.calls[0].outputName, c.outputName);
        EXPECT_EQ(fake.calls[0].extension, c.extension);
        EXPECT_EQ(fake.calls[0].bitrate, 256000) << "the bit rate goes to the pipeline unchanged";
    }
}

// Songs that would land on one file each get their own: the first in the list keeps
// the plain name, the others are numbered, and their report says so.
TEST_F(ConverterTest, SongsThatWouldShareAnOutputNameEachGetTheirOwn)
{
    const std::vector<std::string> files = {"/a/x.mp3", "/b/x.mp3", "/c/x_432Hz.mp3", "/d/X.mp3", "/e/x.flac"};
    FakeSave fake;
    Reports reports;
    Converter::runBatch(files, path("out"), "same", reports.onItem(), {}, 0, nullptr, fake.function());

    std::map<std::string, std::string> nameOf;
    for (const FakeSave::Call& call : fake.calls)
        nameOf[call.source] = call.outputName;
    const std::map<std::string, std::string> expected = {
        {"/a/x.mp3", "x_432Hz.mp3"},         {"/b/x.mp3", "x_432Hz (2).mp3"}, {"/c/x_432Hz.mp3", "x_432Hz (3).mp3"},
        {"/d/X.mp3", "X_432Hz.mp3"},         {"/e/x.flac", "x_432Hz.flac"},
    };
    EXPECT_EQ(nameOf, expected);
    const std::string out = path("out");
    EXPECT_EQ(reports.itemOf("/b/x.mp3")->message,
              "✅ 已保存: " + out + "/x_432Hz (2).mp3（同批已有文件写出 x_432Hz.mp3，本文件另存为 x_432Hz (2).mp3）");
    EXPECT_TRUE(contains(reports.itemOf("/c/x_432Hz.mp3")->message, "本文件另存为 x_432Hz (3).mp3"));
    for (const char* plain : {"/a/x.mp3", "/d/X.mp3", "/e/x.flac"})
        EXPECT_FALSE(contains(reports.itemOf(plain)->message, "另存为")) << plain;
}

// While music plays the batch leaves the processor to the player: no more than two
// songs are converted at once, and every song still is. Without music all workers run.
TEST_F(ConverterTest, WhileMusicPlaysAtMostTwoSongsAreConvertedAtOnce)
{
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back("/m/song" + std::to_string(i) + ".flac");

    {
        FakeSave fake;
        // Each conversion takes a moment, long enough for the other workers to crowd in.
        fake.work = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        Reports reports;
        PlayingMusic music;
        Converter::runBatch(files, path("out"), ".mp3", reports.onItem(), reports.onStart(), 0, nullptr,
                            fake.function());
        EXPECT_LE(fake.maxInFlight, 2);
        EXPECT_EQ(fake.calls.size(), files.size());
        EXPECT_EQ(reports.doneCounts, oneTo(int(files.size())));
        EXPECT_FALSE(reports.overlapped);
    }
    {
        FakeSave fake;
        fake.work = [&fake](const std::string&) { fake.waitForInFlight(kWorkers); };
        const std::vector<std::string> firstRound(files.begin(), files.begin() + kWorkers);
        Converter::runBatch(firstRound, path("out"), ".mp3", {}, {}, 0, nullptr, fake.function());
        EXPECT_EQ(fake.maxInFlight, kWorkers) << "without music every worker converts";
    }
}

// Reports are numbered in the order files finish, not their place in the list, and
// the two callbacks never run at once.
TEST_F(ConverterTest, ReportsCountFinishedSongsInTheOrderTheyFinish)
{
    const std::vector<std::string> files = {"/m/slow.flac", "/m/a.flac", "/m/b.flac"};
    FakeSave fake;
    std::atomic<int> othersDone{0};
    fake.work = [&](const std::string& source) {
        if (source == "/m/slow.flac") {
            // The first song of the list finishes last.
            for (int waited = 0; othersDone.load() < 2 && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    Reports reports;
    Converter::ItemCallback counted = [&, inner = reports.onItem()](int done, int total, const Item& item) {
        inner(done, total, item);
        if (item.src != "/m/slow.flac")
            ++othersDone;
    };
    Converter::runBatch(files, path("out"), ".flac", counted, reports.onStart(), 0, nullptr, fake.function());

    EXPECT_EQ(reports.doneCounts, oneTo(3));
    ASSERT_EQ(reports.items.size(), 3u);
    EXPECT_EQ(reports.items.back().src, "/m/slow.flac");
    EXPECT_FALSE(reports.overlapped);
}

// A conversion that throws fails that song with the error's text; the others are
// converted and reported as usual.
TEST_F(ConverterTest, ASongWhoseConversionThrowsFailsWithItsTextAndTheBatchGoesOn)
{
    const std::vector<std::string> files = {"/m/a.flac", "/m/b.flac", "/m/c.flac", "/m/d.flac"};
    FakeSave fake;
    fake.work = [](const std::string& source) {
        if (source == "/m/b.flac")
            throw std::runtime_error("磁盘已满");
        if (source == "/m/c.flac")
            throw 42;
    };
    Reports reports;
    Converter::runBatch(files, path("out"), ".flac", reports.onItem(), {}, 0, nullptr, fake.function());

    ASSERT_EQ(reports.items.size(), files.size());
    EXPECT_EQ(reports.itemOf("/m/b.flac")->message, "转换出错：磁盘已满");
    EXPECT_FALSE(reports.itemOf("/m/b.flac")->ok);
    EXPECT_EQ(reports.itemOf("/m/c.flac")->message, "转换出错：未知错误");
    EXPECT_FALSE(reports.itemOf("/m/c.flac")->ok);
    EXPECT_TRUE(reports.itemOf("/m/a.flac")->ok);
    EXPECT_TRUE(reports.itemOf("/m/d.flac")->ok);
}

// Stopping (the program quits) lets the songs in progress finish and be reported, and
// starts no further song.
TEST_F(ConverterTest, AStoppedBatchFinishesTheSongsInProgressAndStartsNoOther)
{
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i)
        files.push_back("/m/song" + std::to_string(i) + ".flac");
    std::atomic<bool> stop{false};
    FakeSave fake;
    fake.work = [&](const std::string&) {
        for (int waited = 0; !stop.load() && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Reports reports;
    Converter::StartCallback onStart = [&, inner = reports.onStart()](int index, int total, const std::string& p) {
        inner(index, total, p);
        stop = true;
    };
    Converter::runBatch(files, path("out"), ".flac", reports.onItem(), onStart, 0, &stop, fake.function());

    EXPECT_GE(fake.calls.size(), 1u);
    EXPECT_LE(fake.calls.size(), size_t(kWorkers)) << "only the songs already taken are converted";
    EXPECT_EQ(reports.started.size(), fake.calls.size());
    EXPECT_EQ(reports.items.size(), fake.calls.size()) << "every song started is reported";
}

// An empty list does nothing at all: no folder, no report. One song runs on the
// caller's own thread, reports included.
TEST_F(ConverterTest, AnEmptyBatchDoesNothingAndASingleSongRunsOnTheCallersThread)
{
    FakeSave fake;
    Reports reports;
    Converter::runBatch({}, path("never"), ".mp3", reports.onItem(), reports.onStart(), 0, nullptr, fake.function());
    EXPECT_FALSE(fs::exists(path("never")));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(reports.items.empty());
    EXPECT_TRUE(reports.started.empty());

    std::thread::id startThread, itemThread;
    Converter::runBatch(
        {"/m/one.flac"}, path("made/here"), ".mp3",
        [&](int, int, const Item&) { itemThread = std::this_thread::get_id(); },
        [&](int, int, const std::string&) { startThread = std::this_thread::get_id(); }, 0, nullptr,
        fake.function());
    EXPECT_TRUE(fs::is_directory(path("made/here"))) << "the output folder is made";
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(startThread, std::this_thread::get_id());
    EXPECT_EQ(itemThread, std::this_thread::get_id());
}

TEST(ConverterWorkers, TheWorkerCountFollowsTheFastCoresAndLeavesAReserve)
{
    struct Case {
        int fastCores;
        int reserve;
        int workers;
    };
    const Case cases[] = {
        {1, 2, 1}, {2, 2, 1}, {4, 2, 2}, {6, 2, 4}, {7, 2, 5}, {8, 2, 6},
        {11, 2, 8}, {12, 3, 8}, {16, 4, 8}, {32, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fastCores);
        EXPECT_EQ(detail::convertReserve(c.fastCores), c.reserve);
        EXPECT_EQ(detail::convertWorkerCount(c.fastCores), c.workers);
    }
}

TEST(ConverterWorkers, TheEnvironmentSetsOneToSixteenWorkers)
{
    struct Case {
        const char* text;
        int workers; // 0: the calibrated count applies
    };
    const Case cases[] = {
        {"16", 16}, {"1", 1}, {"8", 8}, {"0", 0}, {"17", 0}, {"-3", 0}, {"many", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(DeveloperSwitches::fromValues({{"AUREL_CONVERT_WORKERS", c.text}}).convertWorkers().value_or(0),
                  c.workers);
    }
    EXPECT_GE(ConvertFastCores(), 1);
}

} // namespace
} // namespace aurel
