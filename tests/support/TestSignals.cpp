/*
 * Synthesises test music and noise as Pcm. The musical signals each lay out a short pattern of
 * notes, repeat it to the wanted length and hand it to renderNotes, which mixes the notes into one
 * mono track; fromMono then scales that and copies it to the channels. Noise comes from a
 * generator seeded on each call, so nothing carries over between calls. addPinkNoise changes a
 * finished signal in place, so it comes after rendering.
 */
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace aurel::test {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Uniform in (0, 1) straight from the engine, so the numbers do not depend on how a
// standard library implements its distributions.
double uniform(std::mt19937& rng)
{
    // The engine gives 0 to 2^32 - 1; adding a half before dividing by 2^32 keeps both 0 and 1
    // out, so the logarithm in gaussian stays finite.
    return (double(rng()) + 0.5) / 4294967296.0;
}

double gaussian(std::mt19937& rng)
{
    // Box-Muller: two uniform draws make one normal value of mean 0 and deviation 1. Separate
    // declarators fix the order of the draws, which two function arguments would not, and the
    // samples depend on that order.
    const double u1 = uniform(rng), u2 = uniform(rng);
    return std::sqrt(-2 * std::log(u1)) * std::cos(kTwoPi * u2);
}

Pcm fromMono(const std::vector<double>& mono, int rate, int channels, double peak)
{
    double largest = 0;
    for (const double v : mono)
        largest = std::max(largest, std::abs(v));
    // An all-zero track stays silent instead of dividing by zero.
    const double scale = largest > 0 ? peak / largest : 0;
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.resize(mono.size() * size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i) {
        for (int c = 0; c < channels; ++c)
            pcm.samples[i * size_t(channels) + size_t(c)] = float(mono[i] * scale);
    }
    return pcm;
}

// Repeats a pattern of notes (each `seconds` apart as given) until `total` is filled.
std::vector<NoteEvent> repeatPattern(const std::vector<NoteEvent>& pattern, double patternSeconds, double total)
{
    std::vector<NoteEvent> out;
    // The pattern length must be above zero or the loop never ends. With the 8.4 s scale and a
    // total of 10 s, the second pass keeps the notes at 8.4, 9.0 and 9.6 s; renderNotes cuts the
    // last one where the audio ends.
    for (double offset = 0; offset < total; offset += patternSeconds) {
        for (NoteEvent n : pattern) {
            n.startSeconds += offset;
            if (n.startSeconds < total)
                out.push_back(n);
        }
    }
    return out;
}

} // namespace

// Twelve semitones double the frequency: note 81 is 880 Hz when A4 is 440 Hz. Fractional notes
// work too.
double noteHz(double midi, double a4Hz)
{
    return a4Hz * std::exp2((midi - 69) / 12);
}

// Positive when a is the higher one: 440 against 220 gives 1200. Both must be above zero.
double centsBetween(double a, double b)
{
    return 1200 * std::log2(a / b);
}

