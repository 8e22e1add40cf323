// The pitch detector on a generated 4-minute song: wall and CPU seconds of one
// segmented detection on the worker pool ("cpu_s": the whole process, every worker
// included), and its error in cents on chords with a noise floor at several references.
// A summary after the table prints each row's CPU seconds beside the goal of 3 s per
// 4-minute song. Run: build/<dir>/bench/analysis_detector_bench

#include "bench/BenchSupport.h"
#include "core/analysis/PitchDetector.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

constexpr double kSongSeconds = 240;
constexpr double kGoalCpuSeconds = 3;

// CPU seconds per reference, for the summary.
std::map<double, double> gCpu;

// One FLAC per reference, made once per run.
const std::string& songFile(double a4)
{
    static QTemporaryDir dir;
    static std::map<double, std::string> files;
    auto& path = files[a4];
    if (path.empty()) {
        aurel::test::Pcm pcm = aurel::test::chordSignal(a4, 44100, kSongSeconds, 2);
        aurel::test::addPinkNoise(pcm, 25);
        const std::string wav = dir.path().toStdString() + "/song" + std::to_string(int(a4 * 10)) + ".wav";
        path = wav.substr(0, wav.size() - 4) + ".flac";
        if (!aurel::test::writeWav(wav, pcm) || !aurel::test::ffmpegConvert(wav, path))
            path.clear();
    }
    return path;
}

void BM_DetectFourMinuteSong(benchmark::State& state)
{
    const double a4 = double(state.range(0)) / 10.0;
    const std::string& path = songFile(a4);
    if (path.empty()) {
        state.SkipWithError("could not generate the song (is ffmpeg installed?)");
        return;
    }
    auto detector = aurel::PitchDetector::create();
    double errorCents = 0, cpu = 0;
    for (auto _ : state) {
        const double before = aurel::bench::processCpuSeconds();
        const aurel::PitchResult r = detector->detect(path, 45);
        cpu += aurel::bench::processCpuSeconds() - before;
        errorCents = r.ok ? aurel::test::centsBetween(r.hz, a4) : 9999;
    }
    state.counters["error_cents"] = errorCents;
    state.counters["cpu_s"] = cpu / double(state.iterations());
    gCpu[a4] = cpu / double(state.iterations());
}

BENCHMARK(BM_DetectFourMinuteSong)
    ->Arg(4320)->Arg(4400)->Arg(4450)
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void printSummary()
{
    std::printf("\ndetector CPU per 4-minute song (goal <= %.0f s)\n", kGoalCpuSeconds);
    for (const auto& [a4, cpu] : gCpu)
        std::printf("  A4 = %.1f Hz  %6.2f s CPU%s\n", a4, cpu, cpu <= kGoalCpuSeconds ? "" : "  MISS");
}

} // namespace

int main(int argc, char** argv)
{
    return aurel::bench::runBenchmarks(argc, argv, printSummary);
}
