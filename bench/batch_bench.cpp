// A batch conversion beside sox: 32 generated one-minute songs (chords with bass at A4 =
// 438 ... 445.5 Hz, two songs at each, stereo 44.1 kHz FLAC) re-tuned to 432 Hz by Converter::runBatch on 8
// workers, into FLAC and into MP3, the whole pipeline per song included (the robust
// measurement, decoding, the pitch shift, encoding and the read-back verification), and
// by `xargs -P 8 sox SONG OUT pitch CENTS` on the same files into the same format (sox
// does not measure and does not verify). The batch runs for songs the player has never
// played, and for songs it has measured (their precise measurement is kept in a
// measurement cache that the batch is handed, as the window hands the controller's; the
// measuring itself is not counted). Each figure is the CPU time of the whole batch (every
// thread of the process; sox's from the children's resource usage), the median of paired
// runs, printed with the median of the paired ratios beside its goal: at most 0.9 x sox
// for songs never played, 0.6 x for songs already measured.
//
// Run: build/<dir>/bench/batch_bench [pairs] (3 by default)

#include "bench/BenchSupport.h"
#include "core/analysis/TuningService.h"
#include "core/save/Converter.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#if __has_include("core/cache/KnownEstimates.h")
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/cache/KnownEstimates.h"
#include "core/cache/MeasurementCache.h"
#define AUREL_BENCH_KNOWN_ESTIMATES 1
#endif

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSongs = 32;
constexpr int kWorkers = 8;
constexpr double kSongSeconds = 60;
constexpr double kGoalUnmeasured = 0.9;
constexpr double kGoalMeasured = 0.6;

#ifdef AUREL_BENCH_KNOWN_ESTIMATES
using Known = aurel::KnownEstimate;
#else
using Known = std::function<void()>; // a build without kept estimates: never given one
#endif

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Batch {
    QTemporaryDir dir;
    std::vector<std::string> songs;
    std::vector<double> a4Hz;
    bool ok = false;
};

// The CPU seconds of sox re-tuning every song into `extension` on 8 processes at once;
// negative when sox did not run.
double soxBatch(const Batch& b, const std::string& extension)
{
    const std::string out = b.dir.path().toStdString() + "/sox";
    std::filesystem::create_directories(out);
    const std::string list = b.dir.path().toStdString() + "/sox.list";
    {
        std::ofstream f(list);
        for (size_t i = 0; i < b.songs.size(); ++i) {
            char cents[32];
            std::snprintf(cents, sizeof cents, "%.2f", 1200 * std::log2(432 / b.a4Hz[i]));
            f << b.songs[i] << '\n' << out << "/s" << i << extension << '\n' << cents << '\n';
        }
    }
    const double before = childrenCpuSeconds();
    const bool ran = aurel::test::runTool(
        "xargs", {"-a", list, "-d", "\n", "-n", "3", "-P", std::to_string(kWorkers), "sh", "-c",
                  "exec sox \"$0\" \"$1\" pitch \"$2\""},
        nullptr, 600000);
    const double cpu = childrenCpuSeconds() - before;
    std::filesystem::remove_all(out);
    return ran ? cpu : -1;
}

// The CPU seconds of the batch through the converter; negative when a song failed.
double ourBatch(const Batch& b, const std::string& extension, const Known& known)
{
    const std::string out = b.dir.path().toStdString() + "/out";
    int failed = 0;
    std::string why;
    const auto onItem = [&](int, int, const aurel::Converter::ItemResult& r) {
        if (!r.ok && failed++ == 0)
            why = r.message;
    };
    const double before = aurel::bench::processCpuSeconds();
    aurel::Converter::runBatch(
        b.songs, out, extension, onItem, {}, 0,
        nullptr, {}, nullptr
#ifdef AUREL_BENCH_KNOWN_ESTIMATES
        ,
        known
#endif
    );
#ifndef AUREL_BENCH_KNOWN_ESTIMATES
    (void)known;
#endif
    const double cpu = aurel::bench::processCpuSeconds() - before;
    std::filesystem::remove_all(out);
    if (failed)
        std::printf("%d songs failed, the first: %s\n", failed, why.c_str());
    return failed ? -1 : cpu;
}

