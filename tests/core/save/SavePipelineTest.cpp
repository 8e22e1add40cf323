#include "core/save/SavePipeline.h"

#include "core/analysis/TuningOffsetEstimator.h"
#include "core/audio/Decoder.h"
#include "core/cache/MeasurementCache.h"
#include "core/config/DeveloperSwitches.h"
#include "core/save/SaveControl.h"
#include "core/save/VerifyLedger.h"
#include "core/text/ErrnoText.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"
#include "tests/support/UnopenableFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::Pcm;
using test::ScopedEnv;
using test::ScopedSwitch;

constexpr int kRate = 44100;
constexpr double kSongSeconds = 12; // long enough for the estimator and one read-back window
const std::string kLyrics = "[00:00.50]第一行\n[00:02.00]second line\n";

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// True when `text` is well-formed UTF-8 (no cut or stray sequences).
bool validUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8()
        == QByteArray(text.data(), qsizetype(text.size()));
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The ledger line of the save that wrote `outPath`, if there is one.
std::optional<std::string> ledgerLineFor(const std::string& outPath)
{
    std::istringstream lines(readBytes(VerifyLedger::path()));
    for (std::string line; std::getline(lines, line);)
        if (endsWith(line, " out=" + outPath))
            return line;
    return std::nullopt;
}

// Songs and output folders under a folder of the test's own; the system temporary
// folder points into it too, so the analysers' and the encoder's scratch files stay
// private to the test.
class SavePipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        tmp_ = path("tmp");
        fs::create_directories(tmp_);
        tmpdir_.emplace("TMPDIR", tmp_.c_str());
    }

    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    // A music-like song (chords with bass) at reference `a4Hz`, in the format of the
    // name's extension, with a sidecar lyric file when `withLyrics`.
    std::string song(const std::string& name, double a4Hz, double seconds = kSongSeconds, bool withLyrics = false,
                     const std::vector<std::string>& encodeArgs = {})
    {
        const std::string file = path(name);
        fs::create_directories(fs::path(file).parent_path());
        const Pcm pcm = test::chordSignal(a4Hz, kRate, seconds, 2);
        if (endsWith(name, ".wav")) {
            EXPECT_TRUE(test::writeWav(file, pcm));
        } else {
            const std::string wav = file + ".src.wav";
            EXPECT_TRUE(test::writeWav(wav, pcm));
            EXPECT_TRUE(test::ffmpegConvert(wav, file, encodeArgs)) << name;
            fs::remove(wav);
        }
        if (withLyrics)
            writeBytes(file.substr(0, file.rfind('.')) + ".lrc", kLyrics);
        return file;
    }

    // The names in a folder.
    static std::vector<std::string> filesIn(const std::string& folder) { return test::namesIn(folder); }

    QTemporaryDir dir_;
    std::string tmp_;
    std::optional<ScopedEnv> tmpdir_;
};

double centsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

struct SaveCase {
    const char* name;
    double a4Hz;
    const char* sourceExt;
    const char* outExt;
    int64_t bitRate = 0;       // asked for
    int64_t sourceBitRate = 0; // what the player knows of the source
    int expectedKbps = 0;      // bit rate the copy must carry (0: not checked)
};

