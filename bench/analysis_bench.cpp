// Accuracy and cost of the tuning analysis on generated music at known reference
// pitches. Every estimatePcm row reports the error of the estimated reference in cents
// ("err_cents", signed), whether it meets its target ("within": 1 or 0), and the seconds
// of CPU one minute of audio costs ("cpu_s_per_min"). A summary of the misses follows
// the table. Targets: 1.5 cents for the clean and noisy scale and chords, 3 cents for
// the low solo tone and the vibrato melody.
//
// The read-back rows ("TuningShift/...") measure, with TuningShift::measure as a save
// calls it, copies of a 60 s song re-tuned to 432 Hz by the pitch engine (SoundTouch):
// the error of the measured shift against the set shift ("err_cents"), the spectral
// match ("correlation") and the CPU seconds of one measurement ("cpu_s"); targets 1 cent
// and a correlation of at least 0.85. The "detectRobust/..." rows run the robust
// segmented measurement on the source and on its re-tuned copy (expected: 432 Hz) and
// report the error of the measured reference in cents and the CPU seconds.
//
// The "detect/..." rows measure whole files: the generated scale and chords at each
// reference, written as WAV, FLAC and MP3 and run through TuningService::detect. Each
// reports the error of the measured reference ("err_cents"; target 1.5 cents) and
// whether the decision is right ("decision_ok": a reference within the deadband of 432
// Hz passes through, any other is shifted so that it lands on 432 Hz within 2 cents, 440
// and 445 Hz by 432/440 and 432/445 within 0.0005). The "detectCost/..." rows give the
// CPU seconds of the whole process ("cpu_s") of a quick (12 s) and a precise (90 s)
// measurement of a 4-minute song without the YIN re-check; goals below 1 s and 0.25 s
// per song, printed beside each row's figure in the summary.
//
// Run: build/<dir>/bench/analysis_bench [--benchmark_filter=...]

#include "bench/BenchSupport.h"
#include "core/analysis/FFT.h"
#include "core/analysis/PitchCollectors.h"
#include "core/analysis/TuningMatch.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/analysis/TuningService.h"
#include "core/analysis/TuningShift.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using aurel::test::Pcm;

constexpr double kSignalSeconds = 30;
using aurel::bench::kKinds;
using aurel::bench::kRates;
using aurel::bench::kReferences;
using aurel::bench::Material;
using aurel::bench::processCpuSeconds;
using aurel::bench::SignalKind;
using aurel::bench::threadCpuSeconds;

Pcm makeSignal(const SignalKind& kind, double a4Hz, int rate)
{
    return aurel::bench::makeSignal(kind, a4Hz, rate, kSignalSeconds, 2);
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

// Files of the read-back and robust rows: a 60 s stereo song at a4Hz and its copy
// re-tuned to 432 Hz by the pitch engine, written once per reference into a folder of
// this run (removed at exit).
constexpr double kShiftSongSeconds = 60;
constexpr double kShiftTargetCents = 1.0;
constexpr double kShiftTargetCorrelation = 0.85;

struct ShiftFiles {
    std::string source;
    std::string copy;
    double setCents = 0;
};

std::string gShiftFolder;

Pcm retuned(const Pcm& in, double ratio)
{
    Pcm out;
    aurel::test::pitchShifted(in, ratio, out);
    return out;
}

const ShiftFiles& shiftFiles(double a4Hz)
{
    static std::mutex mutex;
    static std::map<double, ShiftFiles> made;
    std::lock_guard lock(mutex);
    if (gShiftFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurel_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            gShiftFolder = pattern;
    }
    auto found = made.find(a4Hz);
    if (found != made.end())
        return found->second;
    ShiftFiles f;
    const std::string stem = gShiftFolder + "/song" + std::to_string(int(a4Hz));
    const Pcm song = aurel::test::chordSignal(a4Hz, 44100, kShiftSongSeconds, 2);
    f.source = stem + ".wav";
    f.copy = stem + "_432.wav";
    f.setCents = 1200 * std::log2(432 / a4Hz);
    if (!aurel::test::writeWav(f.source, song) || !aurel::test::writeWav(f.copy, retuned(song, 432 / a4Hz)))
        f = {};
    return made.emplace(a4Hz, f).first->second;
}

struct ShiftRowResult {
    double errCents = 0;
    double correlation = 0;
    double cpuSeconds = 0;
    bool ok = false;
    bool within = false;
};
std::map<std::string, ShiftRowResult> gShiftResults; // guarded by gResultsMutex

void recordShiftRow(const std::string& row, const ShiftRowResult& r)
{
    std::lock_guard lock(gResultsMutex);
    gShiftResults[row] = r;
}

// TuningShift::measure as a save calls it: from 25 s for 40 s, expecting the set shift.
void shiftMeasureRow(benchmark::State& state, std::string row, double a4Hz)
{
    const ShiftFiles& f = shiftFiles(a4Hz);
    aurel::ShiftMeasure m;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        m = aurel::TuningShift::measure(f.source, f.copy, 25.0, 40.0, f.setCents);
        cpu += threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(m.cents);
    }
    ShiftRowResult r;
    r.ok = m.ok;
    r.errCents = m.ok ? m.cents - f.setCents : NAN;
    r.correlation = m.correlation;
    r.cpuSeconds = cpu / double(state.iterations());
    r.within = m.ok && std::abs(r.errCents) <= kShiftTargetCents && m.correlation >= kShiftTargetCorrelation;
    state.counters["err_cents"] = r.errCents;
    state.counters["correlation"] = m.correlation;
    state.counters["windows"] = m.windows;
    state.counters["cpu_s"] = r.cpuSeconds;
    state.counters["within"] = r.within ? 1 : 0;
    recordShiftRow(row, r);
}

