// The library window at 1 000, 20 000 and 100 000 songs: the window shown (constructed,
// shown and its song list painted once), the resident memory then and once every row
// shows its measured pitch, and one search keystroke in the real window (the rows
// filtered for the text typed and the list painted again). Each row prints its goal
// beside its figure; the growth from 1 000 to 100 000 songs is printed as time and
// memory per 1 000 songs.
//
// Each size runs in a process of its own (the program starts itself with the size), so
// that one size's memory and caches do not colour the next. Every process makes its own
// data folder: tiny song files, a library.json naming them all and a
// detect_cache_v5.json measuring them all, as a second start of the player finds them.
// Runs under QT_QPA_PLATFORM=offscreen.
//
//   library_scale_bench             every size, with the table
//   library_scale_bench 20000       one size, its figures as one "DATA" line

#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/services/Application.h"
#include "bench/GeneratedLibrary.h"
#include "core/cache/CacheJson.h"
#include "core/cache/FileStamp.h"
#include "core/cache/MeasurementCache.h"
#include "core/config/DeveloperSwitches.h"
#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace aurel {
namespace {

constexpr int kSizes[] = {1000, 20000, 100000};
constexpr int kSongsPerFolder = 500;
constexpr int kSearchCycles = 3;
constexpr int kWaitForPitchesMs = 120000;

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

template <typename Done>
bool processUntil(Done&& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One size, in this process: prints "DATA songs shown_ms rss_shown_mb rss_tagged_mb
// key_median_ms key_max_ms rows_after_last_query".
int runOne(int songs)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::useDataFolderIn(home);
    qputenv("HOME", home.path().toUtf8());

    // The library: tiny files, every one measured with its own stamp (generated in a
    // scope of its own, so that its lists are gone before the window is measured).
    if (!bench::writeLibrary(home.filePath("music"), {.songs = songs, .songsPerFolder = kSongsPerFolder}).ok)
        return 1;
    malloc_trim(0);

    // The window, from nothing to its song list painted once.
    QElapsedTimer timer;
    timer.start();
    auto* services = new Application(Application::InstanceRule::Unguarded);
    auto* window = new MainWindow(*services);
    window->resize(1200, 800);
    auto* panel = window->findChild<LibraryPanel*>();
    auto* rows = window->findChild<QAbstractItemView*>(QStringLiteral("songList"));
    auto* search = window->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    if (!panel || !rows || !search)
        return 1;
    PaintCounter painted;
    rows->viewport()->installEventFilter(&painted);
    window->show();
    if (!processUntil([&] { return painted.paints > 0; }, 30000))
        return 1;
    const double shownMs = double(timer.nsecsElapsed()) / 1e6;
    const double shownMb = bench::residentMb();

    // Every row shows its pitch once the engine has read its cache.
    auto lastRowTagged = [&] {
        QAbstractItemModel* model = rows->model();
        const int count = model->rowCount();
        return count == songs && model->index(count - 1, 0).data(Qt::UserRole + 2).toDouble() > 0;
    };
    if (!processUntil(lastRowTagged, kWaitForPitchesMs))
        return 1;
    const double taggedMb = bench::residentMb();

    // Keystrokes: from an empty box to one letter that every name holds, a digit that a
    // third hold, initials that none do, a Chinese character that all do. The rows the
    // search timer would rebuild are rebuilt at once, and the list painted.
    const char* const queries[] = {"s", "7", "ml", "歌"};
    std::vector<double> keyMs;
    for (int cycle = 0; cycle < kSearchCycles; ++cycle) {
        for (const char* query : queries) {
            search->setText(QString());
            panel->refreshFilter();
            rows->viewport()->repaint();
            search->setText(QString::fromUtf8(query));
            timer.restart();
            panel->refreshFilter();
            rows->viewport()->repaint();
            keyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const int lastRows = rows->model()->rowCount();
    std::sort(keyMs.begin(), keyMs.end());
    std::printf("DATA %d %.2f %.1f %.1f %.3f %.3f %d\n", songs, shownMs, shownMb, taggedMb, keyMs[keyMs.size() / 2],
                keyMs.back(), lastRows);
    std::fflush(stdout);
    delete window;
    delete services;
    return 0;
}

struct Figures {
    double shownMs = 0;
    double shownMb = 0;
    double taggedMb = 0;
    double keyMedianMs = 0;
    double keyMaxMs = 0;
};

void row(const char* what, int songs, double value, const char* unit, const char* goal, const char* verdict)
{
    std::printf("  %-40s %7d %9.2f %-3s  goal %-26s %s\n", what, songs, value, unit, goal, verdict);
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

int runAll(const QString& program)
{
    std::map<int, Figures> all;
    for (const int songs : kSizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {QString::number(songs)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("library_scale_bench: the run at %d songs failed\n", songs);
            return 1;
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.startsWith("DATA "))
                continue;
            Figures f;
            int n = 0;
            int shownRows = 0;
            if (std::sscanf(line.constData(), "DATA %d %lf %lf %lf %lf %lf %d", &n, &f.shownMs, &f.shownMb,
                            &f.taggedMb, &f.keyMedianMs, &f.keyMaxMs, &shownRows)
                == 7)
                all[n] = f;
        }
        if (!all.count(songs)) {
            std::printf("library_scale_bench: no figures from the run at %d songs\n", songs);
            return 1;
        }
    }

    const Figures& small = all[1000];
    const Figures& mid = all[20000];
    const Figures& large = all[100000];
    std::printf("library_scale_bench (Release build, offscreen, one process per size)\n\n");
    std::printf("  %-40s %7s %9s\n", "what", "songs", "figure");
    row("search keystroke, median", 1000, small.keyMedianMs, "ms", "-", "");
    row("search keystroke, median", 20000, mid.keyMedianMs, "ms", "<=10 ms", verdict(mid.keyMedianMs <= 10));
    row("search keystroke, median", 100000, large.keyMedianMs, "ms", "<=50 ms", verdict(large.keyMedianMs <= 50));
    row("search keystroke, slowest", 100000, large.keyMaxMs, "ms", "-", "");
    row("window shown (built + first paint)", 1000, small.shownMs, "ms", "-", "");
    row("window shown (built + first paint)", 20000, mid.shownMs, "ms", "<=150 ms (Audacious 0.15 s)",
        verdict(mid.shownMs <= 150));
    row("window shown (built + first paint)", 100000, large.shownMs, "ms", "<=250 ms", verdict(large.shownMs <= 250));
    for (const int songs : kSizes) {
        row("resident, window shown", songs, all[songs].shownMb, "MB", "linear", "");
        row("resident, every row tagged", songs, all[songs].taggedMb, "MB", "linear", "");
    }
    // Linear: the cost of a further 1 000 songs is about the same from 1 000 to 20 000 as
    // from 20 000 to 100 000 (within a quarter).
    auto per1000 = [](double from, double to, int fromSongs, int toSongs) {
        return (to - from) / (double(toSongs - fromSongs) / 1000.0);
    };
    auto linear = [](double a, double b) {
        const double top = std::max(std::fabs(a), std::fabs(b));
        return top < 1e-9 || std::fabs(a - b) <= 0.25 * top;
    };
    const double keyLow = per1000(small.keyMedianMs, mid.keyMedianMs, 1000, 20000);
    const double keyHigh = per1000(mid.keyMedianMs, large.keyMedianMs, 20000, 100000);
    const double memLow = per1000(small.taggedMb, mid.taggedMb, 1000, 20000);
    const double memHigh = per1000(mid.taggedMb, large.taggedMb, 20000, 100000);
    const double shownLow = per1000(small.shownMs, mid.shownMs, 1000, 20000);
    const double shownHigh = per1000(mid.shownMs, large.shownMs, 20000, 100000);
    // A keystroke's fixed part (the paint of the rows in view) is most of it at 1 000
    // songs: its growth is judged by the whole figure, which must grow no faster than the
    // number of songs (within a quarter) from 20 000 to 100 000.
    const double keyGrowth = mid.keyMedianMs > 0 ? large.keyMedianMs / mid.keyMedianMs : 0;
    std::printf("\n  growth per 1 000 songs          1k->20k    20k->100k   goal\n");
    std::printf("  search keystroke (ms)          %8.3f    %8.3f     x%.2f from 20k to 100k songs (x5.00): "
                "no faster than linear: %s\n",
                keyLow, keyHigh, keyGrowth, verdict(keyGrowth <= 1.25 * 5));
    std::printf("  window shown (ms)              %8.3f    %8.3f     linear: %s\n", shownLow, shownHigh,
                verdict(linear(shownLow, shownHigh)));
    std::printf("  resident, every row tagged (MB)%8.3f    %8.3f     linear: %s\n", memLow, memHigh,
                verdict(linear(memLow, memHigh)));
    return 0;
}

} // namespace
} // namespace aurel

int main(int argc, char** argv)
{
    using namespace aurel;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1) {
        const int songs = std::atoi(argv[1]);
        if (songs <= 0)
            return 2;
        QTemporaryDir settingsHome;
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
        loadSwitches();
        QApplication app(argc, argv);
        return runOne(songs);
    }
    QCoreApplication app(argc, argv);
    return runAll(QCoreApplication::applicationFilePath());
}
