#include "app/MainWindow.h"
#include "app/library/PlaylistView.h"
#include "core/playlists/Store.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

namespace aurel {
namespace {

QStringList queueRows(const QListWidget* queueList)
{
    QStringList paths;
    for (int i = 0; i < queueList->count(); ++i)
        paths << queueList->item(i)->data(Qt::UserRole).toString();
    return paths;
}

// The library panel inside the program's window, on a data folder of the test's own.
class LibraryInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plist::Store::instance(); // bound to the test program's data folder
        ASSERT_TRUE(home.isValid());
        qputenv("AUREL_DATA_DIR", home.filePath(QStringLiteral("data")).toUtf8());
    }

    QString song(const QString& name)
    {
        const QString path = home.filePath(QStringLiteral("music/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("the library only looks at names");
        return path;
    }

    QTemporaryDir home;
};

TEST_F(LibraryInWindowTest, TheSavedQueueShowsInTheWindowAndAPickedSongGoesToItsHead)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    {
        PlaylistView earlier;
        earlier.addPaths({a, b, c});
        earlier.addToQueue(a);
        earlier.addToQueue(b);
    }

    MainWindow window(nullptr, MainWindow::InstanceRule::Unguarded);
    auto* panel = window.findChild<PlaylistView*>();
    auto* queueList = window.findChild<QListWidget*>(QStringLiteral("queueList"));
    auto* songs = window.findChild<QListWidget*>(QStringLiteral("songList"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(queueList, nullptr);
    ASSERT_NE(songs, nullptr);
    window.show();
    EXPECT_EQ(queueRows(queueList), QStringList({a, b})) << "the queue of the last run";

    // A song added to the queue in the panel reaches the window's queue.
    panel->addToQueue(c);
    EXPECT_EQ(queueRows(queueList), QStringList({a, b, c}));
    panel->removeFromQueue(c);

    // Double-clicking a song that is not queued plays it from the head of the queue,
    // and the panel keeps that order for the next run.
    int row = -1;
    for (int i = 0; i < songs->count(); ++i) {
        if (songs->item(i)->data(Qt::UserRole).toString() == c)
            row = i;
    }
    ASSERT_GE(row, 0);
    const QPoint centre = songs->visualItemRect(songs->item(row)).center();
    QTest::mousePress(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    // The queue list is rebuilt once the button is up, never under the user's hand.
    ASSERT_TRUE(test::waitUntil([&] { return queueRows(queueList) == QStringList({c, a, b}); }))
        << queueRows(queueList).join(", ").toStdString();
    EXPECT_EQ(panel->queue(), QStringList({c, a, b}));
    EXPECT_EQ(PlaylistView().queue(), QStringList({c, a, b})) << "queue.json holds the new order";
}

} // namespace
} // namespace aurel

namespace aurel {
namespace {

TEST_F(LibraryInWindowTest, EveryLibrarySongIsMeasuredInTheBackgroundAfterStart)
{
    const QString tone = home.filePath(QStringLiteral("music/tone440.wav"));
    QDir().mkpath(QFileInfo(tone).absolutePath());
    ASSERT_TRUE(test::writeToneFile(tone.toStdString(), 440.0, 4, 44100, 1));
    {
        PlaylistView earlier;
        earlier.addPaths({tone});
    }
    MainWindow window(nullptr, MainWindow::InstanceRule::Unguarded);
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    ASSERT_TRUE(test::waitUntil([&] {
        QFile f(cacheFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(QFile::encodeName(tone));
    }, 60000)) << "the song gets its measurement without being played";
}

// Two songs measured within 3 s of each other: the second result is not held back by
// the cache's write throttle, neither from its row nor from the file.
TEST_F(LibraryInWindowTest, TwoMeasurementsCloseTogetherBothReachTheirRowsAndTheFile)
{
    const QString first = home.filePath(QStringLiteral("music/first440.wav"));
    const QString second = home.filePath(QStringLiteral("music/second445.wav"));
    QDir().mkpath(QFileInfo(first).absolutePath());
    ASSERT_TRUE(test::writeToneFile(first.toStdString(), 440.0, 4, 44100, 1));
    ASSERT_TRUE(test::writeToneFile(second.toStdString(), 445.0, 4, 44100, 1));
    {
        PlaylistView earlier;
        earlier.addPaths({first, second});
    }
    MainWindow window(nullptr, MainWindow::InstanceRule::Unguarded);
    auto* songs = window.findChild<QListWidget*>(QStringLiteral("songList"));
    ASSERT_NE(songs, nullptr);
    auto tagOf = [&](const QString& path) {
        for (int i = 0; i < songs->count(); ++i)
            if (songs->item(i)->data(Qt::UserRole).toString() == path)
                return songs->item(i)->data(Qt::UserRole + 2).toDouble();
        return -2.0;
    };
    ASSERT_TRUE(test::waitUntil([&] { return tagOf(first) > 0 && tagOf(second) > 0; }, 60000))
        << tagOf(first) << " " << tagOf(second);
    EXPECT_NEAR(tagOf(first), 440.0, 0.5);
    EXPECT_NEAR(tagOf(second), 445.0, 0.5);
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    EXPECT_TRUE(test::waitUntil([&] {
        QFile f(cacheFile);
        const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return text.contains(QFile::encodeName(first)) && text.contains(QFile::encodeName(second));
    }, 10000)) << "the file holds both while the program still runs";
}

} // namespace
} // namespace aurel
