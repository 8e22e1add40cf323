#include "app/Startup.h"

#include "app/dev/DevProbes.h"
#include "app/MainWindow.h"
#include "app/engine/PlayerController.h"
#include "app/services/Application.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/QtTranslations.h"
#include "core/audio/FfmpegLog.h"
#include "core/config/DeveloperSwitches.h"
#include "core/online/CrashCapture.h"
#include "platform/process/QuitSignals.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace aurel {
namespace {

constexpr int kDefaultPlayTestMs = 7000;
constexpr int kMinPlayTestMs = 1000;
// Records left by a crash of an earlier run go out once the window is up.
constexpr int kCrashFlushDelayMs = 2500;

// The exit code of a run whose path argument cannot be used.
constexpr int kUnusablePathExit = 2;
const char* const kNameNotUtf8 = "⛔ 文件名不是 UTF-8 编码，无法使用：";

const char* const kUiProbe = "--ui-probe";
const char* const kPlayTest = "--play-test";
const char* const kLyricsProbe = "--lyrics-probe";
const char* const kLyricsWindowProbe = "--lyrics-win-probe";
const char* const kLyricContribTest = "--lyric-contrib-test";
const char* const kMainProbe = "--main-probe";
const char* const kDialogProbe = "--dialog-probe";

void bootLine(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

// The run time of "--play-test": the given decimal when it fits an int and is at least
// 1000 ms, else 7000 ms.
int playTestRunMs(int argc, char** argv)
{
    if (argc < 4)
        return kDefaultPlayTestMs;
    bool ok = false;
    const qlonglong ms = QString::fromLocal8Bit(argv[3]).toLongLong(&ok, 10);
    if (!ok || ms < kMinPlayTestMs || ms > INT_MAX)
        return kDefaultPlayTestMs;
    return int(ms);
}

// A path argument as the window's text. Arguments are the system's bytes; a name
// whose bytes are not UTF-8 cannot be carried as text here, so that is said, rather
// than a changed name passed on and then reported as a missing file.
bool textPathArgument(const char* argument, QString* path)
{
    const QByteArray bytes(argument);
    *path = QFile::decodeName(bytes);
    if (QFile::encodeName(*path) == bytes)
        return true;
    std::fprintf(stderr, "%s%s\n", kNameNotUtf8, path->toUtf8().constData());
    std::fflush(stderr);
    return false;
}

// Plays one file through a bare controller and prints every published state.
int runPlayTest(QApplication& app, int argc, char** argv)
{
    auto controller = PlayerController::create();
    controller->setStateCallback([](const DisplayState& s) {
        std::fprintf(stderr, "[state] state=%d %s\n", int(s.state), s.message.c_str()); // the number, as logged
        std::fflush(stderr);
    });
    // The system's bytes, as the file system names the file: the engine opens songs by
    // their bytes, so a name that is not UTF-8 plays as well.
    const std::string path = argv[2];
    std::fprintf(stderr, "[play-test] open %s\n", path.c_str());
    std::fflush(stderr);
    controller->selectSong(path);
    auto endRun = [&] {
        controller->stop();
        QCoreApplication::exit(0);
    };
    // Precise: a coarse timer of seconds may fire 5 % early, and the run is to last the
    // time it was given.
    QTimer::singleShot(playTestRunMs(argc, argv), Qt::PreciseTimer, &app, endRun);
    // A kill or Ctrl+C ends the run the same way, so the measurements are still written.
    const auto quitSignals = QuitSignals::create([&] {
        bootLine("[play-test] quit requested by signal\n");
        endRun();
    });
    const int rc = app.exec();
    std::fprintf(stderr, "[play-test] exit rc=%d\n", rc);
    std::fflush(stderr);
    controller.reset();
    return rc;
}

// The program's ordinary life: one window per user, the event loop, the exit code.
int runNormalStart(QApplication& app)
{
    QApplication::setApplicationName(QString::fromUtf8("奥瑞播放器"));
    QApplication::setOrganizationName(QStringLiteral("Aurel"));
    QTimer::singleShot(kCrashFlushDelayMs, &app, [] { crash::flushPending(); });

    // The services first: their single-instance claim comes before anything else is
    // made or started, so a duplicate start starts nothing.
    Application services(Application::InstanceRule::Guarded);
    bootLine("[boot] main: constructing MainWindow\n");
    MainWindow window(services);
    std::fprintf(stderr, "[boot] main: ctor done, duplicate=%d\n", window.isDuplicate() ? 1 : 0);
    std::fflush(stderr);
    // A duplicate has asked the running instance to come to the front and queued the
    // quit: its event loop ends at once, without a window.
    if (!window.isDuplicate()) {
        window.show();
        services.start();
    }
    // A logout or Ctrl+C quits the way the window's own quit does: the cache, lists and
    // settings are written, the workers end.
    const auto quitSignals = QuitSignals::create([&window] { window.quitProgram(); });
    bootLine("[boot] main: entering exec\n");
    return app.exec();
}

// A developer switch counts only with at least one argument after it, and only byte
// for byte; anything else (a file name alone, an unknown switch) is a normal start.
bool isSwitch(int argc, char** argv, const char* name)
{
    return argc > 2 && std::strcmp(argv[1], name) == 0;
}

} // namespace

int qMain(int argc, char** argv)
{
    // First of all, so that a crash anywhere later leaves its record.
    crash::install();
    // The developer switches, read once for the whole run; everything after reads them.
    loadSwitches();
    applyFfmpegLogLevel();

    const bool uiProbe = isSwitch(argc, argv, kUiProbe);
    const bool playTest = isSwitch(argc, argv, kPlayTest);
    const bool lyricsProbe = isSwitch(argc, argv, kLyricsProbe);
    const bool lyricsWindowProbe = isSwitch(argc, argv, kLyricsWindowProbe);
    const bool lyricContribTest = isSwitch(argc, argv, kLyricContribTest);
    const bool mainProbe = isSwitch(argc, argv, kMainProbe);
    const bool dialogProbe = isSwitch(argc, argv, kDialogProbe);
    // The play test and the screenshot probes need no screen: without one they draw
    // off screen.
    if ((uiProbe || playTest || lyricsProbe || lyricsWindowProbe || lyricContribTest || mainProbe || dialogProbe)
        && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    style::installDarkDialogs(&app);
    installQtTranslations(&app);

    if (playTest)
        return runPlayTest(app, argc, argv);
    // Every other switch takes its path as text.
    QString path;
    if ((uiProbe || lyricContribTest || lyricsProbe || lyricsWindowProbe || mainProbe || dialogProbe)
        && !textPathArgument(argv[2], &path))
        return kUnusablePathExit;
    if (uiProbe)
        return detail::runUiProbe(app, path);
    if (lyricContribTest)
        return detail::runLyricContribTest(app, path);
    if (lyricsProbe)
        return detail::runLyricsProbe(app, path);
    if (lyricsWindowProbe)
        return detail::runLyricsWindowProbe(app, path);
    if (mainProbe)
        return detail::runMainProbe(app, path);
    if (dialogProbe)
        return detail::runDialogProbe(app, path);
    return runNormalStart(app);
}

} // namespace aurel
