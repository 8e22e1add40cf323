/*
 * Renders audio of known tuning, estimates its A4 reference from the raw samples and compares the
 * two. Most tests follow one path: a signal is built as a Pcm, passed to estimatePcm with a fixed
 * kernel, and the offset is checked against the true reference folded into one semitone. Three
 * outcomes are kept apart: a reading (ok), audio that was analysed but held no tones
 * (noReference), and input that could not be analysed (neither flag). yinF0One is also tested
 * directly on single frames.
 */
#include "core/analysis/TuningOffsetEstimator.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace aurel {
namespace {

using test::Pcm;

// Every call names its kernel: only the test of AUREL_EST_KERNEL leaves the choice to the
// developer switch.
TuningEstimate estimate(const Pcm& pcm, bool yin = false)
{
    // The kernel choice travels by address: true selects YIN, false the spectral kernel, and
    // leaving the argument out hands the choice to the environment.
    return TuningOffsetEstimator::estimatePcm(pcm.samples.data(), int(pcm.frames()), pcm.channels, pcm.rate, &yin);
}

// The folded offset of a reference from the 440 Hz grid, [-50, 50).
double foldedCents(double a4Hz)
{
    // 427 Hz lies 51.9 cents below 440: floor((-51.9 + 50) / 100) is -1, so 100 is added and 48.1
    // comes out. For 432 Hz the floor is 0 and -31.8 stays as it is.
    const double c = test::centsBetween(a4Hz, 440);
    return c - 100 * std::floor((c + 50) / 100);
}

enum class Material { Scale, Chords, LowSolo, Vibrato };

Pcm material(Material m, double a4Hz, int rate, int channels, double seconds, double snrDb)
{
    Pcm pcm;
    switch (m) {
    case Material::Scale: pcm = test::scaleSignal(a4Hz, rate, seconds, channels); break;
    case Material::Chords: pcm = test::chordSignal(a4Hz, rate, seconds, channels); break;
    case Material::LowSolo: pcm = test::lowSoloTone(a4Hz, rate, seconds, channels); break;
    case Material::Vibrato: pcm = test::vibratoMelody(a4Hz, rate, seconds, 15, channels); break;
    }
    // An snrDb of 0 means no noise at all, not noise as loud as the signal.
    if (snrDb > 0)
        test::addPinkNoise(pcm, snrDb, 5);
    return pcm;
}

TEST(TuningOffsetEstimator, MusicAtAnyCommonReferenceReadsWithinAFewCents)
{
    struct Case {
        const char* name;
        Material material;
        double a4Hz;
        int rate;
        int channels;
        double snrDb;
        // Twice as wide for the low solo tone and the vibrato as for scales and chords.
        double toleranceCents;
    };
    // All references lie between 430 and 448 Hz, which is -39.8 to +31.2 cents from 440. Folding
    // leaves such offsets unchanged, so refHz can be compared with a4Hz directly and no row may be
    // flagged ambiguous.
    const Case cases[] = {
        {"scale at 440, 44.1 kHz stereo", Material::Scale, 440, 44100, 2, 0, 1.5},
        {"scale at 432, 48 kHz", Material::Scale, 432, 48000, 1, 0, 1.5},
        {"scale at 430, 22.05 kHz", Material::Scale, 430, 22050, 1, 0, 1.5},
        {"chords at 432, 22.05 kHz", Material::Chords, 432, 22050, 1, 0, 1.5},
        {"chords at 445, 44.1 kHz stereo", Material::Chords, 445, 44100, 2, 0, 1.5},
        {"low solo tone at 438, 44.1 kHz", Material::LowSolo, 438, 44100, 1, 0, 3},
        {"low solo tone at 432, 48 kHz", Material::LowSolo, 432, 48000, 1, 0, 3},
        {"vibrato +-15 cents at 432, 48 kHz", Material::Vibrato, 432, 48000, 1, 0, 3},
        {"vibrato +-15 cents at 442, 22.05 kHz", Material::Vibrato, 442, 22050, 1, 0, 3},
        {"scale at 440 in pink noise at 10 dB", Material::Scale, 440, 44100, 1, 10, 1.5},
        {"chords at 448 in pink noise at 20 dB", Material::Chords, 448, 22050, 1, 20, 1.5},
        {"chords at 435 in pink noise at 10 dB", Material::Chords, 435, 48000, 2, 10, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuningEstimate e = estimate(material(c.material, c.a4Hz, c.rate, c.channels, 10, c.snrDb));
        ASSERT_TRUE(e.ok);
        EXPECT_FALSE(e.noReference);
        EXPECT_FALSE(e.ambiguous);
        EXPECT_NEAR(e.offsetCents, foldedCents(c.a4Hz), c.toleranceCents);
        EXPECT_NEAR(test::centsBetween(e.refHz, c.a4Hz), 0, c.toleranceCents) << e.refHz;
        // refHz and centsFrom440 must describe the same reading: -31.77 cents gives 440 *
        // 2^(-31.77 / 1200) = 432 Hz.
        EXPECT_NEAR(e.refHz, 440 * std::exp2(e.centsFrom440 / 1200), 1e-9);
        EXPECT_GT(e.confidence, 0.6);
        EXPECT_GT(e.frameCount, 10);
        // The spectral kernel takes several partials from a frame, so peaks must outnumber frames.
        EXPECT_GT(e.peakCount, e.frameCount);
    }
}

// The folded offset cannot tell a reference from its twin one semitone away; near the
// edge of the semitone, and outside 426 ... 456 Hz, the estimate must say so.
TEST(TuningOffsetEstimator, ReferencesAtTheSemitoneSeamAreFlaggedWithTheirMirror)
{
    struct Case {
        const char* name;
        double a4Hz;
        bool expectAmbiguous;
    };
    // The twins one semitone away are 452.4 Hz for 427, 426.6 Hz for 452 and 446.0 Hz for 421. A
    // row added here needs its twin worked out the same way before its flag is chosen.
    const Case cases[] = {
        {"427 Hz sits 48 cents above the 440 grid's lower neighbour", 427, true},
        {"452 Hz sits 47 cents above 440", 452, true},
        {"421 Hz reads below 426 Hz", 421, true},
        {"445 Hz is unambiguous", 445, false},
        {"435 Hz is unambiguous", 435, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuningEstimate e = estimate(test::scaleSignal(c.a4Hz, 44100, 10, 1));
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.ambiguous, c.expectAmbiguous);
        if (!c.expectAmbiguous) {
            // An altHz of 0 means that there is no second solution.
            EXPECT_EQ(e.altHz, 0);
            EXPECT_NEAR(test::centsBetween(e.refHz, c.a4Hz), 0, 1.5);
            continue;
        }
        EXPECT_LE(e.peakRatio, 0.5);
        // One of the two solutions is the truth, and they are one semitone apart.
        EXPECT_NEAR(std::abs(test::centsBetween(e.altHz, e.refHz)), 100, 1e-6);
        // The test does not demand that refHz is the right one of the pair; it is enough that one
        // of them lies within 1.5 cents of the truth.
        const double errRef = std::abs(test::centsBetween(e.refHz, c.a4Hz));
        const double errAlt = std::abs(test::centsBetween(e.altHz, c.a4Hz));
        EXPECT_LT(std::min(errRef, errAlt), 1.5) << e.refHz << " / " << e.altHz;
        // The mirror lies on the far side of the usual range: above a reading under 426 Hz, below
        // one at 440 or higher. Ambiguous readings between the two bounds are left unchecked for
        // direction.
        if (e.refHz < 426) {
            EXPECT_GT(e.altHz, e.refHz);
        } else if (e.refHz >= 440) {
            EXPECT_LT(e.altHz, e.refHz);
        }
    }
}

TEST(TuningOffsetEstimator, AudioWithoutTonesHasNoReference)
{
    struct Case {
        const char* name;
        Pcm pcm;
        bool noiseFrames; // frames judged as noise (else none judged at all)
    };
    const Case cases[] = {
        {"digital silence", test::silence(10, 44100), false},
        {"a signal below the level gate", test::scaleSignal(440, 44100, 10, 1), false},
        {"white noise", test::whiteNoise(0.1, 10, 44100), true},
        {"a single click", test::singleClick(10, 5.0, 44100), true},
    };
    // Taken by value because the table is const and one case has its samples scaled below.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // The case is picked by its name, so the text must stay equal to the one in the table.
        // Otherwise the scale keeps its full level and yields a reading.
        if (std::string(c.name) == "a signal below the level gate") {
            for (float& v : c.pcm.samples)
                v *= 0.008f; // RMS below 0.006 everywhere
        }
        const TuningEstimate e = estimate(c.pcm);
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(e.noReference);
        EXPECT_EQ(e.peakCount, 0);
        EXPECT_EQ(e.frameCount, 0);
        EXPECT_EQ(e.refHz, 0);
        EXPECT_EQ(e.confidence, 0);
        // The other fields are the same for silence and noise; only this one tells them apart. It
        // is 1 when every judged frame was noise and 0 when no frame got past the level gate.
        EXPECT_EQ(e.noiseFraction, c.noiseFrames ? 1.0 : 0.0);
    }
}

// A steady tone of `hz` with `harmonics` partials (amplitude 1/h), `seconds` long, at A4 = 440.
Pcm harmonicTone(double hz, int harmonics, double seconds, int rate)
{
    // With no decay and ramps of only 10 ms the level stays steady, so even a single frame sees a
    // constant tone.
    test::Voice voice;
    voice.harmonics = harmonics;
    voice.attackSeconds = 0.01;
    voice.decayPerSecond = 0;
    voice.releaseSeconds = 0.01;
    // The pitch is given as a fractional MIDI note: 220 Hz is -1200 cents from 440, so -1200 / 100
    // + 69 = 57.
    return test::renderNotes({{test::centsBetween(hz, 440) / 100 + 69, 0, seconds, 1}}, voice, 440, rate, 1,
                             seconds);
}

TEST(TuningOffsetEstimator, TooLittleAudioOrTooLowARateGivesNoEstimateAtAll)
{
    const Pcm tone = harmonicTone(220, 6, 2.5, 44100);
    struct Case {
        const char* name;
        int rate;
        int frames;
        bool expectEstimate;
    };
    // The pairs differ by one sample to pin the exact frame length. 16384 samples at 44.1 kHz and
    // 4096 at 11.025 kHz both last 0.37 s, while 2048 samples at 4 kHz last 0.51 s. The last two
    // rows pin the lowest usable rate in the same way, with more than enough samples.
    const Case cases[] = {
        {"44.1 kHz needs 16384 frames", 44100, 16383, false},
        {"44.1 kHz with exactly one frame", 44100, 16384, true},
        {"11.025 kHz needs 4096 frames", 11025, 4095, false},
        {"11.025 kHz with exactly one frame", 11025, 4096, true},
        {"4 kHz needs 2048 frames", 4000, 2047, false},
        {"4 kHz with exactly one frame", 4000, 2048, true},
        {"2769 Hz still makes 2048-sample frames", 2769, 4000, true},
        {"2768 Hz is too low a rate", 2768, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same 220 Hz harmonic tone, rendered at the case's rate.
        const Pcm pcm = harmonicTone(220, 6, double(c.frames) / c.rate + 0.01, c.rate);
        ASSERT_GE(pcm.frames(), c.frames);
        // The name tells which kernel is meant, not the value: false is what selects the spectral
        // one.
        bool spectral = false;
        const TuningEstimate e = TuningOffsetEstimator::estimatePcm(pcm.samples.data(), c.frames, 1, c.rate, &spectral);
        EXPECT_EQ(e.ok, c.expectEstimate);
        // Too short an input is not a finding about the music, so noReference stays false whether
        // or not an estimate is expected.
        EXPECT_FALSE(e.noReference);
        if (c.expectEstimate) {
            EXPECT_NEAR(e.offsetCents, 0, 3);
        }
    }

    bool spectral = false;
    const float* data = tone.samples.data();
    const int frames = int(tone.frames());
    // Each call spoils exactly one argument (pointer, frame count, channels or rate) and keeps the
    // rest valid, so a failure points at that argument's check.
    for (const TuningEstimate& e : {TuningOffsetEstimator::estimatePcm(nullptr, frames, 1, 44100, &spectral),
                                    TuningOffsetEstimator::estimatePcm(data, 0, 1, 44100, &spectral),
                                    TuningOffsetEstimator::estimatePcm(data, -5, 1, 44100, &spectral),
                                    TuningOffsetEstimator::estimatePcm(data, frames, 0, 44100, &spectral),
                                    TuningOffsetEstimator::estimatePcm(data, frames, 1, 0, &spectral)}) {
        EXPECT_FALSE(e.ok);
        EXPECT_FALSE(e.noReference);
        // Without an analysis both error figures stand at 2 cents, not at 0, which would read as
        // perfect agreement.
        EXPECT_EQ(e.rmsCents, 2);
        EXPECT_EQ(e.spreadCents, 2);
    }
}

// A tone whose fundamental and one inharmonic partial (2.1 x, too far from 2 to fold)
// disagree by 16 cents: plenty of frames make it a usable reading, a handful do not.
TEST(TuningOffsetEstimator, AHandfulOfDisagreeingPeaksIsWeakEvidence)
{
    // 924 / 440 = 2.1, which is 1284.5 cents. Folded to the nearest semitone that is -15.5,
    // against 0 for the 440 Hz partial.
    auto twoPartials = [](double seconds) {
        Pcm pcm = test::silence(seconds, 22050);
        for (size_t i = 0; i < pcm.samples.size(); ++i) {
            const double t = double(i) / 22050;
            pcm.samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * 440 * t)
                                   + 0.25 * std::sin(2 * std::numbers::pi * 924 * t));
        }
        return pcm;
    };
    const TuningEstimate longer = estimate(twoPartials(20));
    const TuningEstimate brief = estimate(twoPartials(1.5));
    ASSERT_TRUE(longer.ok);
    ASSERT_TRUE(brief.ok);
    // The two durations must fall on either side of 19 peaks, or the confidence checks below would
    // compare two readings of the same kind.
    EXPECT_GT(longer.peakCount, 19);
    EXPECT_LE(brief.peakCount, 19);
    EXPECT_LT(brief.support, 0.8);
    // Support measures how far the peaks agree, which is the same in both signals; only the number
    // of peaks may lower the confidence of the brief one.
    EXPECT_NEAR(longer.support, brief.support, 0.05);
    EXPECT_GT(longer.confidence, 0.5);
    EXPECT_LE(brief.confidence, 0.35);
    EXPECT_NEAR(brief.offsetCents, longer.offsetCents, 0.5);
}

