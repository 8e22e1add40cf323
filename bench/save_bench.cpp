// Saving a re-tuned copy of a generated 4-minute song (chords with bass at A4 = 440 Hz,
// stereo 44.1 kHz FLAC) as FLAC and as MP3, the whole pipeline included: the robust
// measurement of the source, decoding, the pitch shift, encoding and the read-back
// measurement of the copy. Each row reports the CPU seconds of the whole process during
// the save ("cpu_s", every thread of the save included), the speed as a multiple of real
// time by CPU time ("x_realtime_cpu" = song seconds / CPU seconds), the same by wall time
// ("wall_s", "x_realtime") and whether the copy came out verified ("verified": 1 or 0).
//
// The goal is to be faster than sox re-tuning the same song on its own: the "sox/..."
// row runs `sox song.flac out.flac pitch -31.77` and reports its CPU seconds
// ("cpu_s", from the child's resource usage) and its speed. A summary after the table
// sets the save rows beside it. sox here writes no MP3, so both rows are compared with
// sox writing FLAC.
//
// Run: build/<dir>/bench/save_bench [--benchmark_filter=...]

#include "bench/BenchSupport.h"
#include "core/save/SavePipeline.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr int kRate = 44100;
constexpr double kSongSeconds = 240;

// The source song, written once for all rows into a folder removed at exit.
struct Source {
    QTemporaryDir dir;
    std::string path;
    bool ok = false;

    Source()
    {
        if (!dir.isValid())
            return;
        // The ledger line of every save goes to a data folder of the run's own, not the
        // user's.
        ::setenv("AUREL_DATA_DIR", (dir.path().toStdString() + "/data").c_str(), 1);
        aurel::loadSwitches();
        const std::string wav = dir.path().toStdString() + "/song.wav";
        path = dir.path().toStdString() + "/song.flac";
        ok = aurel::test::writeWav(wav, aurel::test::chordSignal(440, kRate, kSongSeconds, 2))
            && aurel::test::ffmpegConvert(wav, path);
        std::filesystem::remove(wav);
    }
};

const Source& source()
{
    static const Source s;
    return s;
}

// User and system time of the children waited for so far.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds per row, for the summary.
std::map<std::string, double> gCpuSeconds;

void saveRow(benchmark::State& state, const char* extension)
{
    const Source& src = source();
    if (!src.ok) {
        state.SkipWithError("the source song could not be written");
        return;
    }
    const std::string outFolder = src.dir.path().toStdString() + "/out";
    double wall = 0, cpu = 0;
    bool verified = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = aurel::bench::processCpuSeconds();
        const aurel::SaveResult r = aurel::SavePipeline::save(src.path, outFolder, "song", extension, 0, 0);
        cpu += aurel::bench::processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        verified = r.verified;
        std::filesystem::remove(r.outPath);
    }
    const double perSave = wall / double(state.iterations());
    const double cpuPerSave = cpu / double(state.iterations());
    state.counters["cpu_s"] = cpuPerSave;
    state.counters["x_realtime_cpu"] = cpuPerSave > 0 ? kSongSeconds / cpuPerSave : 0;
    state.counters["wall_s"] = perSave;
    state.counters["x_realtime"] = perSave > 0 ? kSongSeconds / perSave : 0;
    state.counters["verified"] = verified ? 1 : 0;
    gCpuSeconds[std::string("save ") + extension] = cpuPerSave;
}

// The reference: sox re-tuning the same song from 440 to 432 Hz into FLAC.
void soxRow(benchmark::State& state)
{
    const Source& src = source();
    if (!src.ok) {
        state.SkipWithError("the source song could not be written");
        return;
    }
    const std::string out = src.dir.path().toStdString() + "/sox_out.flac";
    const std::string cents = std::to_string(1200 * std::log2(432.0 / 440.0));
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = childCpuSeconds();
        const bool ran = aurel::test::runTool("sox", {src.path, out, "pitch", cents});
        cpu += childCpuSeconds() - c0;
        if (!ran) {
            state.SkipWithError("sox did not run (is it installed?)");
            return;
        }
        std::filesystem::remove(out);
    }
    const double cpuPerRun = cpu / double(state.iterations());
    state.counters["cpu_s"] = cpuPerRun;
    state.counters["x_realtime_cpu"] = cpuPerRun > 0 ? kSongSeconds / cpuPerRun : 0;
    gCpuSeconds["sox"] = cpuPerRun;
}

BENCHMARK_CAPTURE(saveRow, flac, ".flac")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(saveRow, mp3, ".mp3")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(soxRow)->Name("sox/pitch_flac")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void printSummary()
{
    const auto sox = gCpuSeconds.find("sox");
    std::printf("\nCPU seconds per 4-minute song (goal: below sox re-tuning it alone");
    if (sox != gCpuSeconds.end())
        std::printf(", %.2f s = %.0fx real time)\n", sox->second, kSongSeconds / sox->second);
    else
        std::printf("; sox did not run)\n");
    for (const auto& [name, cpu] : gCpuSeconds) {
        if (name == "sox")
            continue;
        std::printf("  %-10s %6.2f s CPU = %5.0fx real time%s\n", name.c_str(), cpu, kSongSeconds / cpu,
                    sox == gCpuSeconds.end() ? "" : (cpu < sox->second ? "  (goal met)" : "  MISS"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return aurel::bench::runBenchmarks(argc, argv, printSummary);
}
