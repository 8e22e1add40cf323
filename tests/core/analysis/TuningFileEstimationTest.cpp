/*
 * Tests how a song's A4 is estimated from its file, from the choice of the windows to read up to
 * the final merged result. The first tests hand made-up estimates to single steps: the window
 * layout, the YIN re-check of weak results and the merge with an absolute reading. The file tests
 * write synthesized songs and run the whole chain, where the switches AUREL_ABS_MERGE and
 * AUREL_EST_RECHECK, set to 0, take out the merge and the re-check so that a test can look at the
 * rest alone. Two of them compare bit for bit, to show that shared buffers and a shorter way of
 * reading leave the result unchanged.
 */
#include "core/analysis/EstimationRoom.h"
#include "core/analysis/SongReading.h"
#include "core/analysis/TuningFileEstimation.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/config/DeveloperSwitches.h"
#include "tests/core/analysis/EstimationFixtures.h"
#include "tests/core/analysis/SameEstimate.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace aurel {
namespace {

using detail::EstimationWindow;
using test::AudioFilesTest;
using test::Music;
using test::Pcm;
using test::ScopedSwitch;

// 1200 log2(a/b) less whole semitones: how far two readings differ as folded offsets.
double foldedGap(double a, double b)
{
    const double c = test::centsBetween(a, b);
    // A reading at -50.2 cents and a true pitch at 49.6 are 99.8 cents apart; one semitone comes
    // off and 0.2 remains. Two readings on opposite sides of the seam therefore count as close.
    return std::abs(c - 100 * std::round(c / 100));
}

// Keeps refHz, centsFrom440 and offsetCents consistent, as the steps under test expect. The offset
// is folded to the nearest semitone: 452 Hz gives 46.6 cents in both fields, while 466.16 Hz gives
// about 100 cents and an offset near 0. Fields not set here keep their defaults.
TuningEstimate estimateAt(double refHz, double confidence)
{
    TuningEstimate e;
    e.ok = true;
    e.refHz = refHz;
    e.centsFrom440 = test::centsBetween(refHz, 440);
    e.offsetCents = e.centsFrom440 - 100 * std::round(e.centsFrom440 / 100);
    e.confidence = confidence;
    return e;
}

// The result takes rate and channel count from a; b must have the same ones, which is not checked.
Pcm concat(const Pcm& a, const Pcm& b)
{
    Pcm out = a;
    out.samples.insert(out.samples.end(), b.samples.begin(), b.samples.end());
    return out;
}

TEST(EstimationWindows, LongSongsAreReadAtTheirBeginningMiddleAndEnd)
{
    struct Case {
        const char* name;
        double duration;
        int seconds;
        bool multiPoint;
        int points;
        std::vector<std::pair<double, double>> windows; // start, length
    };
    // A song longer than 1.5 times the read is split into windows of seconds / points, spread so
    // that the first starts at 0 and the last ends with the song. For 200 s and a 90 s read, three
    // windows of 30 s start (200 - 30) / 2 = 85 s apart. Otherwise one window of the full read
    // length is returned, even when the duration is shorter or unknown, so a reader must cope with
    // the audio ending early.
    const Case cases[] = {
        {"a 120 s song is one 90 s window", 120, 90, true, 3, {{0, 90}}},
        {"a 200 s song is three 30 s windows", 200, 90, true, 3, {{0, 30}, {85, 30}, {170, 30}}},
        {"135 s is not longer than 1.5 x 90", 135, 90, true, 3, {{0, 90}}},
        {"136 s is", 136, 90, true, 3, {{0, 30}, {53, 30}, {106, 30}}},
        {"an unknown duration is one window", 0, 90, true, 3, {{0, 90}}},
        {"multi-window reading off", 200, 90, false, 3, {{0, 90}}},
        {"one point", 200, 90, true, 1, {{0, 90}}},
        {"two points: the start and the end", 200, 90, true, 2, {{0, 45}, {155, 45}}},
        {"a quick 12 s read of a 4-minute song", 240, 12, true, 3, {{0, 4}, {118, 4}, {236, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = detail::estimationWindows(c.duration, c.seconds, c.multiPoint, c.points);
        ASSERT_EQ(got.size(), c.windows.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].startSeconds, c.windows[i].first, 1e-9) << i;
            EXPECT_NEAR(got[i].lengthSeconds, c.windows[i].second, 1e-9) << i;
        }
    }

    // Twelve windows share the read evenly and the last one ends with the song.
    const auto twelve = detail::estimationWindows(300, 90, true, 12);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_DOUBLE_EQ(twelve.front().startSeconds, 0);
    EXPECT_DOUBLE_EQ(twelve.front().lengthSeconds, 7.5);
    EXPECT_NEAR(twelve.back().startSeconds + twelve.back().lengthSeconds, 300, 1e-9);
    // Twelve windows have eleven gaps, and the last start is 300 - 7.5 = 292.5 s, so neighbours
    // lie about 26.6 s apart.
    for (size_t i = 1; i < twelve.size(); ++i)
        EXPECT_NEAR(twelve[i].startSeconds - twelve[i - 1].startSeconds, 292.5 / 11, 1e-9);
}

TEST(EstimationWindows, PointCountIsADecimalIntegerFromOneToTwelve)
{
    struct Case {
        const char* value;
        int points;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit, so "7x" is 7. Text without a number counts as 0 and is raised to 1, unlike an unset
    // switch, which gives 3. A number too large for an integer must end at 12 and not wrap around.
    const Case cases[] = {
        {nullptr, 3}, {"3", 3}, {"1", 1},   {"5", 5},   {"40", 12}, {"12", 12},   {"0", 1},
        {"-4", 1},    {"abc", 1}, {"", 1},  {"7x", 7},  {" 7", 7},  {"+2", 2},
        {"99999999999999999999999", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeveloperSwitches::fromValues({{"AUREL_EST_POINTS", c.value}}).estimationPoints(), c.points)
            << (c.value ? c.value : "(unset)");
}

TEST(YinRecheck, WeakResultsAreSettledByTheYinKernel)
{
    // Which estimate comes back is told by its peakCount: 1 spectral, 2 YIN.
    enum Kept { Spectral = 1, Yin = 2 };
    struct Case {
        const char* name;
        double spectralConfidence;
        double spectralCents;
        bool yinOk;
        bool yinNoReference;
        double yinCents;
        double yinConfidence;
        Kept kept;
        double confidence;
    };
    // The distance is folded to the nearest semitone first: 125 cents against 0 counts as 25, 110
    // against 10 as 0. Up to and including 6 cents the spectral estimate stays and rises to 0.55.
    // Beyond 20 cents YIN replaces it with a confidence of at least 0.5, but only if the spectral
    // one was very weak: 0.25 gives way, 0.35 does not. In between, or without a usable YIN
    // estimate, nothing changes.
    const Case cases[] = {
        {"very weak, YIN 30 cents away: YIN, confidence raised to 0.5", 0.25, 0, true, false, -30, 0.2, Yin, 0.5},
        {"very weak, a confident YIN keeps its confidence", 0.25, 0, true, false, 30, 0.7, Yin, 0.7},
        {"a semitone and 25 cents apart counts as 25", 0.25, 0, true, false, 125, 0.2, Yin, 0.5},
        {"exactly a semitone apart agrees", 0.25, 10, true, false, 110, 0.2, Spectral, 0.55},
        {"agreeing within 6 cents lifts to 0.55", 0.4, 0, true, false, 5, 0.9, Spectral, 0.55},
        {"6 cents is still agreement", 0.29, 0, true, false, 6, 0.9, Spectral, 0.55},
        {"between 6 and 20 cents nothing changes", 0.25, 0, true, false, 15, 0.9, Spectral, 0.25},
        {"20 cents is not enough for YIN", 0.25, 0, true, false, 20, 0.9, Spectral, 0.25},
        {"weak but not very weak: disagreement keeps the spectral", 0.35, 0, true, false, 40, 0.9, Spectral, 0.35},
        {"a failed YIN estimate changes nothing", 0.25, 0, false, false, 40, 0.9, Spectral, 0.25},
        {"a YIN estimate without reference changes nothing", 0.25, 0, false, true, 40, 0.9, Spectral, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cents are set as given, so that the boundaries (6 and 20) are met exactly.
        TuningEstimate spectral = estimateAt(440 * std::exp2(c.spectralCents / 1200), c.spectralConfidence);
        spectral.centsFrom440 = c.spectralCents;
        spectral.peakCount = Spectral;
        // The precondition of resolveYinRecheck: its rules are meant for estimates that were found
        // weak, so each row must qualify before it is resolved.
        ASSERT_TRUE(detail::wantsYinRecheck(spectral));
        TuningEstimate yin = estimateAt(440 * std::exp2(c.yinCents / 1200), c.yinConfidence);
        yin.centsFrom440 = c.yinCents;
        yin.ok = c.yinOk;
        yin.noReference = c.yinNoReference;
        yin.peakCount = Yin;
        const TuningEstimate kept = detail::resolveYinRecheck(spectral, yin);
        EXPECT_EQ(kept.peakCount, c.kept);
        EXPECT_DOUBLE_EQ(kept.confidence, c.confidence);
        // The kept reference is that of one estimate as it stands; the two are never averaged.
        EXPECT_DOUBLE_EQ(kept.refHz, c.kept == Yin ? yin.refHz : spectral.refHz);
    }

    // The limit itself is excluded: a re-check needs a confidence below 0.45.
    TuningEstimate e = estimateAt(440, 0.45);
    EXPECT_FALSE(detail::wantsYinRecheck(e)) << "a confidence of 0.45 is not weak";
    e.confidence = 0.1;
    e.ok = false;
    EXPECT_FALSE(detail::wantsYinRecheck(e)) << "a failed estimate has nothing to re-check";
    e.ok = true;
    e.noReference = true;
    EXPECT_FALSE(detail::wantsYinRecheck(e));
}

TEST(AbsoluteMerge, TheReadingConfirmsOrOverrulesTheEstimateByItsRules)
{
    struct Case {
        const char* name;
        TuningEstimate in;
        double reading;
        // Expected afterwards.
        bool ok;
        double refHz;
        double confidence;
        bool ambiguous;
        double altHz;
    };
    // 452 Hz lies 46.6 cents above 440, near the half semitone where the fold flips, so its mirror
    // about one semitone lower is nearly as plausible.
    TuningEstimate seam = estimateAt(452, 0.33);
    seam.ambiguous = true;
    seam.altHz = 426.66;
    // One semitone above 440. The reading of 440.2 Hz is 99.2 cents away, which folds to 0.8 and
    // counts as agreement on the offset, so the reading decides the semitone and the old reference
    // moves to altHz.
    TuningEstimate upper = estimateAt(466.16, 0.8);
    upper.ambiguous = true;
    upper.altHz = 440;
    // The reading of 420.3 Hz is only 1.2 cents away and is taken over, but it lies outside the
    // range in which a reading may settle the mirror question.
    TuningEstimate low = estimateAt(420, 0.5);
    low.ambiguous = true;
    low.altHz = 445;
    TuningEstimate noRef;
    noRef.noReference = true;
    // Marked ok and yet without a usable reference; the merge has to treat it like a failed
    // estimate, since no distance in cents can be computed from 0.
    TuningEstimate zeroRef = estimateAt(440, 0.5);
    zeroRef.refHz = 0;
    // The limit for agreement is 15 cents. The two values lie 0.1 cent to either side, so rounding
    // cannot decide the rows that use them.
    const double within = 440 * std::exp2(14.9 / 1200);
    const double beyond = 440 * std::exp2(15.1 / 1200);
    // An agreeing reading replaces the reference and lifts the confidence to at least 0.6. If they
    // disagree, as 445 does with 440 at 19.56 cents, an estimate of 0.6 keeps its reference, while
    // one of 0.5 gives way and is capped: 0.5 becomes 0.35, 0.2 stays 0.2. Either way the losing
    // value goes to altHz. Without a usable estimate, a reading within 426 ... 456 Hz is taken at
    // 0.4.
    const Case cases[] = {
        {"no reading leaves the estimate as it is", estimateAt(440, 0.5), 0, true, 440, 0.5, false, 0},
        {"an agreeing reading refines the reference, confidence 0.6", estimateAt(440, 0.5), 440.5, true, 440.5, 0.6,
         false, 0},
        {"an agreeing reading keeps a higher confidence", estimateAt(440, 0.9), 440.5, true, 440.5, 0.9, false, 0},
        {"14.9 cents still agree", estimateAt(440, 0.5), within, true, within, 0.6, false, 0},
        {"15.1 cents disagree", estimateAt(440, 0.5), beyond, true, beyond, 0.35, false, 440},
        {"near the seam the mirror flag is cleared, the mirror stays the other solution", seam, 452.3, true, 452.3,
         0.6, false, 426.66},
        {"a semitone away the estimate becomes the other solution", upper, 440.2, true, 440.2, 0.8, false, 466.16},
        {"a confident estimate keeps its reference, the reading is the other solution", estimateAt(440, 0.6), 445,
         true, 440, 0.6, false, 445},
        {"a weak estimate gives way, confidence at most 0.35", estimateAt(440, 0.5), 445, true, 445, 0.35, false, 440},
        {"a weaker one keeps its lower confidence", estimateAt(440, 0.2), 445, true, 445, 0.2, false, 440},
        {"outside 426 ... 456 Hz the mirror flag stays", low, 420.3, true, 420.3, 0.6, true, 445},
        {"a failed estimate takes a reading of 445 Hz", TuningEstimate{}, 445, true, 445, 0.4, false, 0},
        {"so does one without reference", noRef, 430, true, 430, 0.4, false, 0},
        {"and one whose reference is 0", zeroRef, 445, true, 445, 0.4, false, 0},
        {"a failed estimate ignores a reading outside 426 ... 456 Hz", TuningEstimate{}, 460, false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuningEstimate e = c.in;
        detail::mergeAbsoluteMode(e, c.reading);
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_DOUBLE_EQ(e.refHz, c.refHz);
        EXPECT_DOUBLE_EQ(e.confidence, c.confidence);
        EXPECT_EQ(e.ambiguous, c.ambiguous);
        EXPECT_DOUBLE_EQ(e.altHz, c.altHz);
        // The reading is recorded in each case, even where it is 0 or was ignored like the 460 Hz
        // one.
        EXPECT_DOUBLE_EQ(e.absoluteHz, c.reading);
        // A changed reference needs its cents recomputed, or the record would contradict itself.
        // Rows that keep their reference, or have none, are left out.
        if (e.refHz > 0 && e.refHz != c.in.refHz) {
            EXPECT_NEAR(e.centsFrom440, test::centsBetween(e.refHz, 440), 1e-9);
            EXPECT_NEAR(e.offsetCents, e.centsFrom440 - 100 * std::round(e.centsFrom440 / 100), 1e-9);
        }
    }

    // The rescue of a failed estimate also widens its spread to at least 10 cents.
    TuningEstimate failed;
    detail::mergeAbsoluteMode(failed, 445);
    EXPECT_NEAR(failed.centsFrom440, 19.56, 0.01);
    EXPECT_FALSE(failed.noReference);
    EXPECT_DOUBLE_EQ(failed.rmsCents, 10);
    EXPECT_DOUBLE_EQ(failed.spreadCents, 10);
    // Both values are already above the floor of 10 cents and must survive: the rescue widens a
    // spread but never narrows it.
    TuningEstimate wide;
    wide.noReference = true;
    wide.rmsCents = 12;
    wide.spreadCents = 14;
    detail::mergeAbsoluteMode(wide, 445);
    EXPECT_DOUBLE_EQ(wide.rmsCents, 12);
    EXPECT_DOUBLE_EQ(wide.spreadCents, 14);
}

class FileEstimationTest : public AudioFilesTest {};

TEST_F(FileEstimationTest, FilesInEveryFormatGiveTheirReferenceAndAgreeingAbsoluteReadings)
{
    struct Case {
        const char* name;
        Music music;
        double a4Hz;
        int rate;
        int channels;
        double toleranceCents;
    };
    const Case cases[] = {
        {"scale_432_44k_stereo.wav", Music::Scale, 432, 44100, 2, 1.5},
        // 48 kHz: the absolute readings count frames x 22050 beyond 32 bits.
        {"chords_440_48k_stereo.flac", Music::Chords, 440, 48000, 2, 1.5},
        {"scale_445_44k_stereo.mp3", Music::Scale, 445, 44100, 2, 1.5},
        {"chords_430_22k.wav", Music::Chords, 430, 22050, 1, 1.5},
        {"low_solo_438_44k.wav", Music::LowSolo, 438, 44100, 1, 2.5},
        {"scale_448_48k.mp3", Music::Scale, 448, 48000, 1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, test::music(c.music, c.a4Hz, c.rate, 8, c.channels));

        const TuningEstimate e = TuningOffsetEstimator::estimateFile(path, 90);
        ASSERT_TRUE(e.ok);
        EXPECT_FALSE(e.ambiguous);
        // Compared in cents so that the tolerance means the same at each pitch; 1.5 cents are
        // about 0.38 Hz at 440.
        EXPECT_NEAR(test::centsBetween(e.refHz, c.a4Hz), 0, c.toleranceCents) << e.refHz;
        // Follows from the merge: a reading that agrees lifts the confidence to at least 0.6.
        EXPECT_GE(e.confidence, 0.6);

        // The estimate's own absolute reading also covers the first 60 s, so the two can be
        // compared exactly below. Another length here could give a slightly different value.
        const double mode = TuningOffsetEstimator::absoluteModeHz(path, 60);
        EXPECT_NEAR(test::centsBetween(mode, c.a4Hz), 0, 2) << mode;
        EXPECT_DOUBLE_EQ(e.absoluteHz, mode) << "the estimate carries the reading it was merged with";

        // -1 is no possible result, so the checks below fail if the function leaves the variable
        // untouched.
        double confidence = -1;
        const double yin = TuningOffsetEstimator::absoluteYinHz(path, 60, &confidence);
        EXPECT_NEAR(test::centsBetween(yin, c.a4Hz), 0, 2) << yin;
        EXPECT_GT(confidence, 0.5);
        EXPECT_LE(confidence, 1);
    }
}

TEST_F(FileEstimationTest, WindowsSpreadOverALongSongReachPastASilentIntro)
{
    // 8 s of silence, then 12 s of music. A 6 s read from the start hears nothing; three
    // 2 s windows at 0, 9 and 18 s hear the music.
    const std::string path =
        write("intro.wav", concat(test::silence(8, 44100), test::scaleSignal(440, 44100, 12)));
    // Both later steps are off because the absolute reading takes up to 60 s from the start. It
    // would cover all of this 20 s song and could rescue an estimate whose windows heard only
    // silence.
    const ScopedSwitch noMerge("AUREL_ABS_MERGE", "0");
    const ScopedSwitch noRecheck("AUREL_EST_RECHECK", "0");
    struct Case {
        const char* name;
        const char* multiPoint;
        const char* points;
        int seconds;
        bool hearsMusic;
    };
    // The song is longer than 1.5 x 6 = 9 s, so the point count decides. Two windows of 3 s start
    // at 0 and 17 s, and the second hears the music; a single window ends at 6 s, inside the
    // silent 8 s. With 0 the read becomes 90 s, and a 20 s song is then too short to be split, so
    // its one window reaches the music.
    const Case cases[] = {
        {"three windows by default", nullptr, nullptr, 6, true},
        {"two windows", nullptr, "2", 6, true},
        {"one point reads only the intro", nullptr, "1", 6, false},
        {"a point count that is not a number is one window", nullptr, "abc", 6, false},
        {"multi-window reading switched off", "0", nullptr, 6, false},
        {"any other value keeps it on", "1", nullptr, 6, true},
        {"0 s means 90 s: the whole short song", nullptr, "1", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedSwitch multi("AUREL_EST_MULTIPOINT", c.multiPoint);
        const ScopedSwitch points("AUREL_EST_POINTS", c.points);
        const TuningEstimate e = TuningOffsetEstimator::estimateFile(path, c.seconds);
        EXPECT_EQ(e.ok, c.hearsMusic);
        // Silence can be analysed but yields no pitch, so the failure is reported as noReference
        // and not as the default record of an unreadable file.
        EXPECT_EQ(e.noReference, !c.hearsMusic);
        if (c.hearsMusic) {
            EXPECT_NEAR(test::centsBetween(e.refHz, 440), 0, 1.5) << e.refHz;
        }
    }
}

TEST_F(FileEstimationTest, ManyChannelsAtAHighRateGiveTheSameEstimateAsTheirInterleavedAudio)
{
    // Six different channels at 96 kHz: the file estimation keeps one mixed channel, and
    // its estimate must equal the estimator's on the full interleaved audio.
    constexpr int kRate = 96000, kChannels = 6;
    // The parts differ in kind, silence and noise included, so that a channel dropped from the mix
    // or weighted wrongly would show in the estimate.
    const Pcm parts[kChannels] = {
        test::scaleSignal(440, kRate, 3),           test::chordSignal(440, kRate, 3),
        test::silence(3, kRate),                    test::lowSoloTone(440, kRate, 3),
        test::whiteNoise(0.01, 3, kRate, 1, 4),     test::vibratoMelody(440, kRate, 3),
    };
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = kChannels;
    // Builds one frame after the other, with one sample from each part in channel order. Each part
    // must be mono and at least as long as the first, since the index is not checked.
    for (long long i = 0; i < parts[0].frames(); ++i) {
        for (const Pcm& p : parts)
            pcm.samples.push_back(p.samples[size_t(i)]);
    }
    const std::string path = write("six_channels_96k.wav", pcm);

    Pcm decoded;
    // The reference side starts from the decoded file and not from pcm, so whatever writing and
    // decoding do to the samples affects both estimates alike.
    ASSERT_TRUE(test::decodeAll(path, decoded));
    ASSERT_EQ(decoded.channels, kChannels);
    const bool spectral = false;
    const TuningEstimate full = TuningOffsetEstimator::estimatePcm(decoded.samples.data(), int(decoded.frames()),
                                                                   decoded.channels, decoded.rate, &spectral);

    // The re-check and the merge may replace reference and confidence, so they are switched off
    // and the bare estimates are compared.
    const ScopedSwitch noMerge("AUREL_ABS_MERGE", "0");
    const ScopedSwitch noRecheck("AUREL_EST_RECHECK", "0");
    const TuningEstimate fromFile = TuningOffsetEstimator::estimateFile(path, 90);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(fromFile.ok, full.ok);
    EXPECT_EQ(fromFile.refHz, full.refHz);
    EXPECT_EQ(fromFile.offsetCents, full.offsetCents);
    EXPECT_EQ(fromFile.confidence, full.confidence);
    EXPECT_EQ(fromFile.peakCount, full.peakCount);
    EXPECT_EQ(fromFile.frameCount, full.frameCount);
    EXPECT_NEAR(test::centsBetween(fromFile.refHz, 440), 0, 1.5);
}

TEST_F(FileEstimationTest, AWeakSeamEstimateIsConfirmedByYinAndShiftedByTheMerge)
{
    // A 452 Hz song lies 46.6 cents above 440: the spectral estimate is ambiguous with its
    // mirror 426.7 Hz and weak (confidence below 0.45), so YIN re-checks it.
    const std::string path = write("seam_452.wav", test::scaleSignal(452, 44100, 6));
    {
        // The same file is estimated three times with one more step each: the bare spectral
        // result, then with the YIN re-check, then with the absolute merge as well.
        const ScopedSwitch noMerge("AUREL_ABS_MERGE", "0");
        const ScopedSwitch noRecheck("AUREL_EST_RECHECK", "0");
        const TuningEstimate e = TuningOffsetEstimator::estimateFile(path, 90);
        ASSERT_TRUE(e.ok);
        EXPECT_TRUE(e.ambiguous);
        EXPECT_LT(e.confidence, 0.45);
        // The factor is 2^(-1/12), so the other solution lies exactly one semitone below the
        // reference.
        EXPECT_NEAR(e.altHz, e.refHz * 0.9438743126816935, 1e-9);
    }
    {
        const ScopedSwitch noMerge("AUREL_ABS_MERGE", "0");
        const TuningEstimate e = TuningOffsetEstimator::estimateFile(path, 90);
        ASSERT_TRUE(e.ok);
        EXPECT_TRUE(e.ambiguous);
        EXPECT_DOUBLE_EQ(e.confidence, 0.55) << "YIN agrees within 6 cents";
        // With the merge off no absolute reading is recorded.
        EXPECT_DOUBLE_EQ(e.absoluteHz, 0);
    }
    // With the defaults the absolute reading agrees, takes over and clears the mirror
    // flag: the song is shifted from 452 Hz rather than refused.
    const TuningEstimate e = TuningOffsetEstimator::estimateFile(path, 90);
    ASSERT_TRUE(e.ok);
    EXPECT_FALSE(e.ambiguous);
    // The re-check alone would stop at 0.55; the agreeing absolute reading lifts that to at least
    // 0.6.
    EXPECT_GE(e.confidence, 0.6);
    EXPECT_NEAR(test::centsBetween(e.refHz, 452), 0, 1.5);
    EXPECT_DOUBLE_EQ(e.refHz, e.absoluteHz);
    EXPECT_NEAR(test::centsBetween(e.altHz, 452), -100, 1.5) << "the mirror stays as the other solution";
}

TEST_F(FileEstimationTest, AnAbsoluteReadingAtTheSemitoneSeamStaysAtTheSeam)
{
    // 49.6 cents above and below 440 are about 452.8 and 427.6 Hz, just short of the half semitone
    // where one more step flips to the other side.
    for (const double cents : {49.6, -49.6}) {
        SCOPED_TRACE(cents);
        const double a4 = 440 * std::exp2(cents / 1200);
        const std::string path = write("seam.wav", test::scaleSignal(a4, 44100, 4));
        const double mode = TuningOffsetEstimator::absoluteModeHz(path, 60);
        ASSERT_GT(mode, 0);
        // Folded, because a reading a whole semitone away, on the other side of the seam, is
        // equally right here.
        EXPECT_LT(foldedGap(mode, a4), 2) << mode;
        // The limits are about 46 cents from 440 on either side. A reading averaged across the
        // seam would land between them, since values near +50 and -50 cents cancel out.
        EXPECT_TRUE(mode < 428.5 || mode > 451.9) << mode << " is pulled towards 440 Hz";
    }
}

TEST_F(FileEstimationTest, SongsMeasuredOneAfterTheOtherInOneRoomGetTheEstimatesOfTheirOwn)
{
    // The precise measurement's worker decodes every song into the same buffers. A
    // song read there must not see anything of the one before it: a long one before a
    // short one, another rate or channel count, a file that cannot be read, a song read
    // in one piece, one whose windows follow seeks, and one read again after its first
    // window; also after the room gave its memory back.
    const std::vector<std::string> songs = {
        write("long_448_stereo.mp3", test::chordSignal(448, 44100, 20, 2)),
        write("short_436_mono.wav", test::scaleSignal(436, 44100, 5, 1)),
        write("long_441_48k_mono.flac", test::chordSignal(441, 48000, 20, 1)),
        pathOf("missing.flac"),
        write("long_430_stereo.ogg", test::chordSignal(430, 44100, 18, 2)),
        write("long_444_stereo.wav", test::scaleSignal(444, 44100, 16, 2)),
        write("short_440_stereo.m4a", test::chordSignal(440, 44100, 6, 2)),
    };
    // One room serves all songs of both passes, so each one finds the buffers as its predecessor
    // left them. With a 6 s read, the songs of 16 to 20 s are split into windows and those of 5
    // and 6 s are not.
    EstimationRoom room;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& path : songs) {
            SCOPED_TRACE(path + (pass ? " after the release" : ""));
            // The reference comes from the overload without a room. It is measured anew for each
            // song and pass, so it cannot depend on what the shared buffers hold.
            const TuningEstimate alone = TuningOffsetEstimator::estimateFile(path, 6);
            test::expectSameEstimate(TuningOffsetEstimator::estimateFile(path, 6, room), alone);
        }
        // The second pass runs on a room that has been released, which shows that release leaves
        // it usable and not just empty.
        room.release();
    }
}

// An MP3's windows are read after one read of its start, which serves the first window
// and the absolute reading. The estimate must be the one that reading the first window on
// its own, then the other windows after their seeks, and the start again on the song
// opened anew gives (what the estimate always was), bit for bit.
TEST_F(FileEstimationTest, AnMp3ReadOnceFromItsStartGetsTheEstimateOfSeparateReads)
{
    constexpr int kSeconds = 6;
    constexpr double kAbsoluteSeconds = 60; // what the absolute reading reads of the start
    for (const int rate : {44100, 32000}) {
        SCOPED_TRACE(rate);
        const std::string path =
            write("windows_" + std::to_string(rate) + ".mp3", test::chordSignal(443, rate, 20, 2));

        detail::SongReading song;
        ASSERT_TRUE(song.open(path));
        // Asserted up front because the test is about files of this kind; a song that seeks
        // differently would pass or fail without telling anything about the single read.
        ASSERT_TRUE(song.seeksAfterLastFrameOnly());
        const auto windows = detail::estimationWindows(song.durationSeconds(), kSeconds, true, 3);
        ASSERT_EQ(windows.size(), 3u);
        // The total over all windows: 6 x 44100 = 264600 frames, of which each of the three 2 s
        // windows fills 88200.
        const long long capacity = (long long)kSeconds * song.rate();
        song.readStart(windows[0].lengthSeconds, false);
        // Copies the first window out of the song's buffer, limited by the total, the window's
        // length and the frames actually decoded. Without the last limit a short decode would make
        // the copy run past the end of the buffer.
        std::vector<float> mono(song.startMono().begin(),
                                song.startMono().begin()
                                    + std::min({capacity, (long long)(windows[0].lengthSeconds * song.rate()),
                                                song.startFrames(windows[0].lengthSeconds)}));
        const long long firstRead = (long long)mono.size();
        for (size_t i = 1; i < windows.size(); ++i) {
            // A window gets its own length or what is left of the total, whichever is less, so
            // rounding or a long first window cannot push mono beyond the capacity.
            const long long quota = std::min(capacity - (long long)mono.size(),
                                             (long long)(windows[i].lengthSeconds * song.rate()));
            song.appendMonoWindow(windows[i].startSeconds, windows[i].lengthSeconds, quota, mono);
        }
        // The seeks have moved the decoder, and the start must be read as from a fresh file to
        // match a separate absolute reading.
        ASSERT_TRUE(song.reopen());
        // Refills the song's start buffer. The first window is not lost, because mono holds its
        // own copy.
        song.readStart(kAbsoluteSeconds, false);
        // The song lasts about 20 s, so the frames available decide here and not the 60 s asked
        // for.
        const long long absolute =
            std::min((long long)kAbsoluteSeconds * song.rate(), song.startFrames(kAbsoluteSeconds));
        // Both buffers begin with the same audio, since the first window starts at 0. The fifth
        // argument tells how many frames they share and must not exceed the length of the absolute
        // part, hence the min.
        const TuningEstimate separate =
            detail::estimateMonoAudio(mono.data(), (long long)mono.size(), song.startMono().data(), absolute,
                                      std::min(firstRead, absolute), song.rate());
        ASSERT_TRUE(separate.ok);
        test::expectSameEstimate(TuningOffsetEstimator::estimateFile(path, kSeconds), separate);
    }
}

TEST_F(FileEstimationTest, UnreadableSilentNoisyOrShortAudioGivesNoReading)
{
    struct Case {
        const char* name;
        std::string path;
        bool noReference;  // else the default record: no estimate could be made
        bool modeReading;
    };
    // The rows fail in two ways. Files that give no audio or less than one frame leave the default
    // record, while silence and noise are analysed and end with noReference. modeReading is false
    // in each row; the brief song further down is the one that the mode reads and YIN does not.
    const Case cases[] = {
        {"a missing file", pathOf("missing.wav"), false, false},
        {"an undecodable file", writeBytes("garbage.mp3", QByteArray(40000, '\x5a')), false, false},
        {"an empty file", writeBytes("empty.flac", QByteArray()), false, false},
        {"digital silence", write("silence.wav", test::silence(3, 44100)), true, false},
        {"white noise", write("noise.wav", test::whiteNoise(0.1, 3, 44100)), true, false},
        {"pink noise", [&] {
             // Built inside a lambda because addPinkNoise changes its buffer in place and the row
             // needs a finished path.
             Pcm p = test::whiteNoise(0.001, 3, 48000, 2, 3);
             test::addPinkNoise(p, -40, 3);
             return write("pink.flac", p);
         }(), true, false},
        {"0.15 s: shorter than one frame", write("short.wav", test::scaleSignal(440, 44100, 0.15)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuningEstimate e = TuningOffsetEstimator::estimateFile(c.path, 90);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.noReference, c.noReference);
        EXPECT_EQ(e.refHz, 0);
        EXPECT_EQ(TuningOffsetEstimator::absoluteModeHz(c.path, 60) > 0, c.modeReading);
        // Starts at a value that no reading gives, so the check for 0 proves that the function
        // resets it even when the file is missing.
        double confidence = 7;
        EXPECT_EQ(TuningOffsetEstimator::absoluteYinHz(c.path, 60, &confidence), 0);
        EXPECT_EQ(confidence, 0);
    }

    // 0.6 s at 22.05 kHz holds 22 YIN frames, fewer than the 30 a reading needs, while
    // the spectral mode already reads it.
    const std::string brief = write("brief.wav", test::scaleSignal(440, 22050, 0.6));
    double confidence = 7;
    EXPECT_EQ(TuningOffsetEstimator::absoluteYinHz(brief, 60, &confidence), 0);
    EXPECT_EQ(confidence, 0);
    EXPECT_EQ(TuningOffsetEstimator::absoluteYinHz(brief, 60), 0) << "the confidence is optional";
    // A length of 0 does not mean reading nothing: the mode still returns a pitch for the whole
    // 0.6 s that YIN finds too short.
    EXPECT_GT(TuningOffsetEstimator::absoluteModeHz(brief, 0), 0);
}

} // namespace
} // namespace aurel