// What the user gets from a save: a copy named "…_432Hz" that plays as long as the
// song, sounds at 432 Hz by the player's own measurement, is reported verified with the
// shift it really carries, is in the ledger the player reads back, and has the lyrics
// beside it. Sources at 432 Hz are copied without a shift.
TEST_F(SavePipelineTest, EverySavedCopyIsAt432HzVerifiedLedgeredAndCarriesItsLyrics)
{
    const SaveCase cases[] = {
        {"flac 440 to flac", 440, ".flac", ".flac"},
        {"mp3 440 to mp3 at the source's bit rate", 440, ".mp3", ".mp3", 0, 96000, 96},
        {"m4a 440 to m4a", 440, ".m4a", ".m4a"},
        {"flac 445 to mp3, too high a bit rate asked", 445, ".flac", ".mp3", 900000, 0, 192},
        {"mp3 445 to m4a", 445, ".mp3", ".m4a"},
        {"m4a 445 to ogg", 445, ".m4a", ".ogg"},
        {"flac 440 to wav", 440, ".flac", ".wav"},
        {"flac 432 to flac", 432, ".flac", ".flac"},
        {"mp3 432 to m4a", 432, ".mp3", ".m4a"},
    };
    int index = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(index++);
        std::vector<std::string> args;
        if (std::string(c.sourceExt) == ".mp3")
            args = {"-b:a", "96k"};
        const std::string source = song(folder + "/song" + c.sourceExt, c.a4Hz, kSongSeconds, true, args);
        const std::string outFolder = path(folder + "/out");

        const SaveResult r = SavePipeline::save(source, outFolder, "song", c.outExt, c.bitRate, c.sourceBitRate);

        const std::string expectedOut = outFolder + "/song_432Hz" + c.outExt;
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.outPath, expectedOut);
        EXPECT_TRUE(r.verified) << r.message;
        EXPECT_TRUE(startsWith(r.message, "✅ 已保存（实测移调 ")) << r.message;
        EXPECT_TRUE(endsWith(r.message, "）: " + expectedOut)) << r.message;
        EXPECT_EQ(filesIn(outFolder).size(), 2u) << "the copy and its lyrics, no temporary file";

        const bool at432 = c.a4Hz == 432;
        EXPECT_NEAR(centsBetween(r.srcBaseHz, c.a4Hz), 0, 1.5) << r.srcBaseHz;
        if (at432) {
            EXPECT_EQ(r.ratio, 1.0);
            EXPECT_EQ(r.outHz, r.srcBaseHz);
        } else {
            EXPECT_NEAR(r.ratio, 432 / c.a4Hz, 0.0005);
        }
        const double setShift = 1200 * std::log2(r.ratio);
        EXPECT_NEAR(r.err, r.shiftMeas - setShift, 1e-9);
        EXPECT_NEAR(r.err, 0, 1.0) << "measured " << r.shiftMeas << " for " << setShift;
        EXPECT_GE(r.peaks, 1);
        EXPECT_NEAR(centsBetween(r.landingHz, 432), 0, 1.5) << r.landingHz;
        EXPECT_NEAR(centsBetween(r.outHz, 432), 0, 1.5) << r.outHz;

        // The copy, as the player will read it.
        Pcm in, out;
        ASSERT_TRUE(test::decodeAll(source, in));
        ASSERT_TRUE(test::decodeAll(r.outPath, out));
        // The last codec frame is filled up with silence: FLAC's is 4608 samples (0.1 s).
        EXPECT_NEAR(out.seconds(), in.seconds(), 0.12);
        const TuningEstimate measured = TuningOffsetEstimator::estimateFile(r.outPath, 90);
        ASSERT_TRUE(measured.ok);
        EXPECT_NEAR(centsBetween(measured.refHz, 432), 0, 1.5) << measured.refHz;
        if (c.expectedKbps > 0) {
            const auto decoder = Decoder::create();
            ASSERT_TRUE(decoder->open(r.outPath));
            EXPECT_NEAR(decoder->bitRate() / 1000.0, c.expectedKbps, 2.0);
        }

        EXPECT_EQ(readBytes(outFolder + "/song_432Hz.lrc"), kLyrics);

        const std::optional<std::string> line = ledgerLineFor(r.outPath);
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(" verified=1 srcBase="), std::string::npos) << *line;
        EXPECT_NE(line->find(at432 ? " direct=1 " : " direct=0 "), std::string::npos) << *line;
        EXPECT_NE(line->find(" src=" + source + " out="), std::string::npos) << *line;
    }

    // The player takes every verified copy from the ledger as already re-tuned.
    MeasurementCache cache;
    cache.ensureLoaded();
    for (int i = 0; i < index; ++i) {
        const std::string out = path("case" + std::to_string(i) + "/out/song_432Hz" + cases[i].outExt);
        const std::optional<CacheEntry> e = cache.find(out);
        ASSERT_TRUE(e) << out;
        EXPECT_TRUE(e->verifiedCopy && e->confirmed);
        EXPECT_NEAR(centsBetween(e->hz, 432), 0, 1.5) << e->hz;
    }
}

// A song already at 432 Hz goes through the encoder untouched: a WAV copy holds the very
// samples of the source. AUREL_SAVE_NOBYPASS, when the program started with it, sends it
// through the pitch engine all the same.
TEST_F(SavePipelineTest, ASongAt432IsCopiedSampleForSample)
{
    const bool noBypass = switches().saveNoBypass();
    const std::string source = song("at432/song.wav", 432.5);
    const std::string outFolder = path("at432/out");

    const SaveResult r = SavePipeline::save(source, outFolder, "song", ".wav", 0, 0);

    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.verified) << r.message;
    EXPECT_EQ(r.ratio, 1.0);
    EXPECT_NEAR(centsBetween(r.srcBaseHz, 432.5), 0, 1.5) << r.srcBaseHz;
    EXPECT_EQ(r.outHz, r.srcBaseHz) << "the copy keeps the measured pitch";
    EXPECT_EQ(r.landingHz, r.srcBaseHz);
    Pcm in, out;
    ASSERT_TRUE(test::decodeAll(source, in));
    ASSERT_TRUE(test::decodeAll(r.outPath, out));
    // The encoder fills its last frame up with silence; what comes before it is the song.
    ASSERT_GE(out.samples.size(), in.samples.size());
    const std::vector<float> head(out.samples.begin(), out.samples.begin() + std::ptrdiff_t(in.samples.size()));
    const std::vector<float> tail(out.samples.begin() + std::ptrdiff_t(in.samples.size()), out.samples.end());
    EXPECT_LT(out.frames() - in.frames(), 1024);
    if (noBypass) {
        EXPECT_NE(head, in.samples) << "the pitch engine was bypassed";
    } else {
        EXPECT_EQ(head, in.samples) << "the copy was changed on its way";
        EXPECT_EQ(tail, std::vector<float>(tail.size(), 0.0f));
    }
    const std::optional<std::string> line = ledgerLineFor(r.outPath);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(" ratio=1 direct=1 "), std::string::npos) << *line;
}