// The robust segmented measurement of the source (expected: a4Hz) or of its re-tuned copy
// (expected: 432 Hz).
void robustRow(benchmark::State& state, std::string row, double a4Hz, bool copy)
{
    const ShiftFiles& f = shiftFiles(a4Hz);
    const double expectedHz = copy ? 432 : a4Hz;
    aurel::TuningDecision d;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        d = aurel::TuningService::detectRobust(copy ? f.copy : f.source, 90);
        cpu += threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(d.ratio);
    }
    ShiftRowResult r;
    r.ok = d.measuredHz > 0;
    r.errCents = r.ok ? aurel::test::centsBetween(d.measuredHz, expectedHz) : NAN;
    r.cpuSeconds = cpu / double(state.iterations());
    r.within = r.ok && std::abs(r.errCents) <= kShiftTargetCents;
    state.counters["err_cents"] = r.errCents;
    state.counters["decided"] = d.decided ? 1 : 0;
    state.counters["cpu_s"] = r.cpuSeconds;
    state.counters["within"] = r.within ? 1 : 0;
    recordShiftRow(row, r);
}

void printShiftSummary()
{
    if (gShiftResults.empty())
        return;
    int misses = 0;
    std::printf("\nread-back and robust rows: target %.1f cent (read-back also correlation >= %.2f)\n", kShiftTargetCents,
                kShiftTargetCorrelation);
    for (const auto& [name, r] : gShiftResults) {
        if (r.within)
            continue;
        ++misses;
        if (r.ok)
            std::printf("  MISS %-40s err %+7.2f cents, correlation %.3f\n", name.c_str(), r.errCents, r.correlation);
        else
            std::printf("  MISS %-40s nothing measured\n", name.c_str());
    }
    std::printf("%d of %d rows within target\n", int(gShiftResults.size()) - misses, int(gShiftResults.size()));
    std::error_code ec;
    if (!gShiftFolder.empty())
        std::filesystem::remove_all(gShiftFolder, ec);
}

// Files of the detect rows, in a folder of this run (removed by printDetectSummary).
std::string gDetectFolder;

// `pcm` written as `name` (".wav" directly, anything else converted by the ffmpeg tool)
// into the run's folder; empty on failure.
std::string writeDetectFile(const std::string& name, const Pcm& pcm)
{
    if (gDetectFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurel_bench_detect_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return {};
        gDetectFolder = pattern;
    }
    const std::string path = gDetectFolder + "/" + name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
        return aurel::test::writeWav(path, pcm) ? path : std::string();
    const std::string wav = path + ".src.wav";
    const bool ok = aurel::test::writeWav(wav, pcm) && aurel::test::ffmpegConvert(wav, path);
    std::remove(wav.c_str());
    return ok ? path : std::string();
}

// Whether the decision for a song at a4Hz is the one the player should take.
bool decisionRight(const aurel::TuningDecision& d, double a4Hz)
{
    if (std::abs(aurel::test::centsBetween(a4Hz, 432)) <= aurel::TuningService::deadbandCents())
        return d.decided && d.alreadyAt432 && d.ratio == 1.0;
    if (!d.decided || d.alreadyAt432 || std::abs(aurel::test::centsBetween(a4Hz * d.ratio, 432)) > 2)
        return false;
    if (a4Hz == 440 || a4Hz == 445)
        return std::abs(d.ratio - 432 / a4Hz) <= 0.0005;
    return true;
}

struct DetectRowResult {
    double errCents = 0;
    bool measured = false;
    bool decisionOk = false;
};
std::map<std::string, DetectRowResult> gDetectResults;            // guarded by gResultsMutex
std::map<std::string, std::pair<double, double>> gDetectCosts;    // cpu seconds, target; gResultsMutex

void detectRow(benchmark::State& state, std::string row, SignalKind kind, double a4Hz, std::string extension)
{
    const std::string path = writeDetectFile(std::string(kind.name) + "_" + std::to_string(int(a4Hz)) + "." + extension,
                                             makeSignal(kind, a4Hz, 44100));
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    aurel::TuningDecision d;
    // No DoNotOptimize: the call reads a file, and GCC may hand the benchmark's register
    // constraint a double it then returns corrupted.
    for (auto _ : state)
        d = aurel::TuningService::detect(path, 90);
    DetectRowResult r;
    r.measured = d.measuredHz > 0;
    r.errCents = r.measured ? aurel::test::centsBetween(d.measuredHz, a4Hz) : 1e9;
    r.decisionOk = decisionRight(d, a4Hz);
    state.counters["err_cents"] = r.measured ? r.errCents : NAN;
    state.counters["decision_ok"] = r.decisionOk ? 1 : 0;
    state.counters["ratio"] = d.ratio;
    state.counters["conf"] = d.confidence;
    std::lock_guard lock(gResultsMutex);
    gDetectResults[row] = r;
}