void row(const char* what, const Batch& b, const std::string& extension, const std::string& soxExtension,
         const Known& known, double goal, int pairs)
{
    std::vector<double> ours, sox, ratios;
    for (int i = 0; i < pairs; ++i) {
        const double a = ourBatch(b, extension, known);
        const double s = soxBatch(b, soxExtension);
        if (a < 0) {
            std::printf("%-34s a song failed to convert\n", what);
            return;
        }
        if (s < 0) {
            std::printf("%-34s skipped: sox did not run (is it installed?)\n", what);
            return;
        }
        ours.push_back(a);
        sox.push_back(s);
        ratios.push_back(a / s);
    }
    const double ratio = median(ratios);
    std::printf("%-34s ours %6.2f s   sox%s %6.2f s   ratio %.2f x (goal <= %.1f x)%s\n", what, median(ours),
                soxExtension == extension ? "" : " (FLAC)", median(sox), ratio, goal, ratio <= goal ? "" : "  MISS");
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::setenv("AUREL_CONVERT_WORKERS", std::to_string(kWorkers).c_str(), 1);
    Batch b;
    if (!b.dir.isValid())
        return 1;
    // The ledger lines of the saves and the cache go to the run's own data folder.
    ::setenv("AUREL_DATA_DIR", (b.dir.path().toStdString() + "/data").c_str(), 1);
    // The switches as the player reads them at start, with the two above.
    aurel::loadSwitches();
    b.ok = true;
    for (int i = 0; i < kSongs && b.ok; ++i) {
        const std::string path = b.dir.path().toStdString() + "/song" + std::to_string(i) + ".flac";
        const double hz = 438.0 + 0.5 * (i % 16); // the references the conversion bench converts
        b.ok = aurel::test::writeAudioFile(path, aurel::test::chordSignal(hz, 44100, kSongSeconds, 2));
        b.songs.push_back(path);
        b.a4Hz.push_back(hz);
    }
    if (!b.ok) {
        std::printf("the songs could not be written\n");
        return 1;
    }
    const bool soxMp3 = aurel::test::runTool("sh", {"-c", "sox -h | grep -qw mp3"});
    if (!soxMp3)
        std::printf("sox here writes no MP3 (Debian: libsox-fmt-mp3): its MP3 rows are sox writing FLAC\n");
    std::printf("batch of %d one-minute songs on %d workers, CPU seconds, median of %d paired runs\n", kSongs, kWorkers,
                pairs);

    row("never played, FLAC", b, ".flac", ".flac", {}, kGoalUnmeasured, pairs);
    row("never played, MP3", b, ".mp3", soxMp3 ? ".mp3" : ".flac", {}, kGoalUnmeasured, pairs);

#ifdef AUREL_BENCH_KNOWN_ESTIMATES
    // The player's precise measurement of every song, kept as the engine keeps it.
    aurel::MeasurementCache cache(QString::fromStdString(b.dir.path().toStdString() + "/data/cache.json"),
                                  QString::fromStdString(b.dir.path().toStdString() + "/data/save_verify.log"));
    const std::string analysis = aurel::TuningOffsetEstimator::estimateFileAnalysis(90);
    for (const std::string& song : b.songs) {
        const aurel::TuningEstimate e = aurel::TuningService::estimate(song, 90);
        const aurel::TuningDecision d = aurel::TuningService::decide(e);
        cache.put(song, aurel::CacheEntry{.hz = d.measuredHz,
                                          .conf = d.confidence,
                                          .ambiguous = d.ambiguous || !d.decided,
                                          .confirmed = true,
                                          .altHz = d.altHz,
                                          .estimate = aurel::fileEstimateRecord(e, analysis)});
    }
    const Known known = [&cache](const std::string& path, const std::string& name) {
        return aurel::knownEstimateIn(cache, path, name);
    };
    row("measured by the player, FLAC", b, ".flac", ".flac", known, kGoalMeasured, pairs);
    row("measured by the player, MP3", b, ".mp3", soxMp3 ? ".mp3" : ".flac", known, kGoalMeasured, pairs);
#else
    std::printf("measured by the player: this build keeps no file estimates, a batch measures every song\n");
#endif
    return 0;
}