// Partials that run sharp of exact multiples, as on a stiff string, count at their
// fundamental's pitch: the reading is the one of the same note with exact harmonics.
TEST(TuningOffsetEstimator, StretchedUpperPartialsReadAtTheirFundamentalsTuning)
{
    // Builds the note on 432 Hz tuning, where its fundamental is 216 Hz. With a stretch of 12
    // cents the second partial moves from 432 to 435.0 Hz, which taken at face value would read as
    // -19.8 cents instead of -31.8.
    auto a3 = [](double stretchCents) {
        const double f0 = test::noteHz(57, 432);
        Pcm pcm = test::silence(10, 44100);
        for (size_t i = 0; i < pcm.samples.size(); ++i) {
            const double t = double(i) / 44100;
            double v = std::sin(2 * std::numbers::pi * f0 * t);
            // Starts at 2 so that the fundamental stays exact; every upper partial is sharp by the
            // same amount.
            for (int h = 2; h <= 6; ++h)
                v += std::sin(2 * std::numbers::pi * h * f0 * std::exp2(stretchCents / 1200) * t) / h;
            pcm.samples[i] = float(0.2 * v);
        }
        return pcm;
    };
    const TuningEstimate exact = estimate(a3(0));
    const TuningEstimate stretched = estimate(a3(12));
    ASSERT_TRUE(exact.ok);
    ASSERT_TRUE(stretched.ok);
    EXPECT_NEAR(exact.offsetCents, foldedCents(432), 1.5);
    EXPECT_NEAR(stretched.offsetCents, exact.offsetCents, 0.3);
    EXPECT_GT(stretched.support, 0.9);
    EXPECT_FALSE(stretched.ambiguous);
}