Pcm renderNotes(const std::vector<NoteEvent>& notes, const Voice& voice, double a4Hz, int rate, int channels,
                double seconds, double peak)
{
    const size_t frames = size_t(std::max(0.0, std::round(seconds * rate)));
    std::vector<double> mono(frames, 0.0);
    for (const NoteEvent& note : notes) {
        const double f0 = noteHz(note.midi, a4Hz);
        const long long first = std::llround(note.startSeconds * rate);
        const long long count = std::llround(note.seconds * rate);
        const double vibratoTop = std::exp2(voice.vibratoCents / 1200);
        int harmonics = 0;
        // Partials are kept only while they stay below 0.45 of the rate even at the top of the
        // vibrato, since anything above half the rate would fold back as a false tone. At 8000 Hz
        // the limit is 3600 Hz, so a steady 880 Hz note keeps four partials, up to 3520 Hz.
        while (harmonics < voice.harmonics && (harmonics + 1) * f0 * vibratoTop < 0.45 * rate)
            ++harmonics;
        if (harmonics == 0)
            continue;
        // Indexed by partial number from 1; element 0 stays unused.
        std::vector<double> amp(size_t(harmonics) + 1), phCos(size_t(harmonics) + 1), phSin(size_t(harmonics) + 1);
        for (int h = 1; h <= harmonics; ++h) {
            amp[size_t(h)] = note.level / std::pow(double(h), voice.harmonicFalloff);
            // A fixed spread of starting phases, so the partials do not all peak at once.
            const double theta = 0.7 * h * h;
            phCos[size_t(h)] = std::cos(theta);
            phSin[size_t(h)] = std::sin(theta);
        }
        double phase = 0;
        for (long long i = 0; i < count; ++i) {
            const long long at = first + i;
            // A note that starts before the audio does is joined midway, its envelope counted from
            // its own start.
            if (at < 0)
                continue;
            if (size_t(at) >= frames)
                break;
            const double t = double(i) / rate;
            // With an attack of zero the first branch is never taken, so nothing is divided by
            // zero and the note starts at full level.
            double env = t < voice.attackSeconds ? t / voice.attackSeconds
                                                 : std::exp(-voice.decayPerSecond * (t - voice.attackSeconds));
            const double left = note.seconds - t;
            if (left < voice.releaseSeconds)
                env *= std::max(0.0, left / voice.releaseSeconds);
            // Harmonic h from the Chebyshev recurrence on the fundamental's phase.
            const double c1 = std::cos(phase), s1 = std::sin(phase);
            // The previous pair starts as partial 0 (cosine 1, sine 0) and the current one as
            // partial 1. Each step derives partial h + 1 from those two, so only one sine and one
            // cosine are computed per sample however many partials there are.
            double cPrev = 1, sPrev = 0, cCur = c1, sCur = s1, sum = 0;
            for (int h = 1; h <= harmonics; ++h) {
                // This is sin(h * phase + theta), expanded so that the starting phase needs only
                // the values stored before the loop.
                sum += amp[size_t(h)] * (sCur * phCos[size_t(h)] + cCur * phSin[size_t(h)]);
                const double cNext = 2 * c1 * cCur - cPrev;
                const double sNext = 2 * c1 * sCur - sPrev;
                cPrev = cCur;
                sPrev = sCur;
                cCur = cNext;
                sCur = sNext;
            }
            mono[size_t(at)] += env * sum;
            double hz = f0;
            if (voice.vibratoCents != 0)
                hz *= std::exp2(voice.vibratoCents * std::sin(kTwoPi * voice.vibratoHz * t) / 1200);
            // The phase is summed from the momentary frequency, so vibrato bends the tone without
            // jumps. Dropping whole turns changes no partial, as each runs at a whole multiple of
            // this phase.
            phase = std::fmod(phase + kTwoPi * hz / rate, kTwoPi);
        }
    }
    // Scaling comes after the mix, so note levels only matter relative to each other and
    // overlapping notes cannot exceed the peak.
    return fromMono(mono, rate, channels, peak);
}

