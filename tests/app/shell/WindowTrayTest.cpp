/*
 * Runs the real main window against a fake notification area and checks what closing, the tray
 * icon, its menu and dropped files do. Tests about ending the program run the application's event
 * loop for one action and read its exit code, which tells a completed quit from a program that
 * lives on and from a hang. Modal questions are answered by a helper set up beforehand, because
 * close() does not return until the question is gone. Settings and data go to private folders, so
 * what one window stores can be found by the next window of the same test.
 */
#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/shell/Theme.h"
#include "app/shell/WindowTray.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/FakeTrayHost.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace aurel {
namespace {

using test::u;

// How a run of the event loop ended.
constexpr int kQuit = 0;           // the application's quit went through
// quit() ends the loop with 0, so these codes must be different from 0 and from each other for
// run() to tell the endings apart.
constexpr int kStillRunning = 7;   // everything the action posted ran, and no quit came
constexpr int kStuck = 99;         // a quit began and was cancelled, or a dialog hung
constexpr int kStuckAfterMs = 20000;

// Runs the application's own event loop (the one QCoreApplication::quit ends) with
// `action` as its first event. A quit that the action starts ends the loop with kQuit;
// when none has come once everything the action posted has run, the loop ends with
// kStillRunning.
class EventLoopRun : public QObject {
public:
    // Needs an application whose loop is not yet running, and blocks until that loop ends. The
    // result is one of the three codes above.
    int run(const std::function<void()>& action)
    {
        // Reset here, so one object can be run more than once.
        quitSeen = false;
        qApp->installEventFilter(this);
        // Fires only inside exec(); an action called before it could ask for a quit that has no
        // loop to end and would be lost.
        QTimer::singleShot(0, this, [this, action] {
            action();
            // Posted after whatever the action posted (a queued quit included).
            QTimer::singleShot(0, this, [this] {
                // Once a quit has begun, the verdict is left to it: it ends the loop with kQuit,
                // or, if a window refuses to close, the time limit gives kStuck.
                if (!quitSeen)
                    QCoreApplication::exit(kStillRunning);
            });
        });
        // Local to this call, so a limit that was not reached is dropped on return and cannot end
        // a later run.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(kStuck); });
        // The limit also works while a dialog runs its own nested loop, since exit() leaves the
        // nested loops as well.
        stuck.start(kStuckAfterMs);
        const int result = QCoreApplication::exec();
        qApp->removeEventFilter(this);
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The quit is under way once the application gets its Quit event; from then on
        // only a window refusing to close keeps the loop going.
        if (watched == qApp && event->type() == QEvent::Quit)
            quitSeen = true;
        // Only watches; returning true would swallow the Quit event and the program could not end.
        return false;
    }

private:
    bool quitSeen = false;
};

// Counts every message box that shows up and closes it at once with its escape answer
// (the close question's "取消"), so that an unexpected question cannot hang the test.
class QuestionWatch : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so boxes need not be
    // known in advance.
    QuestionWatch() { qApp->installEventFilter(this); }
    ~QuestionWatch() override { qApp->removeEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++seen;
                // The Show event comes before the box waits for its answer, so the rejection is
                // posted to run afterwards. With the box as context, the call is dropped if the
                // box goes away first.
                QTimer::singleShot(0, box, [box] { box->reject(); });
            }
        }
        return false;
    }
};