// A song of 40 s is read to its end by the measurement before the save (its segments
// cover it); the copy takes the song from that read instead of decoding it again, and
// still holds every sample that a read of its own delivers, whether the save measures
// the song or starts from the estimate kept of it.
TEST_F(SavePipelineTest, ASongTheMeasurementReadWholeIsCopiedSampleForSample)
{
    if (switches().saveNoBypass())
        GTEST_SKIP() << "AUREL_SAVE_NOBYPASS sends the copy through the pitch engine";
    for (const char* ext : {".wav", ".flac"}) {
        const std::string source = song(std::string("whole/song") + ext, 432.5, 40);
        const TuningEstimate estimate = TuningOffsetEstimator::estimateFile(source, 90);
        const KnownEstimate kept = [&](const std::string&, const std::string&) {
            return std::optional<TuningEstimate>(estimate);
        };
        for (const bool measured : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (measured ? " from the kept estimate" : " measured"));
            const std::string outFolder = path(std::string("whole/out") + (measured ? "1" : "0") + ext);
            const SaveResult r =
                SavePipeline::save(source, outFolder, "song", ".wav", 0, 0, nullptr, measured ? kept : KnownEstimate{});
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.ratio, 1.0);
            Pcm in, out;
            ASSERT_TRUE(test::decodeAll(source, in));
            ASSERT_TRUE(test::decodeAll(r.outPath, out));
            ASSERT_GE(out.samples.size(), in.samples.size());
            const std::vector<float> head(out.samples.begin(), out.samples.begin() + std::ptrdiff_t(in.samples.size()));
            EXPECT_LT(out.frames() - in.frames(), 1024);
            EXPECT_TRUE(head == in.samples) << "the copy was changed on its way";
        }
    }
}

TEST_F(SavePipelineTest, TheNoBypassSwitchSendsASongAt432ThroughThePitchEngine)
{
    if (switches().saveNoBypass())
        GTEST_SKIP() << "this run already has the switch set";
    // The switch as the program reads it at start, from the environment it was started
    // with: the copy is made by a fresh run of this program with only that test selected.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AUREL_SAVE_NOBYPASS", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SavePipelineTest.ASongAt432IsCopiedSampleForSample"});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray log = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

// A song too short for the read-back measurement (under three seconds) is saved, but
// reported as not checked, recorded as such in the ledger and not taken by the player
// as a verified copy.
TEST_F(SavePipelineTest, ACopyTooShortToCheckIsSavedButNotReportedVerified)
{
    const std::string source = song("short.flac", 440, 2.5);
    const SaveResult r = SavePipeline::save(source, path("out"), "short", ".flac", 0, 0);

    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.outPath, path("out/short_432Hz.flac"));
    EXPECT_EQ(r.message, "✅ 已保存（成品无法谱匹配，未复核）: " + r.outPath);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.shiftMeas, 0);
    EXPECT_EQ(r.outHz, r.srcBaseHz) << "an unmeasured copy keeps the source's reading";
    EXPECT_NEAR(r.ratio, 432 / 440.0, 0.0005);
    EXPECT_NEAR(centsBetween(r.landingHz, 432), 0, 1.5);
    const std::optional<std::string> line = ledgerLineFor(r.outPath);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(" verified=0 (对位失败) srcBase="), std::string::npos) << *line;
    MeasurementCache cache;
    cache.ensureLoaded();
    EXPECT_FALSE(cache.find(r.outPath));
}

// A save that cannot measure the song stops before writing anything, and says why in
// the analyser's own words.
TEST_F(SavePipelineTest, ASongThatCannotBeMeasuredIsNotSavedAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* useOffsetEstimator; // AUREL_USE_OFFSET_EST
        const char* message;
    };
    const Case cases[] = {
        {"offset estimator", nullptr, "未定（证据不足，原样播放），无法转存 432（原文件未改动）"},
        {"pitch detector", "0", "未检测到调律基准，保存取消"},
    };
    writeBytes(path("broken.flac"), std::string(300000, 'x'));
    const std::string outFolder = path("out");
    fs::create_directories(outFolder);
    const std::string ledgerBefore = readBytes(VerifyLedger::path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSwitch analyser("AUREL_USE_OFFSET_EST", c.useOffsetEstimator);
        const SaveResult r = SavePipeline::save(path("broken.flac"), outFolder, "broken", ".flac", 0, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.verified);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.outPath.empty());
        EXPECT_TRUE(filesIn(outFolder).empty());
    }
    EXPECT_EQ(readBytes(VerifyLedger::path()), ledgerBefore) << "a save that wrote nothing has no ledger line";
}

