// The second start of a 100 000-song library: how many songs the background measurement
// takes again although the first run measured them all, and the peak resident memory of
// that start, each beside its goal.
//
// The first run is the program's own: the services over a library.json of tiny song
// files, every song entered in the measurement cache as measured (the precise workers'
// put, through the controller), and the cache written at quit as the player writes it.
// The second start is the window over the same data folder, in a process of its own so
// that its peak memory is its own. A song that is measured again is reported by the
// engine; a song appended last, after the library's check, tells when the one precise
// worker has taken every song queued before it.
//
// Runs on a generated data folder of its own under QT_QPA_PLATFORM=offscreen.
//   second_start_bench [songs]        (100000 when not given)

#include "app/MainWindow.h"
#include "app/engine/PlayerController.h"
#include "app/services/Application.h"
#include "app/services/LibraryStores.h"
#include "bench/GeneratedLibrary.h"
#include "core/config/DeveloperSwitches.h"
#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace aurel {
namespace {

constexpr int kDefaultSongs = 100000;
constexpr int kSongsPerFolder = 500;
constexpr size_t kPutsPerRound = 1000;
constexpr double kPeakGoalMb = 250;
// Neither run may take longer than this; a run that does is reported as such.
constexpr int kRunLimitMs = 30 * 60 * 1000;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs the event loop until `done` holds or the limit has passed; false on the limit.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kRunLimitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

std::vector<std::string> utf8Paths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        out.push_back(path.toStdString());
    return out;
}

// The first run: every library song measured and kept, the cache written at quit.
// Returns how many entries the cache file holds afterwards, -1 when the run failed.
int firstRun(int songs)
{
    std::unordered_set<std::string> measured;
    {
        Application services(Application::InstanceRule::Unguarded);
        services.library().files.load(); // as the library panel does when it is built
        const QStringList library = services.library().files.library();
        if (library.size() != songs)
            return -1;
        PlayerController& controller = services.controller();
        controller.setPitchesCallback([&measured](const std::vector<MeasuredPitch>& changes) {
            for (const MeasuredPitch& change : changes)
                if (change.trusted)
                    measured.insert(change.path);
        });
        // In rounds, so that the threads of the puts do not pile up.
        const std::vector<std::string> all = utf8Paths(library);
        for (size_t from = 0; from < all.size(); from += kPutsPerRound) {
            const size_t to = std::min(all.size(), from + kPutsPerRound);
            for (size_t i = from; i < to; ++i)
                controller.recordMeasurement(all[i], 430 + double(i % 1500) * 0.01, 0.9);
            if (!runUntil([&] { return measured.size() >= to; }))
                return -1;
        }
        services.stop(); // the controller writes the cache
    }
    QFile file(QDir(qEnvironmentVariable("AUREL_DATA_DIR")).filePath(QStringLiteral("detect_cache_v5.json")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // One entry per "sm" member: the stamp every entry carries.
    return int(text.count("\"sm\":"));
}

// The second start, in its own process: the window over the library, until the precise
// worker has taken every song it queued. Prints "measured <n> <seconds> <cpu> <peak MB>".
int secondStart(const QString& lastSong)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuAtStart = processCpuSeconds();
    auto* services = new Application(Application::InstanceRule::Unguarded);
    auto* window = new MainWindow(*services);
    window->show();
    // Every song measured again ends with a report (a tiny file fails), also the last.
    int reports = 0;
    bool lastTaken = false;
    const std::string last = lastSong.toStdString();
    services->controller().setMeasurementCallback([&](const MeasurementReport& report) {
        if (report.path == last)
            lastTaken = true;
        else
            ++reports;
    });
    services->controller().preloadCache({last});
    const bool ended = runUntil([&] { return lastTaken; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuAtStart;
    const double peakMb = bench::statusMb("VmHWM:");
    delete window;
    delete services;
    if (!ended)
        return 2;
    std::printf("measured %d %.2f %.2f %.1f\n", reports, seconds, cpu, peakMb);
    return 0;
}

} // namespace
} // namespace aurel

int main(int argc, char** argv)
{
    using namespace aurel;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One precise worker: the song appended last is then taken after every other.
    qputenv("AUREL_PRECISE_WORKERS", "1");
    if (argc == 3 && std::string(argv[1]) == "--second-start") {
        loadSwitches();
        QApplication app(argc, argv);
        return secondStart(QString::fromUtf8(argv[2]));
    }

    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSongs;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::useDataFolderIn(home);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const QString runtime = home.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    loadSwitches();
    QApplication app(argc, argv);

    // The library: tiny files in folders of 500, with the names a collection has, not
    // measured yet (the first run measures them through the program).
    const QString music = home.filePath("music");
    if (!bench::writeLibrary(music, {.songs = songs, .songsPerFolder = kSongsPerFolder, .measured = false}).ok)
        return 1;
    const QString lastSong = music + QStringLiteral("/last.mp3");
    {
        QFile file(lastSong);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return 1;
    }
    std::printf("second_start_bench: %d songs\n", songs);

    QElapsedTimer timer;
    timer.start();
    const int kept = firstRun(songs);
    if (kept < 0) {
        std::fprintf(stderr, "the first run did not end\n");
        return 1;
    }
    std::printf("  first run: %d songs measured, %d kept in the cache file (%.1f s)\n", songs, kept,
                double(timer.nsecsElapsed()) / 1e9);

    QProcess second;
    // Its diagnostics (a line or two from the decoder for each tiny file) are not shown.
    second.setStandardErrorFile(QProcess::nullDevice());
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-start"), lastSong});
    if (!second.waitForFinished(kRunLimitMs + 60000) || second.exitCode() != 0) {
        std::fprintf(stderr, "the second start did not end (exit %d)\n", second.exitCode());
        return 1;
    }
    const QList<QByteArray> fields = second.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 5 || fields[0] != "measured")
        return 1;
    const int again = fields[1].toInt();
    std::printf("\n");
    bench::goalRow("songs measured again at the second start", again, "", "0", again == 0);
    bench::goalRow("peak resident, second start (window + measuring)", fields[4].toDouble(), "MB", "<=250 MB",
        fields[4].toDouble() <= kPeakGoalMb);
    std::printf("  %-46s %10.1f s    (process CPU %.1f s)\n", "until the background queue was empty",
                fields[2].toDouble(), fields[3].toDouble());
    std::printf("\n  A song measured again here is a tiny file that fails at once; a real song costs\n"
                "  seconds of CPU in the precise measurement.\n");
    return 0;
}