TEST(TuningOffsetEstimator, TwoInstrumentsThirtyCentsApartWidenTheSpread)
{
    // Both signals share rate, length and channel count, because the mixing loop indexes b by the
    // size of a.
    Pcm a = test::scaleSignal(440, 22050, 10, 1);
    const Pcm b = test::chordSignal(440 * std::exp2(30.0 / 1200), 22050, 10, 1);
    for (size_t i = 0; i < a.samples.size(); ++i)
        a.samples[i] = 0.5f * (a.samples[i] + b.samples[i]);
    const TuningEstimate mixed = estimate(a);
    ASSERT_TRUE(mixed.ok);
    ASSERT_GE(mixed.peaks.size(), 2u);
    // Two equal groups 30 cents apart lie 15 cents either side of their middle, so the bound sits
    // just below that.
    EXPECT_GE(mixed.spreadCents, 14.5);

    const TuningEstimate single = estimate(test::scaleSignal(440, 22050, 10, 1));
    ASSERT_TRUE(single.ok);
    EXPECT_LE(single.spreadCents, 3);
    ASSERT_FALSE(single.peaks.empty());
    // Heights are relative to the tallest peak, which comes first and has exactly 1. Each entry is
    // a position in cents and a height.
    EXPECT_EQ(single.peaks.front().second, 1.0);
    EXPECT_NEAR(single.peaks.front().first, single.offsetCents, 1.0);
    for (const auto& [cents, height] : single.peaks) {
        EXPECT_GE(cents, -49.5);
        EXPECT_LE(cents, 49.5);
        EXPECT_LE(height, 1.0);
    }
}