// A source that cannot be opened is said to be missing, unreadable, no file or empty
// before anything is measured; one FFmpeg cannot decode keeps the analyser's reason.
TEST_F(SavePipelineTest, ASourceThatCannotOpenSaysWhyAndNothingIsWritten)
{
    // The text of each reason; a file FFmpeg cannot decode keeps the old one.
    const std::pair<OpenFailure, std::string> texts[] = {
        {OpenFailure::NotFound, "源文件不存在"},
        {OpenFailure::NoPermission, "源文件没有读取权限"},
        {OpenFailure::NotRegularFile, "源文件不是普通文件"},
        {OpenFailure::Empty, "源文件为空"},
    };
    auto expectedText = [&](OpenFailure reason) -> std::string {
        for (const auto& [r, text] : texts)
            if (r == reason)
                return text;
        return "未定（证据不足，原样播放），无法转存 432（原文件未改动）";
    };
    const std::string songs = path("songs");
    fs::create_directories(songs);
    const std::string outFolder = path("out");
    const std::string ledgerBefore = readBytes(VerifyLedger::path());
    for (const test::UnopenableFile& f : test::makeUnopenableFiles(songs)) {
        SCOPED_TRACE(f.name);
        const SaveResult r = SavePipeline::save(f.path, outFolder, "song", ".flac", 0, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, expectedText(f.reason));
        EXPECT_TRUE(filesIn(outFolder).empty());
    }
    EXPECT_EQ(readBytes(VerifyLedger::path()), ledgerBefore);
}

// A source that breaks off before its stated end while it is read (cut short, its disk
// or network folder gone) gives no copy: a part of the song is never saved as the song.
TEST_F(SavePipelineTest, ASourceThatBreaksOffIsNotSavedAsAWholeCopy)
{
    const std::string source = song("cut.flac", 440, 20);
    fs::resize_file(source, fs::file_size(source) * 6 / 10);
    const std::string outFolder = path("out");
    const std::string ledgerBefore = readBytes(VerifyLedger::path());

    const SaveResult r = SavePipeline::save(source, outFolder, "cut", ".flac", 0, 0);

    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(startsWith(r.message, "源文件读取中断：只读出 ")) << r.message;
    EXPECT_TRUE(endsWith(r.message, " 秒，应有 20.0 秒，未保存（原文件未改动）")) << r.message;
    EXPECT_TRUE(r.outPath.empty());
    EXPECT_TRUE(filesIn(outFolder).empty()) << "neither the copy nor its temporary file";
    EXPECT_EQ(readBytes(VerifyLedger::path()), ledgerBefore);
}

// Sources wider or faster than the pitch engine takes are saved as verified copies (16
// channels used to abort the whole program, rates above 192 kHz failed): the copy keeps
// the channels the engine and the file format hold (15, and 8 in FLAC, 2 in MP3), folds
// a wider source to stereo and says so, and comes down to the highest rate of the
// source's family the engine takes. The copy is in the format its name says, never the
// encoder's WAV of last resort under that name.
TEST_F(SavePipelineTest, SourcesWiderOrFasterThanTheEngineAreSavedAsVerifiedCopies)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* outExt;
        int copyRate;
        int copyChannels;
    };
    const Case cases[] = {
        {"12 channels to wav", 44100, 12, ".wav", 44100, 12},
        {"12 channels to flac, which holds 8", 44100, 12, ".flac", 44100, 2},
        {"5.1 to mp3, which holds 2", 44100, 6, ".mp3", 44100, 2},
        {"5.1 to flac", 44100, 6, ".flac", 44100, 6},
        {"16 channels to flac", 44100, 16, ".flac", 44100, 2},
        {"24 channels to m4a", 48000, 24, ".m4a", 48000, 2},
        {"384 kHz to flac", 384000, 2, ".flac", 192000, 2},
        {"352.8 kHz to flac", 352800, 1, ".flac", 176400, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = path("case" + std::to_string(index++));
        fs::create_directories(folder);
        const std::string source = folder + "/song.wav";
        ASSERT_TRUE(test::writeWav(source, test::chordSignal(440, c.rate, kSongSeconds, c.channels)));

        const SaveResult r = SavePipeline::save(source, folder + "/out", "song", c.outExt, 0, 0);

        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(r.verified) << r.message;
        EXPECT_TRUE(startsWith(r.message, "✅ 已保存（实测移调 ")) << r.message;
        const std::string note = "（源文件 " + std::to_string(c.channels) + " 声道，成品已缩混为立体声）";
        EXPECT_EQ(endsWith(r.message, note), c.copyChannels != c.channels) << r.message;
        EXPECT_NEAR(r.err, 0, 1.0) << r.message;

        const auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(r.outPath));
        if (std::string(c.outExt) != ".wav") {
            EXPECT_NE(readBytes(r.outPath).substr(0, 4), "RIFF") << "a WAV file under the name " << r.outPath;
        }
        EXPECT_EQ(decoder->sampleRate(), c.copyRate);
        EXPECT_EQ(decoder->channels(), c.copyChannels);
        EXPECT_NEAR(decoder->durationSeconds(), kSongSeconds, 0.15);
    }
}