// The text has to match exactly. Null is returned both for a missing menu and for a missing entry,
// so callers check before triggering.
QAction* menuEntry(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The program's window with a notification area of the test's own, on settings and a
// data folder of the test's own.
class WindowTrayTest : public ::testing::Test {
protected:
    // Uses `dir`, which is ready because members are built in the order they are declared; `data`
    // must stay below it.
    WindowTrayTest() : data("AUREL_DATA_DIR", QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData()) {}

    // A new window, shown; `tray` points at its notification area.
    std::unique_ptr<MainWindow> openWindow(bool hasArea = true)
    {
        auto host = std::make_unique<test::FakeTrayHost>(hasArea);
        // Taken before the host is moved into the window. The pointer is good only while that
        // window lives, and the next openWindow() points it at a new host.
        tray = host.get();
        auto window =
            std::make_unique<test::WindowUnderTest>(Application::InstanceRule::Unguarded, std::move(host));
        window->show();
        EXPECT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
        return window;
    }

    QTemporaryDir dir;
    test::PrivateSettingsFolder settings;
    test::ScopedSwitch data;
    test::FakeTrayHost* tray = nullptr;
};

TEST_F(WindowTrayTest, TheTrayIconCarriesTheToolTipAndAMenuToShowOrQuit)
{
    const auto window = openWindow();
    EXPECT_TRUE(tray->shown);
    EXPECT_FALSE(tray->icon.isNull());
    EXPECT_EQ(tray->toolTip, u("奥瑞播放器 v2.1.7"));
    ASSERT_FALSE(tray->menu.isNull());
    QStringList entries;
    for (const QAction* action : tray->menu->actions())
        entries << action->text();
    // Compares order and number too; a separator would show up as an extra empty text.
    EXPECT_EQ(entries, QStringList({u("显示主窗口"), u("退出")}));
    EXPECT_EQ(tray->menu->styleSheet(), QLatin1String(theme::kMenu));
    // This setting belongs to the whole application, not to the window, which is why later tests
    // check its value again.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "the program lives on in the tray";
}

TEST_F(WindowTrayTest, WithoutANotificationAreaThereIsNoIconAndClosingEndsTheProgramAtOnce)
{
    const auto window = openWindow(false);
    EXPECT_FALSE(tray->shown);
    EXPECT_TRUE(tray->menu.isNull());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    // Another top-level window stays open: the program ends all the same.
    QWidget other;
    // With this window on screen, Qt's rule about the last closed window does not apply, so the
    // close itself has to bring about the quit.
    other.show();
    QuestionWatch questions;
    EventLoopRun loop;
    EXPECT_EQ(loop.run([&] { window->close(); }), kQuit);
    EXPECT_EQ(questions.seen, 0) << "nothing to ask without a tray icon";
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTrayTest, ClosingAsksAndEachAnswerDoesWhatItSays)
{
    enum class Reply { Button, Escape };
    struct Case {
        // The name describes the case in failure messages; the last three fields are what must
        // hold after the loop has ended.
        const char* name;
        Reply reply;
        const char* button;
        int loopEnd;
        bool windowVisible;
        bool iconStays;
    };
    const Case cases[] = {
        {"收入托盘 hides the window and keeps the program", Reply::Button, "收入托盘", kStillRunning, false, true},
        {"取消 keeps the window", Reply::Button, "取消", kStillRunning, true, true},
        {"Escape is 取消", Reply::Escape, nullptr, kStillRunning, true, true},
        {"直接退出 removes the icon and ends the program", Reply::Button, "直接退出", kQuit, false, false},
    };
    for (const Case& c : cases) {
        const auto window = openWindow();
        QString title, text;
        QStringList buttons;
        bool questionIcon = false;
        // Called while close() is still waiting for the answer. A failed assertion in here leaves
        // only this function, not the whole test.
        test::ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Copied out, because the box may no longer exist when the values are compared after
            // the loop.
            title = box->windowTitle();
            text = box->text();
            questionIcon = box->icon() == QMessageBox::Question;
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            // Must return before the button lookup below, since this case has a null button text.
            if (c.reply == Reply::Escape) {
                box->reject();
                return;
            }
            QAbstractButton* button = test::buttonWithText(box, u(c.button));
            ASSERT_NE(button, nullptr) << c.name;
            button->click();
        });
        EventLoopRun loop;
        bool closed = true;
        // close() is called inside the loop, because the answer to leave needs a running loop to
        // end.
        EXPECT_EQ(loop.run([&] { closed = window->close(); }), c.loopEnd) << c.name;
        ASSERT_TRUE(answerer.answered()) << c.name;
        EXPECT_EQ(title, u("奥瑞播放器")) << c.name;
        EXPECT_EQ(text, u("关闭窗口后要继续在后台运行（收入托盘），还是直接退出？")) << c.name;
        EXPECT_TRUE(questionIcon) << c.name;
        EXPECT_EQ(buttons.size(), 3) << c.name;
        for (const char* expected : {"收入托盘", "直接退出", "取消"})
            EXPECT_TRUE(buttons.contains(u(expected))) << c.name << ": " << expected;
        EXPECT_EQ(window->isVisible(), c.windowVisible) << c.name;
        // Going to the tray hides the window but refuses the close, so close() gives false there,
        // just as it does for 取消. Only the direct exit gives true.
        EXPECT_EQ(closed, c.loopEnd == kQuit) << c.name;
        EXPECT_EQ(tray->shown, c.iconStays) << c.name;
    }
}

