/*
 * Checks that the tuning difference between a song and its written copy can be measured back in
 * cents from the two audio files. The fixture tests write signals to a temporary folder, retune or
 * convert some of them, and pass both paths to TuningShift::measure with a start, a length and an
 * expected shift. The result carries the cents found, the correlation, and how many windows were
 * measured and agreed. The grid tests need no files: they move a noise pattern by whole steps and
 * hand it to shiftBetweenGrids, so the answer is known beforehand.
 */
#include "core/analysis/TuningShift.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace aurel {
namespace {

using test::Pcm;

// The audio shifted by `ratio` with the player's own pitch engine, as a save writes it.
Pcm shifted(const Pcm& in, double ratio)
{
    Pcm out;
    // ASSERT_TRUE needs a void function, so a failed shift is only recorded here and the test goes
    // on with whatever out holds.
    EXPECT_TRUE(test::pitchShifted(in, ratio, out));
    return out;
}

// The ratio must be above 0. For example 432/440 gives 1200 * log2(0.98182) = -31.77 cents, and a
// ratio of 1 gives 0.
double centsOf(double ratio)
{
    return 1200 * std::log2(ratio);
}

class TuningShiftTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string write(const std::string& name, const Pcm& pcm)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        EXPECT_TRUE(test::writeWav(path, pcm));
        return path;
    }
    // Made anew for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(TuningShiftTest, CopiesRetunedByThePitchEngineReadBackTheirSetShift)
{
    // Twelve seconds: shorter than the usual 25 s start, so the window is read from 0 s.
    const Pcm source = test::chordSignal(440, 44100, 12, 2);
    const std::string sourcePath = write("source.wav", source);
    struct Case {
        const char* name;
        double ratio;
    };
    // The ratios come to about -31.8, -51.3, +8.0, +20 and -50 cents, so shifts in both directions
    // have to come back within 1 cent.
    const Case cases[] = {
        {"440 Hz song re-tuned to 432", 432.0 / 440},
        {"445 Hz song re-tuned to 432", 432.0 / 445},
        {"430 Hz song re-tuned to 432", 432.0 / 430},
        {"raised by 20 cents", std::exp2(20.0 / 1200)},
        {"lowered by 50 cents", std::exp2(-50.0 / 1200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double set = centsOf(c.ratio);
        // The cases reuse one file name, so a measurement remembered by path would return an
        // earlier case's shift and fail.
        const std::string written = write("written.wav", shifted(source, c.ratio));
        const ShiftMeasure m = TuningShift::measure(sourcePath, written, 25, 40, set);
        ASSERT_TRUE(m.ok);
        EXPECT_NEAR(m.cents, set, 1.0);
        EXPECT_GE(m.correlation, 0.85);
        EXPECT_EQ(m.windows, 1) << "the first window confirms the set shift";
        EXPECT_EQ(m.agreeing, 1);
        EXPECT_EQ(m.spreadCents, 0);
    }
}

TEST_F(TuningShiftTest, UnshiftedCopiesInOtherFormatsReadAsNoShift)
{
    const Pcm source = test::scaleSignal(432, 44100, 10, 2);
    const std::string sourcePath = write("source.wav", source);
    const std::string mp3 = dir_.path().toStdString() + "/copy.mp3";
    // A comparison that mixed up the two sample rates would be off by 1200 * log2(48000 / 44100),
    // about 147 cents, far outside the 0.5 allowed below.
    ASSERT_TRUE(test::ffmpegConvert(sourcePath, mp3, {"-ar", "48000", "-b:a", "192k"}));
    const std::string flac = dir_.path().toStdString() + "/copy.flac";
    ASSERT_TRUE(test::ffmpegConvert(sourcePath, flac));
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"the same file", sourcePath},
        {"through the pitch engine at ratio 1", write("engine.wav", shifted(source, 1.0))},
        {"MP3 at another rate", mp3},
        {"FLAC", flac},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShiftMeasure m = TuningShift::measure(sourcePath, c.path, 25, 40, 0);
        ASSERT_TRUE(m.ok);
        EXPECT_NEAR(m.cents, 0, 0.5);
        EXPECT_GE(m.correlation, 0.85);
    }
}

