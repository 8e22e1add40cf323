/*
 * Checks the tuning measurement that reads a song again in segments, from the segment plan to the
 * final message. The fixture tests write synthetic songs to disk, run TuningService::detectRobust
 * on them and compare the result with the whole-file decision; the segment work shows through
 * diagnostic lines on stderr. Other tests hand made-up readings straight to
 * detail::robustSegmentPlan and detail::decideFromSegments, so the rules are pinned without audio.
 * Environment variables and captured stderr belong to the whole process, so they are set up before
 * a measurement starts.
 */
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/analysis/TuningRobust.h"
#include "core/analysis/TuningService.h"
#include "tests/core/analysis/SameEstimate.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <optional>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::Pcm;

// Songs in a folder of the test's own; the temporary folder (TMPDIR) points into it too,
// so the segment files of every call can be watched and no other test sees them.
class TuningRobustTest : public ::testing::Test {
protected:
    // The folder must exist before TMPDIR names it. A failed assertion here is fatal, so gtest
    // skips the test body instead of running it with an unusable path.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        tmp_ = dir_.path().toStdString() + "/tmp";
        fs::create_directories(tmp_);
        tmpdir_.emplace("TMPDIR", tmp_.c_str());
        // A null value unsets the variable, so a setting inherited from the shell cannot switch
        // diagnostics on in tests that do not ask for them.
        noDebug_.emplace("AUREL_ROBUST_DEBUG", nullptr);
    }
    // A failed write is reported but does not stop the test, so the path comes back either way.
    // The table tests pass the same name for each case and rely on the newer song replacing the
    // older one.
    std::string write(const std::string& name, const Pcm& pcm)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        EXPECT_TRUE(test::writeWav(path, pcm));
        return path;
    }
    // Every file left anywhere under the temporary folder.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        // The iterator does not descend into linked directories, and is_directory() follows a
        // link, so a link to a folder is neither entered nor listed. What lies behind such a link
        // needs its own check.
        for (const auto& entry : fs::recursive_directory_iterator(tmp_))
            if (!entry.is_directory())
                found.push_back(entry.path().string());
        return found;
    }
    // detectRobust with AUREL_ROBUST_DEBUG set; its diagnostic lines in `log`.
    TuningDecision detectLogged(const std::string& path, std::string& log)
    {
        // Lasts until the return and lies over the unset state from SetUp. Both this variable and
        // the capture are process-wide, so two calls must not overlap.
        const test::ScopedSwitch debug("AUREL_ROBUST_DEBUG", "1");
        testing::internal::CaptureStderr();
        const TuningDecision d = TuningService::detectRobust(path, 90);
        // Ends the capture, which has to happen before the next CaptureStderr since gtest allows
        // one at a time.
        log = testing::internal::GetCapturedStderr();
        return d;
    }
    // Members are destroyed from the bottom up, so the two environment guards go first, while tmp_
    // and the folder they refer to still exist.
    QTemporaryDir dir_;
    std::string tmp_;
    std::optional<test::ScopedEnv> tmpdir_;
    std::optional<test::ScopedSwitch> noDebug_;
};