// One measurement of a generated 4-minute stereo 44.1 kHz song as the quick (12 s) or the
// precise (90 s) measurement reads it, without the YIN re-check.
void detectCostRow(benchmark::State& state, std::string row, int seconds, std::string extension, double target)
{
    static std::map<std::string, std::string> songs;
    std::string& path = songs[extension];
    if (path.empty())
        path = writeDetectFile("song_4min." + extension, aurel::test::chordSignal(440, 44100, 240, 2));
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    ::setenv("AUREL_EST_RECHECK", "0", 1);
    aurel::loadSwitches();
    double cpu = 0;
    aurel::TuningDecision d;
    for (auto _ : state) {
        const double t0 = processCpuSeconds();
        d = aurel::TuningService::detect(path, seconds);
        cpu += processCpuSeconds() - t0;
    }
    ::unsetenv("AUREL_EST_RECHECK");
    aurel::loadSwitches();
    const double perRun = cpu / double(state.iterations());
    state.counters["cpu_s"] = perRun;
    state.counters["within"] = perRun < target ? 1 : 0;
    state.counters["decision_ok"] = decisionRight(d, 440) ? 1 : 0;
    std::lock_guard lock(gResultsMutex);
    gDetectCosts[row] = {perRun, target};
}

void registerDetectRows()
{
    for (const SignalKind& kind : kKinds) {
        if ((kind.material != Material::Scale && kind.material != Material::Chords) || kind.snrDb > 0)
            continue;
        for (const char* extension : {"wav", "flac", "mp3"}) {
            for (const double ref : kReferences) {
                const std::string name = std::string("detect/") + kind.name + "/" + std::to_string(int(ref)) + "Hz/"
                    + extension;
                benchmark::RegisterBenchmark(name.c_str(), detectRow, name, kind, ref, std::string(extension))
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
    for (const char* extension : {"mp3", "flac", "wav"}) {
        const std::string quick = std::string("detectCost/quick12s/") + extension;
        const std::string precise = std::string("detectCost/precise90s/") + extension;
        benchmark::RegisterBenchmark(quick.c_str(), detectCostRow, quick, 12, std::string(extension), 1.0)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(precise.c_str(), detectCostRow, precise, 90, std::string(extension), 0.25)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
}

void printDetectSummary()
{
    if (!gDetectResults.empty() || !gDetectCosts.empty()) {
        int misses = 0;
        std::printf("\nwhole-file detection: rows off by more than 1.5 cents or decided wrongly\n");
        for (const auto& [name, r] : gDetectResults) {
            if (r.measured && std::abs(r.errCents) <= 1.5 && r.decisionOk)
                continue;
            ++misses;
            if (r.measured)
                std::printf("  MISS %-40s err %+7.2f cents, decision %s\n", name.c_str(), r.errCents,
                            r.decisionOk ? "right" : "wrong");
            else
                std::printf("  MISS %-40s no reference, decision %s\n", name.c_str(),
                            r.decisionOk ? "right" : "wrong");
        }
        std::printf("%d of %d detect rows right\n", int(gDetectResults.size()) - misses, int(gDetectResults.size()));
        for (const auto& [name, cost] : gDetectCosts)
            std::printf("%-32s %.3f s CPU per song (goal below %.2f s)%s\n", name.c_str(), cost.first, cost.second,
                        cost.first < cost.second ? "" : "  MISS");
    }
    std::error_code ec;
    if (!gDetectFolder.empty())
        std::filesystem::remove_all(gDetectFolder, ec);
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
    // Read-back of copies re-tuned to 432 Hz, and the robust measurement of song and copy.
    for (const double ref : {440.0, 445.0, 430.0}) {
        const std::string hz = std::to_string(int(ref)) + "Hz";
        const std::string shift = "TuningShift/measure/" + hz + "->432";
        benchmark::RegisterBenchmark(shift.c_str(), shiftMeasureRow, shift, ref)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        const std::string source = "detectRobust/source/" + hz;
        benchmark::RegisterBenchmark(source.c_str(), robustRow, source, ref, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        const std::string copy = "detectRobust/copy/" + hz + "->432";
        benchmark::RegisterBenchmark(copy.c_str(), robustRow, copy, ref, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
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

void printSummaries()
{
    printSummary();
    printShiftSummary();
    printDetectSummary();
}

} // namespace

int main(int argc, char** argv)
{
    registerRows();
    registerDetectRows();
    return aurel::bench::runBenchmarks(argc, argv, printSummaries);
}
