#pragma once

// Music-like test material at any reference pitch and sample rate, for the analysis
// tests and benchmarks: harmonic notes with attack and decay, a scale, a chord
// progression with bass, a solo low tone, a vibrato melody, pink noise at a chosen SNR,
// and the non-musical inputs (silence, white noise, a click). Everything is
// deterministic: the same arguments give the same samples. Write the result with
// writeWav (TestAudio.h) when a file is needed.

#include "tests/support/TestAudio.h"

#include <vector>

namespace aurel::test {

// Equal-tempered frequency of MIDI note `midi` (69 = A4) when A4 sounds at a4Hz.
double noteHz(double midi, double a4Hz);

// One note of a score.
struct NoteEvent {
    double midi = 69;
    double startSeconds = 0;
    double seconds = 1;
    double level = 1; // relative amplitude
};

// Timbre and articulation of the notes of one render.
struct Voice {
    int harmonics = 8;             // partials 1 ... harmonics (those below Nyquist)
    double harmonicFalloff = 1.0;  // partial h has amplitude 1 / h^falloff
    double attackSeconds = 0.02;   // linear rise
    double decayPerSecond = 0.8;   // exponential decay after the attack
    double releaseSeconds = 0.06;  // linear fade at the end of the note
    double vibratoCents = 0;       // +- depth of a sinusoidal vibrato
    double vibratoHz = 5.5;
};

// Renders `notes` into `seconds` of audio (every channel the same) at A4 = a4Hz, scaled
// so that the loudest sample is `peak`.
Pcm renderNotes(const std::vector<NoteEvent>& notes, const Voice& voice, double a4Hz, int rate,
                int channels, double seconds, double peak = 0.5);

// C major scale from C4 up to C5 and down again, repeated to fill `seconds`.
Pcm scaleSignal(double a4Hz, int rate, double seconds, int channels = 1);
// The progression C - G - Am - F (two seconds a chord) with a bass note an octave or two
// below, repeated to fill `seconds`.
Pcm chordSignal(double a4Hz, int rate, double seconds, int channels = 1);
// A sustained solo A2 (110 Hz at A4 = 440), re-struck every four seconds.
Pcm lowSoloTone(double a4Hz, int rate, double seconds, int channels = 1);
// A slow sung-like melody with a +-depthCents vibrato at 5.5 Hz.
Pcm vibratoMelody(double a4Hz, int rate, double seconds, double depthCents = 15, int channels = 1);

// Adds pink noise (-3 dB per octave) at snrDb below the RMS of the signal.
void addPinkNoise(Pcm& pcm, double snrDb, unsigned seed = 1);
// White noise of the given RMS.
Pcm whiteNoise(double rms, double seconds, int rate, int channels = 1, unsigned seed = 1);
// Digital silence.
Pcm silence(double seconds, int rate, int channels = 1);
// Silence with one full-scale sample at atSeconds.
Pcm singleClick(double seconds, double atSeconds, int rate, int channels = 1);

// 1200 log2(a / b).
double centsBetween(double a, double b);

} // namespace aurel::test
