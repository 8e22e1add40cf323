#pragma once

// What the timing programs share: the generated material at known reference pitches,
// CPU clocks, and the main that runs the registered rows and then a summary.

#include "core/config/DeveloperSwitches.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace aurel::bench {

inline constexpr double kReferences[] = {430, 432, 435, 438, 440, 442, 445, 448};
inline constexpr int kRates[] = {22050, 44100, 48000};

enum class Material { Scale, Chords, LowSolo, Vibrato };

struct SignalKind {
    const char* name;
    Material material;
    double snrDb; // 0: clean
    double targetCents;
};

inline constexpr SignalKind kKinds[] = {
    {"scale", Material::Scale, 0, 1.5},
    {"chords", Material::Chords, 0, 1.5},
    {"low_solo", Material::LowSolo, 0, 3.0},
    {"vibrato15", Material::Vibrato, 0, 3.0},
    {"scale_snr20", Material::Scale, 20, 1.5},
    {"scale_snr10", Material::Scale, 10, 1.5},
    {"chords_snr20", Material::Chords, 20, 1.5},
    {"chords_snr10", Material::Chords, 10, 1.5},
};

// `seconds` of the kind's material at a4Hz, with its noise floor (a seed of its own per
// reference and rate).
inline test::Pcm makeSignal(const SignalKind& kind, double a4Hz, int rate, double seconds, int channels)
{
    test::Pcm pcm;
    switch (kind.material) {
    case Material::Scale: pcm = test::scaleSignal(a4Hz, rate, seconds, channels); break;
    case Material::Chords: pcm = test::chordSignal(a4Hz, rate, seconds, channels); break;
    case Material::LowSolo: pcm = test::lowSoloTone(a4Hz, rate, seconds, channels); break;
    case Material::Vibrato: pcm = test::vibratoMelody(a4Hz, rate, seconds, 15, channels); break;
    }
    if (kind.snrDb > 0)
        test::addPinkNoise(pcm, kind.snrDb, unsigned(a4Hz) * 7 + unsigned(rate));
    return pcm;
}

inline double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The calling thread's CPU time.
inline double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The whole process: measurement workers and FFmpeg's own threads included.
inline double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Runs the registered rows, then `summary`. The developer switches of the environment
// apply, as they do in the player.
inline int runBenchmarks(int argc, char** argv, void (*summary)())
{
    loadSwitches();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

} // namespace aurel::bench