TEST(TuningOffsetEstimator, DenseClustersOfPartialsContributeNothing)
{
    // Eighty equal partials 15 Hz apart: far more peaks a frame than music has.
    Pcm pcm = test::silence(5, 44100);
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
        const double t = double(i) / 44100;
        double v = 0;
        // The partials run from 200 to 1385 Hz. The phase grows with the square of p so that they
        // do not all line up and turn the sum into a train of pulses; at 0.01 each, the sum cannot
        // exceed 0.8.
        for (int p = 0; p < 80; ++p)
            v += std::sin(2 * std::numbers::pi * (200 + 15.0 * p) * t + 0.37 * p * p);
        pcm.samples[i] = float(0.01 * v);
    }
    const TuningEstimate e = estimate(pcm);
    EXPECT_TRUE(e.noReference);
    EXPECT_EQ(e.peakCount, 0);
    EXPECT_EQ(e.frameCount, 0);
    // Crowded frames are dropped without being counted on either side, so neither frameCount nor
    // noiseFraction shows them.
    EXPECT_EQ(e.noiseFraction, 0.0) << "such frames are not noise either";
}

TEST(TuningOffsetEstimator, YinKernelReadsOneFundamentalAFrame)
{
    const Pcm pcm = test::scaleSignal(432, 44100, 10, 1);
    const TuningEstimate yin = estimate(pcm, true);
    ASSERT_TRUE(yin.ok);
    // One fundamental a frame makes the two counts equal, which also serves as the sign that the
    // YIN kernel ran.
    EXPECT_EQ(yin.peakCount, yin.frameCount);
    EXPECT_NEAR(yin.offsetCents, foldedCents(432), 1.5);
    EXPECT_NEAR(test::centsBetween(yin.refHz, 432), 0, 1.5);

    const TuningEstimate spectral = estimate(pcm, false);
    EXPECT_GT(spectral.peakCount, spectral.frameCount);
    EXPECT_NEAR(spectral.refHz, yin.refHz, 0.5);

    // Noise has no period: the YIN kernel counts its frames as noise.
    const TuningEstimate noise = estimate(test::whiteNoise(0.1, 5, 44100), true);
    EXPECT_TRUE(noise.noReference);
    EXPECT_GT(noise.noiseFraction, 0.9);
}