// A write that fails half-way (the disk is full, a size limit) leaves no file at all:
// neither a partial copy under the final name nor the temporary one.
TEST_F(SavePipelineTest, AWriteThatFailsHalfWayLeavesNoFileBehind)
{
    const std::string source = song("song.flac", 440);
    const std::string outFolder = path("out");
    fs::create_directories(outFolder);
    // An earlier good copy under the final name is not replaced by a broken one.
    writeBytes(outFolder + "/song_432Hz.wav", "earlier copy");

    // Files of this process may grow to 256 KiB; the WAV copy needs about 2 MiB. The
    // write then fails with EFBIG instead of the process being stopped by SIGXFSZ.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult r = SavePipeline::save(source, outFolder, "song", ".wav", 0, 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "保存写入失败（File too large），未留下文件: " + outFolder) << "the system's reason is said";
    EXPECT_EQ(filesIn(outFolder), std::vector<std::string>{"song_432Hz.wav"});
    EXPECT_EQ(readBytes(outFolder + "/song_432Hz.wav"), "earlier copy");
    EXPECT_FALSE(ledgerLineFor(outFolder + "/song_432Hz.wav"));
}

// The regular files under `folder` (names relative to it) with their bytes.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file() && !e.is_symlink())
            files[fs::relative(e.path(), folder).string()] = readBytes(e.path().string());
    return files;
}

bool holdsTemporaryFile(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (startsWith(name, ".tmp_"))
            return true;
    return false;
}

// A save never replaces what is not its own: a file someone else put under the copy's
// name keeps its bytes and the copy takes the next free name, said in the text; only an
// earlier copy of the same song, as the ledger records it and unchanged since, is
// replaced by saving again, its lyric file with it.
TEST_F(SavePipelineTest, AnExistingFileKeepsItsBytesUnlessItIsAnEarlierCopyOfTheSong)
{
    struct Case {
        const char* name;
        // What the output folder holds before the save, given the folder and the source.
        std::function<void(const std::string&, const std::string&)> before;
        const char* expectedName;
        bool replacesEarlierCopy;
    };
    const auto earlierCopy = [](const std::string& out, const std::string& source) {
        ASSERT_TRUE(SavePipeline::save(source, out, "song", ".flac", 0, 0).ok);
        writeBytes(out + "/song_432Hz.lrc", "old lyrics of the earlier copy");
    };
    const Case cases[] = {
        {"an unrelated file",
         [](const std::string& out, const std::string&) {
             writeBytes(out + "/song_432Hz.flac", "someone else's file");
         },
         "song_432Hz (2).flac", false},
        {"a folder with something in it",
         [](const std::string& out, const std::string&) {
             fs::create_directories(out + "/song_432Hz.flac");
             writeBytes(out + "/song_432Hz.flac/keep", "x");
         },
         "song_432Hz (2).flac", false},
        {"unrelated files under the name and its second name",
         [](const std::string& out, const std::string&) {
             writeBytes(out + "/song_432Hz.flac", "one");
             writeBytes(out + "/song_432Hz (2).flac", "two");
         },
         "song_432Hz (3).flac", false},
        {"an earlier copy of this song", earlierCopy, "song_432Hz.flac", true},
        {"an earlier copy of this song, changed since",
         [&](const std::string& out, const std::string& source) {
             earlierCopy(out, source);
             std::ofstream(out + "/song_432Hz.flac", std::ios::binary | std::ios::app) << "edited";
         },
         "song_432Hz (2).flac", false},
        {"a copy of another song of the same name",
         [this](const std::string& out, const std::string&) {
             const std::string other = song(fs::path(out).parent_path().filename().string() + "/other/song.flac", 445);
             ASSERT_TRUE(SavePipeline::save(other, out, "song", ".flac", 0, 0).ok);
         },
         "song_432Hz (2).flac", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "names" + std::to_string(index++);
        const std::string source = song(folder + "/song.flac", 440, kSongSeconds, true);
        const std::string outFolder = path(folder + "/out");
        fs::create_directories(outFolder);
        c.before(outFolder, source);
        const std::map<std::string, std::string> before = snapshot(outFolder);

        const SaveResult r = SavePipeline::save(source, outFolder, "song", ".flac", 0, 0);

        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.outPath, outFolder + "/" + c.expectedName);
        EXPECT_TRUE(r.verified) << r.message;
        EXPECT_TRUE(startsWith(r.message, "✅ 已保存（实测移调 ")) << r.message;
        const std::string note = "（已有文件 song_432Hz.flac，未改动；本次另存为 " + std::string(c.expectedName) + "）";
        EXPECT_EQ(endsWith(r.message, note), !c.replacesEarlierCopy) << r.message;
        Pcm copy;
        ASSERT_TRUE(test::decodeAll(r.outPath, copy));
        EXPECT_NEAR(copy.seconds(), kSongSeconds, 0.12);
        EXPECT_EQ(readBytes(r.outPath.substr(0, r.outPath.rfind('.')) + ".lrc"), kLyrics);
        EXPECT_TRUE(ledgerLineFor(r.outPath));
        EXPECT_FALSE(holdsTemporaryFile(filesIn(outFolder)));

        // Every file that was there keeps its bytes, but for the replaced earlier copy.
        const std::map<std::string, std::string> after = snapshot(outFolder);
        for (const auto& [name, bytes] : before) {
            if (c.replacesEarlierCopy && (name == "song_432Hz.flac" || name == "song_432Hz.lrc"))
                continue;
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_EQ(after.at(name), bytes) << name << " was changed";
        }
        if (c.replacesEarlierCopy) {
            EXPECT_EQ(after.size(), before.size()) << "saving again leaves one copy";
        }
    }
}