TEST_F(WindowTrayTest, TheBalloonShowsTheFirstTimeTheWindowGoesToTheTrayAndNeverAgain)
{
    EXPECT_FALSE(openSettings()->value(QLatin1String(WindowTray::kBalloonShownKey), false).toBool());
    // The answerer has to exist before close() is called, because close() blocks on the question.
    // Afterwards the window is hidden, not destroyed, and can be shown again.
    const auto closeToTray = [](MainWindow& window) {
        test::ModalAnswerer answerer(
            [](QWidget* modal) { test::buttonWithText(modal, QString::fromUtf8("收入托盘"))->click(); });
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(answerer.answered());
        EXPECT_FALSE(window.isVisible());
    };

    {
        // This scope stands for one run of the program: the window is destroyed at its end, while
        // the settings folder lives on in the fixture.
        const auto window = openWindow();
        closeToTray(*window);
        ASSERT_EQ(tray->balloons.size(), 1);
        EXPECT_EQ(tray->balloons[0].title, u("奥瑞播放器还在后台运行"));
        EXPECT_EQ(tray->balloons[0].text, u("双击桌面图标，或点这里的图标，都能找回窗口"));

        // Back on screen, so that the second close is a real trip to the tray.
        window->show();
        closeToTray(*window);
        EXPECT_EQ(tray->balloons.size(), 1) << "the second trip to the tray is silent";
    }
    EXPECT_TRUE(openSettings()->value(QLatin1String(WindowTray::kBalloonShownKey), false).toBool())
        << "kept for the next run";

    // The next run of the program knows the user has seen it.
    const auto next = openWindow();
    // `tray` now points at the new window's host, whose list started empty; a balloon from the
    // first run cannot be counted here.
    closeToTray(*next);
    EXPECT_TRUE(tray->balloons.isEmpty());
}

TEST_F(WindowTrayTest, TheTrayIconAndItsMenuBringTheWindowBack)
{
    enum class Gone { Hidden, Minimised };
    enum class Ask { Click, MenuEntry };
    struct Case {
        const char* name;
        Gone gone;
        Ask ask;
    };
    const Case cases[] = {
        {"click on the icon of a hidden window", Gone::Hidden, Ask::Click},
        {"click on the icon of a minimised window", Gone::Minimised, Ask::Click},
        {"显示主窗口 for a hidden window", Gone::Hidden, Ask::MenuEntry},
        {"显示主窗口 for a minimised window", Gone::Minimised, Ask::MenuEntry},
    };
    for (const Case& c : cases) {
        const auto window = openWindow();
        if (c.gone == Gone::Hidden) {
            window->hide();
        } else {
            window->showMinimized();
            // Minimising can take effect later, so the wait makes sure the window is really gone
            // before it is called back.
            ASSERT_TRUE(test::waitUntil([&] { return window->isMinimized(); })) << c.name;
        }
        if (c.ask == Ask::Click) {
            tray->click();
        } else {
            QAction* show = menuEntry(tray->menu, u("显示主窗口"));
            ASSERT_NE(show, nullptr);
            show->trigger();
        }
        // Qt counts a minimised window as visible, so isVisible() alone would pass the minimised
        // cases without anything having happened.
        EXPECT_TRUE(test::waitUntil([&] { return window->isVisible() && !window->isMinimized(); })) << c.name;
    }
}

TEST_F(WindowTrayTest, TheMenusQuitEndsTheProgramWithoutAQuestion)
{
    struct Case {
        const char* name;
        bool windowShown;
    };
    const Case cases[] = {
        {"window on screen", true},
        {"window in the tray", false},
    };
    for (const Case& c : cases) {
        const auto window = openWindow();
        // Hidden directly and not through close(), so no question comes up before the watch below
        // is in place.
        if (!c.windowShown)
            window->hide();
        QAction* quit = menuEntry(tray->menu, u("退出"));
        ASSERT_NE(quit, nullptr);
        QuestionWatch questions;
        EventLoopRun loop;
        // Triggered inside the loop for the same reason as closing: a quit has an effect only on a
        // loop that runs.
        EXPECT_EQ(loop.run([&] { quit->trigger(); }), kQuit) << c.name << ": the quit went through";
        EXPECT_EQ(questions.seen, 0) << c.name << ": a quit the user chose is not questioned";
        EXPECT_FALSE(window->isVisible()) << c.name;
        EXPECT_FALSE(tray->shown) << c.name << ": the icon leaves with the program";
        // The setting must be back to true when the icon goes, or it would outlive this window and
        // reach whatever runs next in the process.
        EXPECT_TRUE(QApplication::quitOnLastWindowClosed()) << c.name;
    }
}

