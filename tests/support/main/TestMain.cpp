// The entry point of every test program: a Qt application object exists for the whole
// run (QApplication for the widget tests, QCoreApplication for the rest), so tests can
// use timers, processes and queued calls.

#include "core/audio/FfmpegLog.h"
#include "core/config/DeveloperSwitches.h"
#include "tests/support/ProcessStateGuard.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

#ifdef AUREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No test reads or writes the user's own settings or data: every test program starts
    // with private folders (a test that needs its own sets them again before first use).
    QTemporaryDir home;
    const QByteArray base = home.path().toUtf8();
    qputenv("AUREL_DATA_DIR", base + "/data");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/share");
    qputenv("XDG_STATE_HOME", base + "/state");
    // Qt reads XDG_CONFIG_HOME once, at the first settings object of the process. Were
    // that made while a test had pointed the variable at a private user of its own, every
    // later settings write would go into that user's folder after it is removed, and
    // leave it behind in the temporary folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(base + "/config"));
    // Every window a test builds (in this process or a program it starts) shares on
    // 127.0.0.1 only, on ports the system picks, so tests running side by side never
    // meet on the player's fixed ports nor offer anything to the network.
    qputenv("AUREL_LAN_HTTP_PORT", "0");
    qputenv("AUREL_LAN_UDP_PORT", "0");
    // The developer switches as the program reads them at start: the ones above and the
    // ones the test command or the caller set before the program started. A test
    // changes one only through ScopedSwitch.
    aurel::loadSwitches();
    // The test output shows the tests' own failures, not FFmpeg's remarks on the damaged
    // files the tests make on purpose (AUREL_FFMPEG_LOG=1 shows them).
    aurel::applyFfmpegLogLevel();
    TestApplication app(argc, argv);
    // Owned by gtest's listener list once appended.
    auto* guard = new aurel::test::ProcessStateGuard;
    ::testing::UnitTest::GetInstance()->listeners().Append(guard);
    const int rc = RUN_ALL_TESTS();
    if (guard->failures() > 0) {
        std::fprintf(stderr, "[process state] %d test(s) or suite(s) left the process changed\n", guard->failures());
        return 1;
    }
    return rc;
}
