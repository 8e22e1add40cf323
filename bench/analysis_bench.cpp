// Accuracy and cost of the tuning analysis on generated music at known reference
// pitches. Every estimatePcm row reports the error of the estimated reference in cents
// ("err_cents", signed), whether it meets its target ("within": 1 or 0), and the seconds
// of CPU one minute of audio costs ("cpu_s_per_min"). A summary of the misses follows
// the table. Targets: 1.5 cents for the clean and noisy scale and chords, 3 cents for
// the low solo tone and the vibrato melody.
//
// Run: build/<dir>/bench/analysis_bench [--benchmark_filter=...]

#include "core/analysis/FFT.h"
#include "core/analysis/PitchCollectors.h"
#include "core/analysis/TuningMatch.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using aurel::test::Pcm;

constexpr double kSignalSeconds = 30;
constexpr double kReferences[] = {430, 432, 435, 438, 440, 442, 445, 448};
constexpr int kRates[] = {22050, 44100, 48000};

enum class Material { Scale, Chords, LowSolo, Vibrato };

struct SignalKind {
    const char* name;
    Material material;
    double snrDb; // 0: clean
    double targetCents;
};

const SignalKind kKinds[] = {
    {"scale", Material::Scale, 0, 1.5},
    {"chords", Material::Chords, 0, 1.5},
    {"low_solo", Material::LowSolo, 0, 3.0},
    {"vibrato15", Material::Vibrato, 0, 3.0},
    {"scale_snr20", Material::Scale, 20, 1.5},
    {"scale_snr10", Material::Scale, 10, 1.5},
    {"chords_snr20", Material::Chords, 20, 1.5},
    {"chords_snr10", Material::Chords, 10, 1.5},
};

Pcm makeSignal(const SignalKind& kind, double a4Hz, int rate)
{
    Pcm pcm;
    switch (kind.material) {
    case Material::Scale: pcm = aurel::test::scaleSignal(a4Hz, rate, kSignalSeconds, 2); break;
    case Material::Chords: pcm = aurel::test::chordSignal(a4Hz, rate, kSignalSeconds, 2); break;
    case Material::LowSolo: pcm = aurel::test::lowSoloTone(a4Hz, rate, kSignalSeconds, 2); break;
    case Material::Vibrato: pcm = aurel::test::vibratoMelody(a4Hz, rate, kSignalSeconds, 15, 2); break;
    }
    if (kind.snrDb > 0)
        aurel::test::addPinkNoise(pcm, kind.snrDb, unsigned(a4Hz) * 7 + unsigned(rate));
    return pcm;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct RowResult {
    double errCents = 0;
    double target = 0;
    double cpuPerMinute = 0;
    bool ok = false;
};
std::mutex gResultsMutex;
std::map<std::string, RowResult> gResults;

void estimateRow(benchmark::State& state, std::string row, SignalKind kind, double a4Hz, int rate, bool yin)
{
    const Pcm pcm = makeSignal(kind, a4Hz, rate);
    const double minutes = pcm.seconds() / 60;
    aurel::TuningEstimate est;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        est = aurel::TuningOffsetEstimator::estimatePcm(pcm.samples.data(), int(pcm.frames()), pcm.channels,
                                                        pcm.rate, &yin);
        cpu += threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(est.refHz);
    }
    RowResult r;
    r.ok = est.ok && est.refHz > 0;
    r.errCents = r.ok ? aurel::test::centsBetween(est.refHz, a4Hz) : 1e9;
    r.target = kind.targetCents;
    r.cpuPerMinute = cpu / double(state.iterations()) / minutes;
    state.counters["err_cents"] = r.ok ? r.errCents : NAN;
    state.counters["within"] = r.ok && std::abs(r.errCents) <= r.target ? 1 : 0;
    state.counters["cpu_s_per_min"] = r.cpuPerMinute;
    state.counters["conf"] = est.confidence;
    state.counters["ambiguous"] = est.ambiguous ? 1 : 0;
    std::lock_guard lock(gResultsMutex);
    gResults[row] = r;
}

// The FFT at the sizes the analysis uses.
void fftRow(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            re[size_t(i)] = float(std::sin(0.01 * i));
            im[size_t(i)] = 0;
        }
        state.ResumeTiming();
        aurel::FFT::transform(re.data(), im.data(), n);
        benchmark::DoNotOptimize(re.data());
    }
}

// The pitch detector's collectors and match on a 30 s scale at 22050 Hz.
void collectorRow(benchmark::State& state, bool yin)
{
    const Pcm pcm = aurel::test::scaleSignal(440, aurel::kCollectorRate, kSignalSeconds, 1);
    const double minutes = pcm.seconds() / 60;
    double cpu = 0;
    double hz = 0;
    for (auto _ : state) {
        std::vector<float> values;
        const double t0 = threadCpuSeconds();
        if (yin)
            aurel::yinCollect(pcm.samples.data(), int(pcm.frames()), values);
        else
            aurel::fftCollect(pcm.samples.data(), int(pcm.frames()), values);
        double conf = 0, nearest = 0;
        hz = values.size() > 7 ? aurel::tuningMatch(values, &conf, &nearest) : 0;
        cpu += threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(hz);
    }
    state.counters["hz"] = hz;
    state.counters["cpu_s_per_min"] = cpu / double(state.iterations()) / minutes;
}

void registerRows()
{
    for (const SignalKind& kind : kKinds) {
        for (const int rate : kRates) {
            for (const double ref : kReferences) {
                const std::string name = std::string("estimatePcm/") + kind.name + "/" + std::to_string(int(ref))
                    + "Hz/" + std::to_string(rate);
                benchmark::RegisterBenchmark(name.c_str(), estimateRow, name, kind, ref, rate, false)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.05);
            }
        }
    }
    // The YIN kernel (the re-check of weak results) on the clean material at 44.1 kHz.
    for (const SignalKind& kind : kKinds) {
        if (kind.snrDb > 0)
            continue;
        for (const double ref : {432.0, 440.0}) {
            const std::string name
                = std::string("estimatePcmYin/") + kind.name + "/" + std::to_string(int(ref)) + "Hz/44100";
            benchmark::RegisterBenchmark(name.c_str(), estimateRow, name, kind, ref, 44100, true)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.05);
        }
    }
    benchmark::RegisterBenchmark("FFT/transform", fftRow)->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65536)->Arg(131072);
    benchmark::RegisterBenchmark("collect/yinCollect+tuningMatch", collectorRow, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("collect/fftCollect+tuningMatch", collectorRow, false)->Unit(benchmark::kMillisecond);
}

void printSummary()
{
    int rows = 0, misses = 0;
    double worstCpu = 0;
    std::printf("\nestimate accuracy: rows outside their target\n");
    for (const auto& [name, r] : gResults) {
        ++rows;
        worstCpu = std::max(worstCpu, r.cpuPerMinute);
        if (!r.ok || std::abs(r.errCents) > r.target) {
            ++misses;
            if (r.ok)
                std::printf("  MISS %-40s err %+7.2f cents (target %.1f)\n", name.c_str(), r.errCents, r.target);
            else
                std::printf("  MISS %-40s no estimate\n", name.c_str());
        }
    }
    std::printf("%d of %d estimate rows within target; worst cost %.3f s CPU per minute of audio\n", rows - misses,
                rows, worstCpu);
}

} // namespace

int main(int argc, char** argv)
{
    registerRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