// A lyric file of the copy's name that is a symbolic link is never written through: what
// it points to keeps its bytes (or stays missing), the link stays a link.
TEST_F(SavePipelineTest, ALyricFileLinkBesideTheCopyIsNeverWrittenThrough)
{
    struct Case {
        const char* name;
        bool saveFirst; // the link sits beside an earlier copy of the song, which is replaced
        bool dangling;  // the link points nowhere
    };
    const Case cases[] = {
        {"a link to someone's file", false, false},
        {"a link to nowhere", false, true},
        {"a link beside an earlier copy", true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "links" + std::to_string(index++);
        const std::string source = song(folder + "/song.flac", 440, kSongSeconds, true);
        const std::string outFolder = path(folder + "/out");
        fs::create_directories(outFolder);
        if (c.saveFirst) {
            ASSERT_TRUE(SavePipeline::save(source, outFolder, "song", ".flac", 0, 0).ok);
        }
        const std::string target = path(folder + "/mine.txt");
        if (!c.dangling)
            writeBytes(target, "mine");
        const std::string link = outFolder + "/song_432Hz.lrc";
        fs::remove(link);
        fs::create_symlink(target, link);

        const SaveResult r = SavePipeline::save(source, outFolder, "song", ".flac", 0, 0);

        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.outPath, outFolder + "/song_432Hz.flac");
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.dangling) {
            EXPECT_FALSE(fs::exists(target)) << "the link was followed";
        } else {
            EXPECT_EQ(readBytes(target), "mine") << "the link was followed";
        }
    }
}

// A folder that cannot be written fails at once with the system's reason: not after
// measuring (the source here is no song at all, which the measurement would report).
TEST_F(SavePipelineTest, AFolderThatCannotBeWrittenFailsBeforeMeasuring)
{
    const std::string source = path("noise.flac");
    writeBytes(source, "not a song");
    writeBytes(path("afile"), "a regular file");
    fs::create_directories(path("readonly"));
    fs::permissions(path("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* name;
        std::string folder;
        int error;
        bool skipAsRoot; // root writes into any folder
    } cases[] = {
        {"a folder under a regular file", path("afile/sub"), ENOTDIR, false},
        {"a read-only folder", path("readonly"), EACCES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && ::geteuid() == 0)
            continue;
        const SaveResult r = SavePipeline::save(source, c.folder, "noise", ".flac", 0, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "保存文件夹无法写入（" + errnoText(c.error).toStdString() + "），未开始转存: " + c.folder);
    }
    EXPECT_EQ(readBytes(path("afile")), "a regular file");
    EXPECT_TRUE(filesIn(path("readonly")).empty());
    fs::permissions(path("readonly"), fs::perms::owner_all);
}

// Quitting during a save: the save is cancelled, the wait for it is bounded, and no
// temporary file stays in the output folder, whatever step the save was at. A save
// asked for after that does nothing.
TEST_F(SavePipelineTest, ACancelledSaveLeavesNothingInTheOutputFolder)
{
    const std::string source = song("long.wav", 440, 60);
    const std::string outFolder = path("out");
    SaveControl control;
    SaveResult r;
    std::thread saving([&] { r = SavePipeline::save(source, outFolder, "long", ".flac", 0, 0, &control); });
    // The temporary file is the save's first step.
    bool started = false;
    for (int i = 0; i < 30000 && !started; ++i) {
        started = holdsTemporaryFile(filesIn(outFolder));
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);

    control.cancelAndWait(std::chrono::milliseconds(1500));
    EXPECT_FALSE(holdsTemporaryFile(filesIn(outFolder))) << "the quit left the temporary file";
    saving.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "保存已取消，未留下文件");
    EXPECT_TRUE(filesIn(outFolder).empty());

    const SaveResult later = SavePipeline::save(source, outFolder, "long", ".flac", 0, 0, &control);
    EXPECT_FALSE(later.ok);
    EXPECT_EQ(later.message, "保存已取消，未留下文件");
    EXPECT_TRUE(filesIn(outFolder).empty());
}

