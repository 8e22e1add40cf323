// Wall time of saving a re-tuned copy of a generated 4-minute song (chords with bass at
// A4 = 440 Hz, stereo 44.1 kHz FLAC) as FLAC and as MP3, the whole pipeline included:
// the robust measurement of the source, decoding, the pitch shift, encoding and the
// read-back measurement of the copy. Each row reports the seconds of wall time
// ("wall_s"), the speed as a multiple of real time ("x_realtime" = song seconds / wall
// seconds) and whether the copy came out verified ("verified": 1 or 0).
//
// Run: build/<dir>/bench/save_bench [--benchmark_filter=...]

#include "core/save/SavePipeline.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

void saveRow(benchmark::State& state, const char* extension)
{
    const Source& src = source();
    if (!src.ok) {
        state.SkipWithError("the source song could not be written");
        return;
    }
    const std::string outFolder = src.dir.path().toStdString() + "/out";
    double wall = 0;
    bool verified = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const aurel::SaveResult r = aurel::SavePipeline::save(src.path, outFolder, "song", extension, 0, 0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        verified = r.verified;
        std::filesystem::remove(r.outPath);
    }
    const double perSave = wall / double(state.iterations());
    state.counters["wall_s"] = perSave;
    state.counters["x_realtime"] = perSave > 0 ? kSongSeconds / perSave : 0;
    state.counters["verified"] = verified ? 1 : 0;
}

BENCHMARK_CAPTURE(saveRow, flac, ".flac")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(saveRow, mp3, ".mp3")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
