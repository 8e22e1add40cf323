#include "app/Startup.h"

#include "app/DevProbes.h"
#include "app/MainWindow.h"
#include "app/engine/PlayerController.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/QtTranslations.h"
#include "core/audio/FfmpegLog.h"
#include "core/online/CrashCapture.h"
#include "platform/process/QuitSignals.h"

#include <QApplication>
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

// Plays one file through a bare controller and prints every published state.
int runPlayTest(QApplication& app, int argc, char** argv)
{
    auto controller = PlayerController::create();
    controller->setStateCallback([](const DisplayState& s) {
        std::fprintf(stderr, "[state] state=%d %s\n", int(s.state), s.message.c_str()); // the number, as logged
        std::fflush(stderr);
    });
    const std::string path = QString::fromLocal8Bit(argv[2]).toStdString();
    std::fprintf(stderr, "[play-test] open %s\n", path.c_str());
    std::fflush(stderr);
    controller->selectSong(path);
    auto endRun = [&] {
        controller->stop();
        QCoreApplication::exit(0);
    };
    // A precise timer: Qt's default for two seconds and more is a coarse one, which may
    // fire 5 % early and end the run before its time.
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

    bootLine("[boot] main: constructing MainWindow\n");
    MainWindow window;
    std::fprintf(stderr, "[boot] main: ctor done, duplicate=%d\n", window.isDuplicate() ? 1 : 0);
    std::fflush(stderr);
    // A duplicate has asked the running instance to come to the front and queued the
    // quit: its event loop ends at once, without a window.
    if (!window.isDuplicate())
        window.show();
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

    if (uiProbe)
        return detail::runUiProbe(app, QString::fromLocal8Bit(argv[2]));
    if (lyricContribTest)
        return detail::runLyricContribTest(app, QString::fromLocal8Bit(argv[2]));
    if (playTest)
        return runPlayTest(app, argc, argv);
    if (lyricsProbe)
        return detail::runLyricsProbe(app, QString::fromLocal8Bit(argv[2]));
    if (lyricsWindowProbe)
        return detail::runLyricsWindowProbe(app, QString::fromLocal8Bit(argv[2]));
    if (mainProbe)
        return detail::runMainProbe(app, QString::fromLocal8Bit(argv[2]));
    if (dialogProbe)
        return detail::runDialogProbe(app, QString::fromLocal8Bit(argv[2]));
    return runNormalStart(app);
}

} // namespace aurel