// A song whose name already ends in "_432Hz", saved into its own folder: the copy
// never replaces the song it is made of, nor the song's own lyric file.
TEST_F(SavePipelineTest, SavingASongNamed432HzIntoItsOwnFolderLeavesItUntouched)
{
    struct Case {
        const char* name;
        const char* sourceName;
        const char* outExt;
        bool takesSecondName; // the final name is the source itself
    };
    const Case cases[] = {
        {"same format", "live_432Hz.flac", ".flac", true},
        {"other format, same lyric file", "live_432Hz.mp3", ".flac", false},
    };
    // A lyric file the way an old editor left it: a byte-order mark, no final newline.
    const std::string lyricBytes = "\xEF\xBB\xBF[00:00.50]第一行";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = path("music" + std::to_string(index++));
        const std::string source = song(fs::path(folder).filename().string() + "/" + c.sourceName, 440);
        writeBytes(folder + "/live_432Hz.lrc", lyricBytes);
        const std::string sourceBytes = readBytes(source);

        const SaveResult r = SavePipeline::save(source, folder, "live_432Hz", c.outExt, 0, 0);

        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(readBytes(source), sourceBytes) << "the source was changed";
        EXPECT_EQ(readBytes(folder + "/live_432Hz.lrc"), lyricBytes) << "the source's lyrics were rewritten";
        EXPECT_NE(r.outPath, source);
        if (c.takesSecondName) {
            EXPECT_EQ(r.outPath, folder + "/live_432Hz (2).flac");
            EXPECT_TRUE(endsWith(r.message, "（已有文件 live_432Hz.flac，未改动；本次另存为 live_432Hz (2).flac）"))
                << r.message;
        } else {
            EXPECT_EQ(r.outPath, folder + "/live_432Hz.flac") << "no second suffix";
            EXPECT_TRUE(startsWith(r.message, "✅ 已保存")) << r.message;
        }
        EXPECT_TRUE(r.verified);
        const TuningEstimate measured = TuningOffsetEstimator::estimateFile(r.outPath, 90);
        EXPECT_NEAR(centsBetween(measured.refHz, 432), 0, 1.5) << measured.refHz;
    }
}

// The status text has room for 419 bytes; a long path is cut between characters, never
// inside one, whichever byte the limit falls on.
TEST_F(SavePipelineTest, ALongPathInTheMessageIsCutBetweenCharacters)
{
    const std::string source = song("song.wav", 440, 4);
    std::string cjk;
    for (int i = 0; i < 70; ++i)
        cjk += "音";
    for (const std::string pad : {"", "a", "ab"}) {
        SCOPED_TRACE("padding " + std::to_string(pad.size()));
        const std::string outFolder = path(pad + cjk + "/" + cjk + "/" + cjk);
        const SaveResult r = SavePipeline::save(source, outFolder, "歌", ".wav", 0, 0);
        ASSERT_TRUE(r.ok) << r.message;
        const std::string full = "✅ 已保存";
        EXPECT_TRUE(startsWith(r.message, full)) << r.message;
        EXPECT_TRUE(validUtf8(r.message)) << r.message;
        EXPECT_LE(r.message.size(), 419u);
        EXPECT_GE(r.message.size(), 417u) << "cut more than the one character that did not fit";
        const size_t at = r.message.find(": ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(startsWith(r.outPath, r.message.substr(at + 2))) << "the path shown is the start of the real one";
        EXPECT_TRUE(fs::exists(r.outPath));
    }
}

// With AUREL_OUT_READBACK=1 the copy also gets the two absolute readings, both at 432 Hz,
// and the ledger records them.
TEST_F(SavePipelineTest, TheOptionalAbsoluteReadingsOfTheCopyFindIt432Hz)
{
    const std::string source = song("song.flac", 445);
    {
        ScopedSwitch readback("AUREL_OUT_READBACK", "1");
        const SaveResult r = SavePipeline::save(source, path("out"), "song", ".flac", 0, 0);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_NEAR(centsBetween(r.outPeakHz, 432), 0, 3.0) << r.outPeakHz;
        EXPECT_NEAR(centsBetween(r.outYinHz, 432), 0, 3.0) << r.outYinHz;
        EXPECT_GT(r.outYinRatio, 0.5);
        EXPECT_LE(r.outYinRatio, 1.0);
        const std::optional<std::string> line = ledgerLineFor(r.outPath);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->find(" outpeak=0 "), std::string::npos) << *line;
        EXPECT_EQ(line->find(" outyin=0 "), std::string::npos) << *line;
    }
    for (const char* value : {"0", "yes", ""}) {
        ScopedSwitch readback("AUREL_OUT_READBACK", value);
        const SaveResult r = SavePipeline::save(source, path(std::string("off") + value), "song", ".wav", 0, 0);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.outPeakHz, 0) << value;
        EXPECT_EQ(r.outYinHz, 0) << value;
        EXPECT_EQ(r.outYinRatio, 0) << value;
    }
}