TEST_F(WindowTrayTest, ClosingAnotherWindowWhileThePlayerSitsInTheTrayKeepsItRunning)
{
    const auto window = openWindow();
    test::ModalAnswerer answerer([](QWidget* modal) { test::buttonWithText(modal, u("收入托盘"))->click(); });
    ASSERT_FALSE(window->close());
    ASSERT_TRUE(answerer.answered());
    ASSERT_FALSE(window->isVisible());

    QWidget other;
    other.show();
    // The window has to be on screen first; closing one that was never shown would not test the
    // rule about the last window.
    ASSERT_TRUE(test::waitUntil([&] { return other.isVisible(); }));
    EventLoopRun loop;
    // The main window is hidden, so this is the last visible one, and with Qt's default setting
    // closing it would end the program.
    EXPECT_EQ(loop.run([&] { other.close(); }), kStillRunning)
        << "the last window on screen closed, but the player still sits in the tray";
    EXPECT_TRUE(tray->shown);
}

// Files and folders dropped on the window, outside the library panel.
class WindowDropTest : public WindowTrayTest {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The name may contain folders, which are created as needed. The default content is no audio,
    // so such a file counts as a song by its name alone.
    QString file(const QString& name, const QByteArray& content = "not a song")
    {
        const QString path = dir.filePath(QStringLiteral("music/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    // True when the window took the drag.
    static bool drop(QWidget* target, QMimeData& data)
    {
        // Sent directly, so the window's answer is known on return. As in a real drag, the drop
        // follows only if entering was accepted.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
};

TEST_F(WindowDropTest, DroppedSongsAndFoldersReachTheLibraryAndTheirSongsAreMeasured)
{
    const QString inner = dir.filePath(QStringLiteral("music/album/cd1/tone.wav"));
    QDir().mkpath(QFileInfo(inner).absolutePath());
    ASSERT_TRUE(test::writeToneFile(inner.toStdString(), 440, 4, 44100, 1));
    // Lies beside the song in the dropped folder and must not turn up in the library.
    file(QStringLiteral("album/cover.jpg"));
    const QString single = file(QStringLiteral("single.mp3"));
    const QString album = dir.filePath(QStringLiteral("music/album"));

    const auto window = openWindow();
    auto* panel = window->findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    // Connected before the drop, so a signal sent while the drop is still being handled is counted
    // too.
    QSignalSpy measured(panel, &LibraryPanel::filesAdded);

    QMimeData urls;
    // Four entries of which two lead to songs: the missing file and the web address must fall away
    // without stopping the others.
    urls.setUrls({QUrl::fromLocalFile(album), QUrl::fromLocalFile(dir.filePath(QStringLiteral("music/gone.mp3"))),
                  QUrl::fromLocalFile(single), QUrl(QStringLiteral("https://example.invalid/x.mp3"))});
    ASSERT_TRUE(drop(window.get(), urls));
    ASSERT_TRUE(test::waitUntil([panel] { return !panel->scanning(); })) << "the folder is walked off the GUI thread";
    EXPECT_EQ(panel->allFiles(), QStringList({inner, single})) << "the folder's song, then the dropped file";
    // One signal carries both songs; a signal for each song or folder would make this 2 or more.
    ASSERT_EQ(measured.count(), 1);
    EXPECT_EQ(measured[0][0].toStringList(), QStringList({inner, single}))
        << "the measurement gets the songs added, not the folder";

    QMimeData text;
    // The path of an existing file, but as plain text and not as a URL, so it must not be taken
    // for a dropped file.
    text.setText(single);
    EXPECT_FALSE(drop(window.get(), text)) << "a drag without files is refused";
    EXPECT_EQ(panel->allFiles(), QStringList({inner, single}));

    const QString cacheFile = dir.filePath(QStringLiteral("data/detect_cache_v5.json"));
    // The cache is opened afresh on each try, because it may not exist yet or may not hold the
    // song yet. Only the tone file is looked for; the dropped mp3 holds no audio.
    EXPECT_TRUE(test::waitUntil([&] {
        QFile cache(cacheFile);
        return cache.open(QIODevice::ReadOnly) && cache.readAll().contains(QFile::encodeName(inner));
    }, 60000)) << "the song found in the dropped folder is measured without being played";
}

} // namespace
} // namespace aurel