TEST_F(TuningShiftTest, AWrongExpectationMeasuresMoreWindowsAndStillFindsTheRealShift)
{
    // 20 s read in 4 s windows from 0 s: the first window misses the expectation, so the
    // middle (7.2 s) and the end (8 s) are measured too; all three agree.
    const Pcm source = test::chordSignal(440, 44100, 20, 1);
    const std::string sourcePath = write("source.wav", source);
    const double set = centsOf(432.0 / 440);
    const std::string written = write("written.wav", shifted(source, 432.0 / 440));
    // The expected shift passed in is 0 while the copy really sits at -31.77 cents, so the answer
    // has to come from the audio and not from the expectation.
    const ShiftMeasure m = TuningShift::measure(sourcePath, written, 0, 4, 0);
    ASSERT_TRUE(m.ok);
    EXPECT_NEAR(m.cents, set, 1.0);
    EXPECT_EQ(m.windows, 3);
    EXPECT_EQ(m.agreeing, 3);
    EXPECT_LT(m.spreadCents, 1.0);
    EXPECT_GE(m.correlation, 0.85);
}

TEST_F(TuningShiftTest, AnUnrelatedFileMatchesTooPoorlyToConfirmAnyShift)
{
    // A recording without the song's partials (here noise): whatever lag wins, the spectra
    // do not match, so a save could never take it as a verified copy. (Other music in
    // equal temperament is not unrelated in this sense: its partials lie on the same
    // lattice, shifted by the tuning difference.)
    const std::string sourcePath = write("source.wav", test::chordSignal(440, 44100, 10, 1));
    const std::string otherPath = write("other.wav", test::whiteNoise(0.1, 10, 44100, 1));
    const ShiftMeasure m = TuningShift::measure(sourcePath, otherPath, 25, 40, -31.77);
    EXPECT_LT(m.correlation, 0.35);
    EXPECT_FALSE(m.ok && m.correlation >= 0.35 && std::abs(m.cents + 31.77) <= 5);
}

