// The pitch detector on a generated 4-minute song: wall and CPU seconds of one
// segmented detection on the worker pool, and its error in cents on chords with a noise
// floor at several references. Run: build/<dir>/bench/analysis_detector_bench

#include "core/analysis/PitchDetector.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <map>

namespace {

constexpr double kSongSeconds = 240;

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

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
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
        const double before = cpuSeconds();
        const aurel::PitchResult r = detector->detect(path, 45);
        cpu += cpuSeconds() - before;
        errorCents = r.ok ? aurel::test::centsBetween(r.hz, a4) : 9999;
    }
    state.counters["error_cents"] = errorCents;
    state.counters["cpu_s"] = cpu / double(state.iterations());
}

BENCHMARK(BM_DetectFourMinuteSong)
    ->Arg(4320)->Arg(4400)->Arg(4450)
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
