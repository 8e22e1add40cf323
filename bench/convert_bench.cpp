// Wall time of a batch conversion: 16 generated 1-minute songs (chords with bass at
// A4 = 438 ... 445.5 Hz, stereo 44.1 kHz FLAC) re-tuned into FLAC and into MP3 by
// Converter::runBatch, the whole pipeline per song included (measurement, decoding,
// the pitch shift, encoding and the read-back). Each row converts the batch twice: one
// song after another on one worker ("wall_1_s"), then on the converter's own pool of
// ConvertWorkers() threads ("wall_all_s", "workers"); "scaling" = wall_1_s / wall_all_s.
//
// Run: build/<dir>/bench/convert_bench [--benchmark_filter=...]
// AUREL_CONVERT_WORKERS sets the pool's size (1 ... 16) as it does in the player.

#include "core/config/DeveloperSwitches.h"
#include "core/save/Converter.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSongSeconds = 60;
constexpr int kSongs = 16;

// The batch, written once for all rows into a folder removed at exit.
struct Songs {
    QTemporaryDir dir;
    std::vector<std::string> paths;
    bool ok = false;

    Songs()
    {
        if (!dir.isValid())
            return;
        // The ledger line of every save goes to a folder of the run's own, not the user's.
        ::setenv("AUREL_DATA_DIR", (dir.path().toStdString() + "/data").c_str(), 1);
        // With the switches of the environment (AUREL_CONVERT_WORKERS among them).
        aurel::loadSwitches();
        ok = true;
        for (int i = 0; i < kSongs && ok; ++i) {
            const std::string path = dir.path().toStdString() + "/song" + std::to_string(i) + ".flac";
            const double a4Hz = 438.0 + 0.5 * i;
            ok = aurel::test::writeAudioFile(path, aurel::test::chordSignal(a4Hz, kRate, kSongSeconds, 2));
            paths.push_back(path);
        }
    }
};

const Songs& songs()
{
    static const Songs s;
    return s;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void convertRow(benchmark::State& state, const char* extension)
{
    const Songs& batch = songs();
    if (!batch.ok) {
        state.SkipWithError("the songs could not be written");
        return;
    }
    const std::string outFolder = batch.dir.path().toStdString() + "/out";
    double wallOne = 0, wallAll = 0;
    int failed = 0;
    for (auto _ : state) {
        // One worker: a batch of one song runs on the calling thread, song after song.
        const auto t1 = std::chrono::steady_clock::now();
        for (const std::string& path : batch.paths)
            aurel::Converter::runBatch({path}, outFolder, extension,
                                       [&](int, int, const aurel::Converter::ItemResult& r) { failed += !r.ok; },
                                       {}, 0);
        wallOne += seconds(t1);
        std::filesystem::remove_all(outFolder);

        const auto tAll = std::chrono::steady_clock::now();
        aurel::Converter::runBatch(batch.paths, outFolder, extension,
                                   [&](int, int, const aurel::Converter::ItemResult& r) { failed += !r.ok; },
                                   {}, 0);
        wallAll += seconds(tAll);
        std::filesystem::remove_all(outFolder);
    }
    if (failed > 0) {
        state.SkipWithError("a song failed to convert");
        return;
    }
    const double runs = double(state.iterations());
    state.counters["wall_1_s"] = wallOne / runs;
    state.counters["wall_all_s"] = wallAll / runs;
    state.counters["workers"] = aurel::ConvertWorkers();
    state.counters["scaling"] = wallAll > 0 ? wallOne / wallAll : 0;
}

BENCHMARK_CAPTURE(convertRow, flac, ".flac")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(convertRow, mp3, ".mp3")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
