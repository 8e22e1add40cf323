// A 20 000-song library: the window's construction, one search rebuild, the resident
// memory with the cache loaded and written, and one cache write, each beside its goal.
// The cache write is also timed through the document-building writer it replaced, in
// the same run, with the heap it leaves behind.
//
// Runs on a generated data folder of its own (tiny song files, a library.json naming
// them all and a detect_cache_v5.json measuring them all) under QT_QPA_PLATFORM=offscreen.

#include "app/MainWindow.h"
#include "app/services/Application.h"
#include "app/library/LibraryPanel.h"
#include "bench/GeneratedLibrary.h"
#include "core/cache/CacheJson.h"
#include "core/config/DeveloperSwitches.h"
#include "core/cache/FileStamp.h"
#include "core/cache/MeasurementCache.h"
#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"
#include "tests/support/DocumentCacheText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace aurel {
namespace {

constexpr int kSongs = 20000;
constexpr int kRepeats = 7;

template <typename F>
double medianMs(F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace
} // namespace aurel

int main(int argc, char** argv)
{
    using namespace aurel;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::useDataFolderIn(home);
    loadSwitches();
    QApplication app(argc, argv);

    // The library: tiny files, every one measured with its own stamp.
    const bench::GeneratedLibrary library =
        bench::writeLibrary(home.filePath("music"), {.songs = kSongs, .everyOtherConfirmed = true});
    if (!library.ok)
        return 1;
    const auto& entries = library.entries;
    std::printf("library_bench: %d songs, a cache file of %.1f MB\n", kSongs, double(library.cacheBytes) / 1e6);
    malloc_trim(0);
    const double baseMb = bench::residentMb();

    // The window, shown with all its songs and their pitches.
    QElapsedTimer timer;
    timer.start();
    auto* services = new Application(Application::InstanceRule::Unguarded);
    auto* window = new MainWindow(*services);
    window->show();
    QCoreApplication::processEvents();
    const double windowS = double(timer.nsecsElapsed()) / 1e9;
    auto* panel = window->findChild<LibraryPanel*>();
    const double searchMs = panel ? medianMs([&] { panel->refreshFilter(); }) : 0;
    const double windowMb = bench::residentMb();

    // The cache loaded and written, as the background measurement leaves it.
    MeasurementCache cache;
    timer.restart();
    cache.ensureLoaded();
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    const double writeMs = medianMs([&] { cache.save(); });
    const double afterWritesMb = bench::residentMb();

    // The writer it replaced, on the same entries, and the heap it keeps.
    const double documentMs = medianMs([&] {
        const QByteArray old = test::documentCacheText(entries);
        if (old.isEmpty())
            std::abort();
    });
    const double afterDocumentMb = bench::residentMb();

    std::printf("\n");
    bench::goalRow("window shown (construction + show)", windowS * 1000, "ms", "<=300 ms", windowS <= 0.3);
    bench::goalRow("search rebuild (refreshFilter), median", searchMs, "ms", "<=15 ms", searchMs <= 15);
    bench::goalRow("resident, window shown", windowMb, "MB", "<=150 MB", windowMb <= 150);
    bench::goalRow("resident, + a second cache loaded, 7 writes", afterWritesMb, "MB", "<=150 MB", afterWritesMb <= 150);
    std::printf("  %-44s %9.1f ms\n", "cache load (parse of the file)", loadMs);
    std::printf("  %-44s %9.1f ms   (was %.1f ms through the document)\n", "cache write, direct text + replace, median",
                writeMs, documentMs);
    std::printf("  %-44s %9.1f MB   (data and window before: %.1f MB)\n", "resident after 7 document-built writes",
                afterDocumentMb, baseMb);
    std::printf("\n  The second cache doubles the entries in memory; the window's own cache holds the same.\n");
    delete window;
    delete services;
    return 0;
}