// Saves on several threads at once (the player and batch workers) each get their own
// copy, their own verified result and their own whole ledger line.
TEST_F(SavePipelineTest, SavesRunningAtOnceEachWriteTheirOwnVerifiedCopy)
{
    const std::string source = song("song.wav", 440, 6);
    const std::string outFolder = path("out");
    constexpr int kSaves = 3;
    std::vector<SaveResult> results(kSaves);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSaves; ++i)
        threads.emplace_back([&, i] {
            results[size_t(i)] = SavePipeline::save(source, outFolder, "song" + std::to_string(i), ".mp3", 0, 0);
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kSaves; ++i) {
        const SaveResult& r = results[size_t(i)];
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.outPath, outFolder + "/song" + std::to_string(i) + "_432Hz.mp3");
        EXPECT_TRUE(r.verified) << r.message;
        const std::optional<std::string> line = ledgerLineFor(r.outPath);
        ASSERT_TRUE(line) << r.outPath;
        EXPECT_TRUE(startsWith(*line, "shiftMeas=")) << *line;
    }
    EXPECT_EQ(filesIn(outFolder).size(), size_t(kSaves)) << "a temporary file was left behind";
}

// The read-back is what makes a copy "verified": a copy that carries the wrong shift,
// and a file that is not the song at all, must both fail it, each for its own reason.
TEST_F(SavePipelineTest, AMisShiftedCopyAndAnUnrelatedFileAreNeverVerified)
{
    const double setShift = 1200.0 * std::log2(432.0 / 440.0);
    const Pcm source = test::chordSignal(440.0, kRate, kSongSeconds, 2);
    ASSERT_TRUE(test::writeWav(path("song.wav"), source));
    Pcm good, misShifted;
    ASSERT_TRUE(test::pitchShifted(source, 432.0 / 440.0, good));
    ASSERT_TRUE(test::pitchShifted(source, std::exp2((setShift + 20.0) / 1200.0), misShifted));
    // Another recording: a low solo tone, also at 432 Hz, under loud noise.
    Pcm unrelated = test::lowSoloTone(432.0, kRate, kSongSeconds, 2);
    test::addPinkNoise(unrelated, -12.0, 7);
    ASSERT_TRUE(test::writeWav(path("good.wav"), good));
    ASSERT_TRUE(test::writeWav(path("mis.wav"), misShifted));
    ASSERT_TRUE(test::writeWav(path("unrelated.wav"), unrelated));

    const detail::ReadBack right = detail::checkReadBack(path("song.wav"), path("good.wav"), setShift);
    EXPECT_TRUE(right.verified) << "the true copy passes (" << right.err << " c, " << right.measure.correlation << ")";

    const detail::ReadBack wrong = detail::checkReadBack(path("song.wav"), path("mis.wav"), setShift);
    ASSERT_TRUE(wrong.measure.ok);
    EXPECT_NEAR(wrong.err, 20.0, 1.0) << "the copy carries 20 cents too much";
    EXPECT_GE(wrong.measure.correlation, 0.9) << "of the very same music";
    EXPECT_FALSE(wrong.verified) << "20 cents off is no 432 Hz copy";

    const detail::ReadBack other = detail::checkReadBack(path("song.wav"), path("unrelated.wav"), setShift);
    ASSERT_TRUE(other.measure.ok);
    EXPECT_LE(std::abs(other.err), 5.0) << "its tuning happens to fit the shift";
    EXPECT_LT(other.measure.correlation, 0.35) << "but its spectrum is not the song's";
    EXPECT_FALSE(other.verified) << "a file that is not the song is no copy of it";
}

TEST(SavePipelineNames, TheCopyIsNamedWithOneSuffix)
{
    struct Case {
        const char* stem;
        const char* ext;
        const char* name;
    };
    const Case cases[] = {
        {"song", ".flac", "song_432Hz.flac"},
        {"song_432Hz", ".mp3", "song_432Hz.mp3"},
        {"song_432hz", ".mp3", "song_432hz_432Hz.mp3"},
        {"四月的风", ".m4a", "四月的风_432Hz.m4a"},
        {"song", "", "song_432Hz"},
        {"", ".ogg", "_432Hz.ogg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavePipeline::buildOutputName(c.stem, c.ext), c.name) << c.stem << c.ext;
}

TEST(SavePipelineBitRate, EachFormatGetsTheBitRateAskedForOrASaneDefault)
{
    struct Case {
        const char* ext;
        int64_t asked;
        int64_t source;
        int expected;
    };
    const Case cases[] = {
        {".flac", 320000, 900000, 0},     {".wav", 128000, 0, 0},       {".mp3", 256000, 96000, 256000},
        {".mp3", 512000, 0, 512000},      {".mp3", 512001, 0, 192000},  {".mp3", 0, 96000, 96000},
        {".mp3", 0, 512001, 192000},      {".mp3", 0, 0, 192000},       {".m4a", -5, 0, 192000},
        {".opus", 0, 0, 128000},          {".ogg", 0, 0, 160000},       {".ogg", 0, 1, 1},
        {".FLAC", 0, 0, 192000},          {".wma", 5000000000LL, 0, 192000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::saveBitRate(c.ext, c.asked, c.source), c.expected)
            << c.ext << " asked " << c.asked << " source " << c.source;
}

} // namespace
} // namespace aurel