TEST_F(TuningShiftTest, MissingSilentOrTooShortFilesMeasureNothing)
{
    const Pcm music = test::chordSignal(440, 44100, 10, 1);
    const std::string sourcePath = write("source.wav", music);
    struct Case {
        const char* name;
        std::string written;
    };
    // At 44.1 kHz the 0.8 s file holds 35280 samples and the 2.5 s file 110250, both fewer than
    // the 131072 of one analysis frame.
    const Case cases[] = {
        {"missing file", dir_.path().toStdString() + "/missing.wav"},
        {"digital silence", write("silence.wav", test::silence(10, 44100))},
        {"shorter than one second", write("short.wav", test::chordSignal(440, 44100, 0.8, 1))},
        {"shorter than one analysis frame", write("frame.wav", test::chordSignal(440, 44100, 2.5, 1))},
        {"not audio", [this] {
             // The stream is a temporary that closes at the end of its statement, so the text is
             // written out before the path is returned.
             const std::string p = dir_.path().toStdString() + "/text.mp3";
             std::ofstream(p) << "not a song\n";
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unusable file stands once as the copy and once as the source. Either way the whole
        // result must be zero, with nothing left over from the good side.
        for (const bool writtenSide : {true, false}) {
            const ShiftMeasure m = writtenSide ? TuningShift::measure(sourcePath, c.written, 25, 40, 0)
                                               : TuningShift::measure(c.written, sourcePath, 25, 40, 0);
            EXPECT_FALSE(m.ok);
            EXPECT_EQ(m.cents, 0);
            EXPECT_EQ(m.correlation, 0);
            EXPECT_EQ(m.windows, 0);
            EXPECT_EQ(m.agreeing, 0);
        }
    }
}

TEST_F(TuningShiftTest, SpectrumCoversTheAnalysisBandOfTheRequestedRange)
{
    // At 22.05 kHz one analysis frame lasts 5.9 s.
    const std::string path = write("song.wav", test::chordSignal(440, 22050, 12, 2));
    std::vector<double> f, p;
    ASSERT_TRUE(detail::welchSp(path, 25, 40, f, p)) << "a file ending before the start is read from 0 s";
    ASSERT_EQ(f.size(), p.size());
    EXPECT_GE(f.front(), 64.0);
    EXPECT_LE(f.back(), 2600.0);
    // Neighbouring bins lie the sample rate over the frame length apart, here 0.168 Hz, which ties
    // the frame to 131072 samples.
    EXPECT_NEAR(f[1] - f[0], 22050.0 / 131072, 1e-9);
    EXPECT_TRUE(detail::welchSp(path, 5, 40, f, p)) << "the 7 s from 5 s hold one frame";
    EXPECT_FALSE(detail::welchSp(path, 7, 40, f, p)) << "the 5 s from 7 s hold less than one frame";
    // The calls share f, which the successful read before had filled, so this shows that a failed
    // read clears old results.
    EXPECT_TRUE(f.empty());
}

// A reproducible pattern normalised like a grid: mean 0, RMS 1.
std::vector<double> noiseGrid(size_t n, uint32_t seed)
{
    std::vector<double> g(n);
    double mean = 0;
    for (double& v : g) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence everywhere. The
        // top 24 bits are then scaled to the range from -0.5 up to, but not including, 0.5.
        seed = seed * 1664525u + 1013904223u;
        v = double(seed >> 8) / double(1u << 24) - 0.5;
        mean += v;
    }
    mean /= double(n);
    double sq = 0;
    for (double& v : g) {
        v -= mean;
        sq += v * v;
    }
    // n has to be at least 2: a single value minus its own mean is 0 and leaves an RMS of 0 to
    // divide by.
    for (double& v : g)
        v /= std::sqrt(sq / double(n));
    return g;
}

// written[k] = sum of source[k - s] * weight over the given (steps s, weight) echoes.
std::vector<double> echoed(const std::vector<double>& source, const std::vector<std::pair<int, double>>& echoes)
{
    const int n = int(source.size());
    std::vector<double> w(source.size(), 0.0);
    // A positive s moves the pattern to higher indices: with s = 5, w[5] takes source[0] and w[0]
    // to w[4] get nothing from that echo. Values pushed past either end are dropped.
    for (int k = 0; k < n; ++k)
        for (const auto& [s, weight] : echoes)
            if (k - s >= 0 && k - s < n)
                w[size_t(k)] += weight * source[size_t(k - s)];
    return w;
}

TEST(TuningShiftGrids, ASecondEquallyGoodMatchTwentyCentsAwayHalvesTheConfidence)
{
    const std::vector<double> source = noiseGrid(2787, 7);
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> echoes;
        double cents;      // of the stronger match
        // A comparison with NAN is false, so a case without a twin can pass only through cents.
        double twinCents;  // of an equally strong second match, NAN when there is none
        bool halved;
    };
    // One step is 2 cents, so 5 steps read as 10 cents and -15 as -30. An equal rival 10 steps
    // away counts as a second match, one 9 steps away does not, and a rival of weight 0.6 is too
    // weak to halve the result.
    const Case cases[] = {
        {"written 10 cents higher", {{5, 1.0}}, 10, NAN, false},
        {"written 30 cents lower", {{-15, 1.0}}, -30, NAN, false},
        {"two equal matches 30 cents apart", {{0, 1.0}, {15, 1.0}}, 0, 30, true},
        {"two equal matches exactly 20 cents apart", {{0, 1.0}, {10, 1.0}}, 0, 20, true},
        {"a second match only 18 cents away is the same peak", {{0, 1.0}, {9, 1.0}}, 0, 18, false},
        {"a clearly weaker second match", {{0, 1.0}, {15, 0.6}}, 0, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::WindowShift w = detail::shiftBetweenGrids(source, echoed(source, c.echoes));
        ASSERT_TRUE(w.ok);
        // Of two equal matches either may win; the one found is reported.
        EXPECT_TRUE(std::abs(w.cents - c.cents) < 0.5 || std::abs(w.cents - c.twinCents) < 0.5) << w.cents;
        // The echoed grid is not normalised again, so the weight itself is expected: two echoes of
        // weight 1.0 give 1.0 before halving and 0.5 after. The first echo listed must therefore
        // be the strongest.
        const double full = c.echoes[0].second; // the correlation of the winning match
        // The slack leaves room for chance: unrelated noise of 2787 values correlates at around 1
        // / sqrt(2787) = 0.019.
        EXPECT_NEAR(w.correlation, c.halved ? full / 2 : full, 0.06);
    }
}

TEST(TuningShiftGrids, GridsOfUnequalOrTooSmallSizeAreNotCompared)
{
    const std::vector<double> a = noiseGrid(2787, 1);
    EXPECT_FALSE(detail::shiftBetweenGrids(a, noiseGrid(2786, 1)).ok);
    // 199 values are refused even though both grids are identical, while 200 are enough.
    EXPECT_FALSE(detail::shiftBetweenGrids(noiseGrid(199, 1), noiseGrid(199, 1)).ok);
    EXPECT_TRUE(detail::shiftBetweenGrids(noiseGrid(200, 1), noiseGrid(200, 1)).ok);
    EXPECT_TRUE(detail::toLogGrid({}, {}).empty());
    EXPECT_TRUE(detail::toLogGrid({100, 200}, {1}).empty());
    EXPECT_TRUE(detail::toLogGrid({100, 200, 300}, {-12, -12, -12}).empty()) << "a flat spectrum has nothing to match";
}

} // namespace
} // namespace aurel