Pcm scaleSignal(double a4Hz, int rate, double seconds, int channels)
{
    // The closing C is left out because the next repeat begins with it; 14 notes of 0.6 s make a
    // pattern of 8.4 s.
    static const double kSteps[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    constexpr double kNote = 0.6;
    std::vector<NoteEvent> pattern;
    double t = 0;
    for (const double m : kSteps) {
        pattern.push_back({m, t, kNote, 1.0});
        t += kNote;
    }
    Voice voice;
    return renderNotes(repeatPattern(pattern, t, seconds), voice, a4Hz, rate, channels, seconds);
}

Pcm chordSignal(double a4Hz, int rate, double seconds, int channels)
{
    struct Chord {
        double bass;
        double notes[3];
    };
    static const Chord kChords[] = {{36, {60, 64, 67}}, {43, {55, 59, 62}}, {45, {57, 60, 64}}, {41, {53, 57, 60}}};
    constexpr double kChord = 2.0;
    std::vector<NoteEvent> pattern;
    double t = 0;
    for (const Chord& c : kChords) {
        pattern.push_back({c.bass, t, kChord, 0.9});
        for (const double m : c.notes)
            pattern.push_back({m, t, kChord, 0.6});
        t += kChord;
    }
    Voice voice;
    // Slower than the default decay, so a chord still has about 37 percent of its level when its
    // two seconds end, instead of about 20, before the release fade.
    voice.decayPerSecond = 0.5;
    return renderNotes(repeatPattern(pattern, t, seconds), voice, a4Hz, rate, channels, seconds);
}

Pcm lowSoloTone(double a4Hz, int rate, double seconds, int channels)
{
    constexpr double kStrike = 4.0;
    std::vector<NoteEvent> pattern = {{45, 0, kStrike, 1.0}};
    Voice voice;
    voice.harmonics = 10;
    voice.harmonicFalloff = 1.2;
    voice.attackSeconds = 0.05;
    // The slow decay leaves about 30 percent of the level just before the next strike, so the tone
    // sounds almost without a gap.
    voice.decayPerSecond = 0.3;
    return renderNotes(repeatPattern(pattern, kStrike, seconds), voice, a4Hz, rate, channels, seconds);
}

Pcm vibratoMelody(double a4Hz, int rate, double seconds, double depthCents, int channels)
{
    static const double kSteps[] = {69, 72, 71, 67, 69, 64, 65, 69};
    constexpr double kNote = 1.2;
    std::vector<NoteEvent> pattern;
    double t = 0;
    for (const double m : kSteps) {
        pattern.push_back({m, t, kNote, 1.0});
        t += kNote;
    }
    Voice voice;
    voice.harmonics = 6;
    voice.harmonicFalloff = 1.3;
    voice.attackSeconds = 0.08;
    voice.decayPerSecond = 0.2;
    // A depth of 15 cents moves a 440 Hz note between about 436.2 and 443.8 Hz. The swing starts
    // anew with every note.
    voice.vibratoCents = depthCents;
    return renderNotes(repeatPattern(pattern, t, seconds), voice, a4Hz, rate, channels, seconds);
}

void addPinkNoise(Pcm& pcm, double snrDb, unsigned seed)
{
    if (pcm.samples.empty() || pcm.channels < 1)
        return;
    double energy = 0;
    for (const float v : pcm.samples)
        energy += double(v) * v;
    const double signalRms = std::sqrt(energy / double(pcm.samples.size()));

    // Paul Kellet's filter bank: within 0.05 dB of -3 dB/octave over the audio band.
    std::mt19937 rng(seed);
    std::vector<double> noise(pcm.samples.size());
    for (int c = 0; c < pcm.channels; ++c) {
        // Each channel has a filter of its own and goes on drawing from the same generator, so the
        // channels get different noise.
        double b[7] = {};
        for (size_t i = size_t(c); i < noise.size(); i += size_t(pcm.channels)) {
            const double w = gaussian(rng);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            noise[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            // Set after the sum on purpose: the sum takes the value left by the channel's previous
            // sample, which is part of the filter.
            b[6] = w * 0.115926;
        }
    }
    double noiseEnergy = 0;
    for (const double v : noise)
        noiseEnergy += v * v;
    const double noiseRms = std::sqrt(noiseEnergy / double(noise.size()));
    if (noiseRms <= 0)
        return;
    // At 20 dB the noise gets a tenth of the signal's RMS, measured over all channels together. A
    // silent signal gives a scale of 0 and stays silent. The sum is not clamped and may pass full
    // scale.
    const double scale = signalRms / std::pow(10.0, snrDb / 20) / noiseRms;
    for (size_t i = 0; i < noise.size(); ++i)
        pcm.samples[i] = float(pcm.samples[i] + noise[i] * scale);
}

Pcm whiteNoise(double rms, double seconds, int rate, int channels, unsigned seed)
{
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    std::mt19937 rng(seed);
    pcm.samples.resize(size_t(std::round(seconds * rate)) * size_t(channels));
    // The clamp cuts rare peaks, so a high RMS comes out somewhat lower than asked; at 0.1 it
    // would take a value ten deviations out. Channels differ, since every sample is a fresh draw.
    for (float& v : pcm.samples)
        v = float(std::clamp(rms * gaussian(rng), -1.0, 1.0));
    return pcm;
}

Pcm silence(double seconds, int rate, int channels)
{
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.assign(size_t(std::round(seconds * rate)) * size_t(channels), 0.0f);
    return pcm;
}

Pcm singleClick(double seconds, double atSeconds, int rate, int channels)
{
    Pcm pcm = silence(seconds, rate, channels);
    const size_t at = size_t(std::round(atSeconds * rate));
    // A position at or past the end leaves plain silence. The position must not be negative, as it
    // is converted to an unsigned index.
    if (at < size_t(pcm.frames())) {
        for (int c = 0; c < channels; ++c)
            pcm.samples[at * size_t(channels) + size_t(c)] = 1.0f;
    }
    return pcm;
}

} // namespace aurel::test
