#include "app/Startup.h"

#include "app/engine/PlayerController.h"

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
        std::fprintf(stderr, "[state] state=%d %s\n", s.state, s.message.c_str());
        std::fflush(stderr);
    });
    const std::string path = QString::fromLocal8Bit(argv[2]).toStdString();
    std::fprintf(stderr, "[play-test] open %s\n", path.c_str());
    std::fflush(stderr);
    controller->selectSong(path);
    QTimer::singleShot(playTestRunMs(argc, argv), &app, [&] {
        controller->stop();
        QCoreApplication::exit(0);
    });
    const int rc = app.exec();
    std::fprintf(stderr, "[play-test] exit rc=%d\n", rc);
    std::fflush(stderr);
    controller.reset();
    return rc;
}

} // namespace

int qMain(int argc, char** argv)
{
    const bool playTest = argc > 2 && std::strcmp(argv[1], "--play-test") == 0;
    // The play test needs no screen: without one it still runs.
    if (playTest && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    if (playTest)
        return runPlayTest(app, argc, argv);

    std::fprintf(stderr, "用法：aurel --play-test 音频文件 [毫秒]\n");
    return 2;
}

} // namespace aurel