TEST(TuningOffsetEstimator, KernelSwitchInTheEnvironmentSelectsYin)
{
    // A named object, so that the setting lasts until the end of the test; a temporary would be
    // gone before the estimate runs.
    const test::ScopedSwitch kernel("AUREL_EST_KERNEL", "yin");
    const Pcm pcm = test::scaleSignal(440, 22050, 6, 1);
    // The kernel argument is left out on purpose, since passing one would bypass the switch.
    const TuningEstimate e = TuningOffsetEstimator::estimatePcm(pcm.samples.data(), int(pcm.frames()), 1, pcm.rate);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.peakCount, e.frameCount);
    EXPECT_NEAR(e.refHz, 440, 0.7);
}

TEST(YinF0One, FindsTheFundamentalOfAFrameOrNothing)
{
    struct Case {
        const char* name;
        Pcm pcm;
        int rate;
        double expectHz; // 0: no clear period
        double toleranceHz;
    };
    const Case cases[] = {
        {"a 220 Hz harmonic tone at 44.1 kHz", harmonicTone(220, 6, 0.1, 44100), 44100, 220, 0.3},
        {"a 110 Hz harmonic tone at 22.05 kHz", harmonicTone(110, 6, 0.2, 22050), 22050, 110, 0.3},
        {"a 880 Hz sine at 48 kHz", test::tone(880, 0.1, 48000, 1), 48000, 880, 1.0},
        {"white noise", test::whiteNoise(0.2, 0.1, 44100), 44100, 0, 0},
        {"silence", test::silence(0.1, 44100), 44100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // rate / 80 is the period of 80 Hz in samples, 551 at 44.1 kHz, plus a margin of 8.
        // Filling with 1.0 instead of zeros shows that the result does not depend on a cleared
        // buffer.
        std::vector<double> work(size_t(c.rate / 80 + 8), 1.0);
        // Starting 500 samples in skips the 10 ms attack of the harmonic tones, 441 samples at
        // 44.1 kHz. The frame then ends at sample 2548, so every signal in the table must be
        // longer than that.
        const double hz = yinF0One(c.pcm.samples.data() + 500, 2048, c.rate, work.data());
        if (c.expectHz == 0) {
            EXPECT_EQ(hz, 0);
        } else {
            EXPECT_NEAR(hz, c.expectHz, c.toleranceHz);
        }
    }
    // Unusable input gives the same 0 as a frame without a clear period, so a caller cannot tell
    // the two apart.
    std::vector<double> work(16, 1.0);
    const Pcm tone = test::tone(440, 0.1, 44100, 1);
    EXPECT_EQ(yinF0One(tone.samples.data(), 2048, 100, work.data()), 0) << "no lag range at 100 Hz";
    EXPECT_EQ(yinF0One(tone.samples.data(), 3, 44100, work.data()), 0) << "a frame of three samples";
}

} // namespace
} // namespace aurel