// Picks out the lines of measured segments by their full shape. A line with a decimal comma, a
// negative number or "nan" does not match and so shows up as a wrong count; the "skip" line is
// left out as well.
std::vector<std::string> segmentLines(const std::string& log)
{
    std::vector<std::string> lines;
    static const std::regex line(R"(\[robust\] seg\d+ start=[0-9.]+ frames=\d+ ok=[01] conv=[01] ref=[0-9.]+ alt=[0-9.]+ conf=[0-9.]+)");
    // The iterator keeps references to both the text and the regex, so both have to outlive the
    // loop.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

// None of these songs needs the mirror solution, so the segments may refine the reference by a
// fraction of a cent but must not change the outcome or add the re-check note.
TEST_F(TuningRobustTest, SongsAwayFromTheSeamGetTheSameDecisionAsTheWholeFileReading)
{
    struct Case {
        const char* name;
        double a4Hz;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"440 Hz chords", 440, 22050, 1},
        {"432 Hz chords pass through", 432, 22050, 1},
        {"445 Hz chords, stereo 44.1 kHz", 445, 44100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("song.wav", test::chordSignal(c.a4Hz, c.rate, 40, c.channels));
        // The whole-file reading serves as the yardstick, measured from the same file with the
        // same length limit.
        const TuningDecision plain = TuningService::detect(path, 90);
        std::string log;
        const TuningDecision robust = detectLogged(path, log);
        // 40 s: four segments of 8.75 s from 5 s on, each of them usable.
        const std::vector<std::string> lines = segmentLines(log);
        // Fatal, because lines[1] is read next.
        ASSERT_EQ(lines.size(), 4u) << log;
        // The second segment starts at 5 + 8.75 = 13.75 s, printed as 13.8. The frame count is cut
        // to a whole number: 22050 * 8.75 = 192937.5 gives 192937. The closing space keeps a
        // longer number from matching.
        const std::string second = "[robust] seg1 start=13.8 frames=" + std::to_string(int(c.rate * 8.75)) + " ";
        EXPECT_EQ(lines[1].substr(0, second.size()), second);
        for (const std::string& line : lines)
            EXPECT_NE(line.find(" ok=1 conv=1 "), std::string::npos) << line;
        EXPECT_TRUE(robust.decided);
        EXPECT_EQ(robust.decided, plain.decided);
        EXPECT_EQ(robust.alreadyAt432, plain.alreadyAt432);
        // Two separate bounds: 1.5 cents from the true pitch, about 0.4 Hz at 440 Hz, and 1 cent
        // from the whole-file reading.
        EXPECT_NEAR(test::centsBetween(robust.measuredHz, c.a4Hz), 0, 1.5);
        EXPECT_NEAR(test::centsBetween(robust.measuredHz, plain.measuredHz), 0, 1.0);
        EXPECT_EQ(robust.message.find("分段复核"), std::string::npos) << robust.message;
        EXPECT_TRUE(leftovers().empty());
    }
}

// At 452 Hz a song can also be read as one a semitone lower. The whole-file path settles on 452,
// the segments agree on the lower value, and the segments win here.
TEST_F(TuningRobustTest, ASongTunedAt452TakesTheSegmentsMirrorSolutionAndSaysSo)
{
    const std::string path = write("song452.wav", test::chordSignal(452, 22050, 40, 1));
    const TuningDecision plain = TuningService::detect(path, 90);
    // Fatal, since the point of the test is that a decided whole-file reading gets overruled.
    ASSERT_TRUE(plain.decided);
    EXPECT_NEAR(plain.measuredHz, 452, 0.5);

    std::string log;
    const TuningDecision robust = detectLogged(path, log);
    EXPECT_EQ(segmentLines(log).size(), 4u) << log;
    ASSERT_TRUE(robust.decided) << robust.message;
    const double mirror = 452 * std::exp2(-1.0 / 12); // 426.6 Hz
    EXPECT_NEAR(robust.measuredHz, mirror, 0.3);
    // The ratio follows the mirror, not the first reading: 432 / 426.6 is about 1.013, so the song
    // is raised slightly, where 432 / 452 = 0.956 would have lowered it.
    EXPECT_NEAR(robust.ratio, 432 / robust.measuredHz, 1e-12);
    EXPECT_NEAR(robust.altHz, 452, 0.5) << "the whole-file reading stays the other solution";
    EXPECT_GE(robust.confidence, 0.75);
    EXPECT_FALSE(robust.ambiguous);
    char tail[128];
    // Built from the measured value so that the text must quote the same number to one decimal.
    // The result takes 58 bytes in UTF-8, well within the buffer.
    std::snprintf(tail, sizeof tail, "（分段复核：4 段同解 %.1fHz，据此定基准）", robust.measuredHz);
    // Guards the subtraction below: with a message shorter than the tail the unsigned difference
    // would wrap and substr would throw.
    ASSERT_GE(robust.message.size(), std::string(tail).size());
    EXPECT_EQ(robust.message.substr(robust.message.size() - std::string(tail).size()), tail) << robust.message;
    EXPECT_TRUE(leftovers().empty());
}

// Covers three ways in which the segments have no say. In each the whole-file decision has to come
// back untouched, which is why the numbers are compared exactly and not within a tolerance.
TEST_F(TuningRobustTest, ShortOrSparseSongsKeepTheWholeFileDecisionAndLeaveNoFiles)
{
    const Pcm tune = test::chordSignal(440, 22050, 4, 1);
    Pcm sparse = test::silence(40, 22050);
    // The tune fills the first 4 s and segments start at 5 s, so the whole-file reading finds
    // music while each segment holds silence.
    std::copy(tune.samples.begin(), tune.samples.end(), sparse.samples.begin());
    struct Case {
        const char* name;
        Pcm pcm;
        size_t segments; // diagnostic lines of measured segments
        bool readings;   // some segment gave a usable reading
        const char* skip;
    };
    // At 25 s three segments would get (25 - 5) / 3 = 6.7 s each, under the 8 s minimum. At 33 s
    // they get 9.3 s and are measured, but three readings are one short of the four required.
    const Case cases[] = {
        {"25 s song: too short to re-check", test::chordSignal(440, 22050, 25, 1), 0, false,
         "[robust] skip: dur=25.0 segLen=6.7 too short\n"},
        {"33 s song: three segments, fewer than four readings", test::chordSignal(440, 22050, 33, 1), 3, true, nullptr},
        {"tune only in the first 4 s: no segment has a reading", sparse, 4, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("song.wav", c.pcm);
        const TuningDecision plain = TuningService::detect(path, 90);
        // Without this, two undecided results would agree and prove nothing.
        ASSERT_TRUE(plain.decided);
        std::string log;
        const TuningDecision robust = detectLogged(path, log);
        EXPECT_EQ(robust.message, plain.message);
        EXPECT_EQ(robust.measuredHz, plain.measuredHz);
        EXPECT_EQ(robust.ratio, plain.ratio);
        EXPECT_EQ(robust.spreadCents, plain.spreadCents);
        EXPECT_EQ(segmentLines(log).size(), c.segments) << log;
        if (c.skip) {
            // Compares the entire log, so a skipped song must print this one line and nothing
            // else.
            EXPECT_EQ(log, c.skip);
        }
        EXPECT_EQ(log.find("ok=1") != std::string::npos, c.readings) << log;
        EXPECT_TRUE(leftovers().empty());
    }
}

// A file that cannot be opened and one that holds only silence both end undecided, but by
// different routes, so the silent case takes its expected text from detect.
TEST_F(TuningRobustTest, UnreadableSongsGiveTheUndecidedText)
{
    const std::string missing = dir_.path().toStdString() + "/missing.wav";
    const TuningDecision d = TuningService::detectRobust(missing, 0);
    EXPECT_FALSE(d.decided);
    EXPECT_EQ(d.ratio, 1.0);
    EXPECT_EQ(d.message, "未定（证据不足，原样播放）");
    const std::string silent = write("silence.wav", test::silence(40, 22050));
    const TuningDecision s = TuningService::detectRobust(silent, 90);
    EXPECT_FALSE(s.decided);
    EXPECT_EQ(s.message, TuningService::detect(silent, 90).message);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(TuningRobustTest, SegmentsAreMeasuredInMemoryAndNothingIsWrittenEvenBehindAPlantedLink)
{
    // Another user's link where the private folder belongs: the segments are measured
    // all the same, from memory, and nothing lands behind the link or anywhere else.
    const std::string elsewhere = dir_.path().toStdString() + "/elsewhere";
    fs::create_directories(elsewhere);
    // The link has to be in place before the measurement starts. Its name carries the user id, the
    // one a per-user folder under TMPDIR would have.
    fs::create_directory_symlink(elsewhere, tmp_ + "/aurel-" + std::to_string(::getuid()));
    const std::string path = write("song.wav", test::chordSignal(452, 22050, 40, 1));
    std::string log;
    const TuningDecision robust = detectLogged(path, log);
    EXPECT_EQ(segmentLines(log).size(), 4u) << log;
    EXPECT_NE(robust.message.find("分段复核：4 段"), std::string::npos) << robust.message;
    // Looks behind the link separately, because leftovers() does not follow it and does not count
    // the link itself.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(leftovers().size(), 0u);
}

// The in-memory segment estimate against the file it replaces: each segment written as
// its 16-bit WAV file and estimated from the file, for songs at several references,
// rates and channel counts, clean and noisy (whose weak estimates take the YIN re-check).
TEST_F(TuningRobustTest, ASegmentEstimatedInMemoryEqualsTheEstimateOfItsWavFileBitForBit)
{
    // The lengths stay within the 20 s passed to estimateFile below, so the file route reads as
    // much sound as the in-memory route. A longer case would compare different stretches.
    struct Case {
        const char* name;
        double a4Hz;
        int rate;
        int channels;
        double seconds;
        double snrDb; // 0: clean
    };
    const Case cases[] = {
        {"440 Hz mono 22.05 kHz, 9 s", 440, 22050, 1, 9, 0},
        {"432 Hz stereo 44.1 kHz, 20 s", 432, 44100, 2, 20, 0},
        {"445 Hz stereo 48 kHz, noisy", 445, 48000, 2, 12, 6},
        {"452 Hz six channels 44.1 kHz", 452, 44100, 6, 10, 0},
        {"428 Hz stereo 44.1 kHz, very noisy", 428, 44100, 2, 15, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pcm pcm = test::chordSignal(c.a4Hz, c.rate, c.seconds, c.channels);
        if (c.snrDb > 0)
            test::addPinkNoise(pcm, c.snrDb, 11);
        const std::string file = tmp_ + "/segment.wav";
        // The file stores 16-bit values while the in-memory call is given the floats, so the
        // bitwise comparison also covers the rounding to 16 bits.
        ASSERT_TRUE(detail::writeSegmentWav(file, pcm.samples.data(), pcm.frames(), c.channels, c.rate));
        const TuningEstimate fromFile = TuningOffsetEstimator::estimateFile(file, 20);
        // Has to go before the next case: writeSegmentWav refuses a path that already exists.
        fs::remove(file);
        const TuningEstimate inMemory = detail::estimateSegment(pcm.samples.data(), pcm.frames(), c.channels, c.rate);
        // Two failed estimates could also be equal, so a usable one is required.
        EXPECT_TRUE(fromFile.ok);
        test::expectSameEstimate(inMemory, fromFile);
    }
}

// A file estimate handed in (as the measurement cache keeps it) replaces the one the
// measurement would make, and the decision is the same in every member.
TEST_F(TuningRobustTest, AKnownFileEstimateGivesTheSameDecisionWithoutEstimatingTheSongAgain)
{
    // The four songs take different routes through the decision: a segment median, the mirror
    // override, no segments at all, and an estimate without a reference.
    struct Case {
        const char* name;
        Pcm pcm;
    };
    const Case cases[] = {
        {"440 Hz, segments decide", test::chordSignal(440, 22050, 40, 1)},
        {"452 Hz, the segments' mirror solution", test::chordSignal(452, 22050, 40, 1)},
        {"25 s: too short for segments", test::chordSignal(445, 22050, 25, 1)},
        {"silence: no reference", test::silence(40, 22050)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("song.wav", c.pcm);
        const TuningDecision plain = TuningService::detectRobust(path, 90);
        const TuningEstimate made = TuningOffsetEstimator::estimateFile(path, 90);
        // Only what the cache keeps of it.
        TuningEstimate kept;
        // Copied field by field, leaving others such as centsFrom440 and peaks at their defaults.
        // If the decision came to depend on one of those, the comparisons below would fail, and a
        // cached estimate would no longer be enough.
        kept.ok = made.ok;
        kept.noReference = made.noReference;
        kept.ambiguous = made.ambiguous;
        kept.refHz = made.refHz;
        kept.confidence = made.confidence;
        kept.spreadCents = made.spreadCents;
        kept.altHz = made.altHz;
        kept.frameCount = made.frameCount;
        std::vector<std::string> asked;
        // Records the analysis name of each request and answers with the same estimate whatever is
        // asked, so the list shows how often and for what the measurement turned to the cache.
        const KnownEstimate known = [&](const std::string& p, const std::string& analysis) {
            asked.push_back(analysis);
            EXPECT_EQ(p, path);
            return std::optional<TuningEstimate>(kept);
        };
        const TuningDecision fromKnown = TuningService::detectRobust(path, 90, known);
        // Exactly one request is allowed, and it must carry the name for 90 s. Segment estimates
        // must not be looked up, or they would receive the whole-file values.
        EXPECT_EQ(asked, std::vector<std::string>{TuningOffsetEstimator::estimateFileAnalysis(90)});
        EXPECT_EQ(fromKnown.measuredHz, plain.measuredHz);
        EXPECT_EQ(fromKnown.ratio, plain.ratio);
        EXPECT_EQ(fromKnown.confidence, plain.confidence);
        EXPECT_EQ(fromKnown.spreadCents, plain.spreadCents);
        EXPECT_EQ(fromKnown.decided, plain.decided);
        EXPECT_EQ(fromKnown.alreadyAt432, plain.alreadyAt432);
        EXPECT_EQ(fromKnown.undeterminable, plain.undeterminable);
        EXPECT_EQ(fromKnown.ambiguous, plain.ambiguous);
        EXPECT_EQ(fromKnown.altHz, plain.altHz);
        EXPECT_EQ(fromKnown.message, plain.message);

        // A lookup that knows nothing leaves the measurement to make the estimate.
        const TuningDecision unknown
            = TuningService::detectRobust(path, 90, [](const std::string&, const std::string&) {
                  return std::optional<TuningEstimate>();
              });
        EXPECT_EQ(unknown.message, plain.message);
        EXPECT_EQ(unknown.measuredHz, plain.measuredHz);
    }
}

// The name is what tells one kind of cached estimate from another. A setting that alters the
// estimate but not the name would let a stale value be taken for a current one.
TEST(TuningRobustAnalysis, TheEstimatesNameFollowsTheLengthAndEverySwitchThatChangesIt)
{
    // All four are unset first, so the base name does not depend on the shell that runs the tests.
    const test::ScopedSwitch points("AUREL_EST_POINTS", nullptr);
    const test::ScopedSwitch multi("AUREL_EST_MULTIPOINT", nullptr);
    const test::ScopedSwitch recheck("AUREL_EST_RECHECK", nullptr);
    const test::ScopedSwitch merge("AUREL_ABS_MERGE", nullptr);
    const std::string plain = TuningOffsetEstimator::estimateFileAnalysis(90);
    EXPECT_EQ(plain, TuningOffsetEstimator::estimateFileAnalysis(0)) << "below 1 means 90";
    EXPECT_NE(plain, TuningOffsetEstimator::estimateFileAnalysis(12));
    struct Case {
        const char* variable;
        const char* value;
    };
    const Case changes[] = {
        {"AUREL_EST_POINTS", "5"},
        {"AUREL_EST_MULTIPOINT", "0"},
        {"AUREL_EST_RECHECK", "0"},
        {"AUREL_ABS_MERGE", "0"},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.variable);
        // Bound to one pass of the loop, so each comparison differs from the base name by a single
        // setting.
        const test::ScopedSwitch set(c.variable, c.value);
        EXPECT_NE(TuningOffsetEstimator::estimateFileAnalysis(90), plain);
    }
}

// Both threads share one song, one TMPDIR and one user. The 452 Hz song is used because its
// message carries the re-check note, which proves that the segments took part.
TEST_F(TuningRobustTest, TwoMeasurementsOfOneSongAtOnceDoNotDisturbEachOther)
{
    const std::string path = write("song.wav", test::chordSignal(452, 22050, 40, 1));
    TuningDecision a, b;
    // Diagnostics stay off here, as detectLogged would change the environment and redirect stderr
    // under the other thread. Each thread writes its own result, and b is read only after the
    // join.
    std::thread other([&] { b = TuningService::detectRobust(path, 90); });
    a = TuningService::detectRobust(path, 90);
    other.join();
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.measuredHz, b.measuredHz);
    EXPECT_NE(a.message.find("分段复核：4 段"), std::string::npos) << a.message;
    EXPECT_TRUE(leftovers().empty());
}

// The first 5 s are left out and the rest is shared among three to six segments of 8 to 20 s. For
// 60 s, 55 / 8 allows six segments of 9.17 s; for 28.9 s, 23.9 / 3 falls just under 8 s, so there
// are none. From 125 s on the length stays at 20 s.
TEST(TuningRobustPlan, SegmentsFollowTheSongLength)
{
    struct Case {
        double duration;
        int count;
        double seconds;
    };
    const Case cases[] = {
        {25, 0, 0},           {28.9, 0, 0},          {29, 3, 8},        {33, 3, 28.0 / 3},
        {45, 5, 8},           {60, 6, 55.0 / 6},     {124, 6, 119.0 / 6}, {125, 6, 20},
        {240, 6, 20},         {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const detail::SegmentPlan p = detail::robustSegmentPlan(c.duration);
        EXPECT_EQ(p.count, c.count);
        EXPECT_NEAR(p.seconds, c.seconds, 1e-9);
    }
}

// An estimate that decide() accepts without remarks: a spread of 2 cents is too small to be shown,
// and 100 frames are enough to avoid the note about a rough estimate.
TuningEstimate wholeEstimate(double refHz, double confidence = 0.9)
{
    TuningEstimate e;
    e.ok = true;
    e.refHz = refHz;
    e.centsFrom440 = test::centsBetween(refHz, 440);
    e.confidence = confidence;
    e.spreadCents = 2;
    e.frameCount = 100;
    e.peaks = {{-31.5, 1.0}};
    return e;
}

// The whole-file reading is 436 Hz throughout, a value that none of the expected medians equals,
// so a result taken from the wrong source is noticed.
TEST(TuningRobustRule, TheSegmentMedianReplacesTheWholeFileReference)
{
    struct Case {
        const char* name;
        std::vector<double> references;
        double measuredHz;
        double spreadCents;
    };
    // Sorted, the first case is 432.0, 432.1, 432.3, 440.2 and the third value is taken, not the
    // average of the middle two. In the second the range is 15 Hz, or 59.4 cents, and half of it,
    // 29.7, becomes the spread.
    const Case cases[] = {
        {"one stray segment: upper median, range 8.2 Hz keeps the spread", {432.1, 432.3, 432.0, 440.2}, 432.3, 2},
        {"range over 10 Hz widens the spread to half of it", {430, 436, 437, 445}, 437,
         600 * std::log2(445.0 / 430)},
        {"five segments: the middle one", {441, 440, 439, 440.5, 439.5}, 440, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuningDecision d = detail::decideFromSegments(wholeEstimate(436), c.references, {});
        EXPECT_TRUE(d.decided);
        EXPECT_DOUBLE_EQ(d.measuredHz, c.measuredHz);
        EXPECT_DOUBLE_EQ(d.spreadCents, c.spreadCents);
        EXPECT_EQ(d.message.find("分段复核"), std::string::npos);
    }
    const TuningDecision wide = detail::decideFromSegments(wholeEstimate(436), {430, 436, 437, 445}, {});
    // The widened spread also reaches the text, rounded from 29.7 to 30 and with the remark for
    // values above 10.
    EXPECT_EQ(wide.message, "437.0Hz（±30 分币，该曲音准不稳）→432Hz");

    // Three readings are too few: the whole-file decision, unchanged.
    const TuningDecision few = detail::decideFromSegments(wholeEstimate(436), {432, 432, 432}, {440, 440, 440});
    // The three alternatives agree and would qualify as a mirror, but with fewer than four
    // references they are not looked at.
    const TuningDecision whole = TuningService::decide(wholeEstimate(436));
    EXPECT_EQ(few.message, whole.message);
    EXPECT_EQ(few.measuredHz, 436);
}

// The override needs at least three alternatives within 5 cents of each other whose median lies 30
// to 120 cents from the median of the references.
TEST(TuningRobustRule, AgreeingMirrorReadingsAboutASemitoneAwayOverrideTheMedian)
{
    // The whole-file reading fell on the 415.3 Hz side of the seam and was ambiguous.
    TuningEstimate whole = wholeEstimate(415.3, 0.4);
    whole.ambiguous = true;
    whole.altHz = 440;
    const std::vector<double> references = {415.2, 415.3, 415.3, 415.4};
    // The alternatives span 0.8 cents and their median, 440.0, is 100 cents above 415.3, so they
    // win. On its own 415.3 would be below the 426 Hz limit and leave the song undecided.
    const TuningDecision d = detail::decideFromSegments(whole, references, {440.1, 439.9, 440.0});
    ASSERT_TRUE(d.decided) << d.message;
    EXPECT_EQ(d.measuredHz, 440.0);
    EXPECT_EQ(d.altHz, 415.3);
    EXPECT_NEAR(d.ratio, 432.0 / 440, 1e-12);
    // The estimate came in with a confidence of 0.4 and the ambiguous flag; agreement among the
    // segments lifts the first and clears the second.
    EXPECT_EQ(d.confidence, 0.75);
    EXPECT_FALSE(d.ambiguous);
    EXPECT_EQ(d.message, "440.0Hz（另有同波形解 415.3Hz）→432Hz（分段复核：3 段同解 440.0Hz，据此定基准）");

    // A mirror outside 426 ... 456 Hz is reported as such, with the re-check note.
    const TuningDecision high = detail::decideFromSegments(wholeEstimate(440), {440, 440, 440, 440}, {466.1, 466.2, 466.2});
    EXPECT_FALSE(high.decided);
    EXPECT_TRUE(high.undeterminable);
    EXPECT_EQ(high.message, "调律超出可判定范围（实测 466.2Hz，差一个半音的镜像解无法区分），原样播放（分段复核：3 段同解 466.2Hz，据此定基准）");

    struct Case {
        const char* name;
        std::vector<double> alternatives;
    };
    // Each case breaks one condition. 415.3 to 417.0 spans 7.1 cents, although neighbouring values
    // are under 4 apart; 433.3 is 26.6 cents from 440, and 410.0 is 122.3.
    const Case noOverride[] = {
        {"only two alternatives", {415.3, 415.3}},
        {"cluster wider than 5 cents", {415.3, 416.2, 417.0}},
        {"readings scattered", {400, 415.3, 430}},
        {"closer than 30 cents to the median", {433.2, 433.3, 433.4}},
        {"farther than 120 cents from the median", {410.0, 410.0, 410.1}},
    };
    for (const Case& c : noOverride) {
        SCOPED_TRACE(c.name);
        const TuningDecision n = detail::decideFromSegments(wholeEstimate(440), {440, 440, 440, 440}, c.alternatives);
        // The references all read 440, so the plain median remains and no re-check note is added.
        EXPECT_EQ(n.measuredHz, 440);
        EXPECT_EQ(n.message.find("分段复核"), std::string::npos) << n.message;
    }
}

TEST_F(TuningRobustTest, SegmentFilesAreCanonicalSixteenBitWavs)
{
    // Six stereo frames that include values past full scale, a NaN and one too small for a 16-bit
    // step.
    const std::vector<float> frames = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 0.25f, NAN,
                                       -0.25f, 1e-5f, 0.999999f};
    const std::string path = tmp_ + "/seg.wav";
    ASSERT_TRUE(detail::writeSegmentWav(path, frames.data(), 6, 2, 22050));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces stand for the end of the stream.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Fatal, because the fixed offsets below would otherwise run past the end.
    ASSERT_EQ(bytes.size(), 44u + 24u);
    // The bytes are read as little-endian. The cast to unsigned char comes first, since a plain
    // char of 0x80 or more may be negative and would spread ones into the upper bits.
    auto u16 = [&](size_t at) { return unsigned((unsigned char)bytes[at]) | unsigned((unsigned char)bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 68 - 8 = 60.
    EXPECT_EQ(u32(4), 24u + 36);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 22050u);
    EXPECT_EQ(u32(28), 22050u * 4);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 24u);
    // Values are clamped to plus or minus 32767, so -32768 does not occur: 1.5 gives 32767 and -2
    // gives -32767. NaN becomes 0, and 0.25 rounds to 8192.
    const int expected[] = {0, 16384, -16384, 32767, -32767, 32767, -32767, 8192, 0, -8192, 0, 32767};
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Going through int16_t restores the sign: 0xC000 is read as 49152 and becomes -16384.
        EXPECT_EQ(int(int16_t(u16(44 + 2 * i))), expected[i]);
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file, whatever the folder allows.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The decoder reads it back as the same format.
    Pcm back;
    ASSERT_TRUE(test::decodeAll(path, back));
    EXPECT_EQ(back.rate, 22050);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.frames(), 6);

    // An existing file or a planted link is never written through.
    EXPECT_FALSE(detail::writeSegmentWav(path, frames.data(), 2, 1, 22050));
    // Still 44 + 24 bytes, so the refused call did not truncate the file either.
    EXPECT_EQ(fs::file_size(path), 68u);
    const std::string target = tmp_ + "/target";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // link is tried.
    std::ofstream(target) << "keep";
    fs::create_symlink(target, tmp_ + "/link.wav");
    EXPECT_FALSE(detail::writeSegmentWav(tmp_ + "/link.wav", frames.data(), 2, 1, 22050));
    std::ifstream kept(target);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "keep");
}

} // namespace
} // namespace aurel
