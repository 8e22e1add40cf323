/*
 * Exercises the play queue from three sides: the row delegate on a bare list, the empty list's
 * hint, and the list inside a whole window with a real controller behind it. The window tests act
 * through signals, clicks and model moves, then wait until labels and row data show the result,
 * because playback answers later than the call that caused it. Each row carries its path in
 * Qt::UserRole and its playing flag in the role after it, and those two roles are what the helpers
 * compare. Data, home and settings folders have to be redirected before a window or panel is made,
 * and the window has to go before them. Where a moment passes too quickly for the labels, a log of
 * controller snapshots is searched instead.
 */
#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/services/LibraryStores.h"
#include "app/queue/PlayQueueList.h"
#include "app/queue/QueueItemDelegate.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MenuChoice.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/SongRows.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurel {
namespace {

using test::u;

// Takes the first id afresh on each round, since a removal changes the container being read. The
// loop ends because the list shrinks with each removal.
void removeEveryUserList(plist::Store& store)
{
    while (!store.lists.isEmpty())
        store.remove(store.lists.first().id);
}

// ---------------------------------------------------------------------------------
// The row painting and the "－" button, on a list of its own.

class QueueRowTest : public ::testing::Test {
protected:
    // Gives the row the two values the delegate reads: the path, from which it shows the file
    // name, and the flag for the playing row. Passing the list to the item's constructor appends
    // the item and hands its ownership to the list.
    void SetUp() override
    {
        list.resize(400, 200);
        auto* item = new QListWidgetItem(&list);
        item->setData(Qt::UserRole, QStringLiteral("/music/album/Song One.flac"));
        item->setData(Qt::UserRole + 1, 0);
    }

    // The row painted into an image of its own size, in the given view state.
    QImage paintRow(int currentFlag, QStyle::State state)
    {
        // The flag stays on the item after the call, so it is written for each painting; a plain
        // row painted after a playing one would otherwise keep the mark.
        list.item(0)->setData(Qt::UserRole + 1, currentFlag);
        QStyleOptionViewItem option;
        // Fills in palette, rect and state from the widget, so the row's own rect and the wanted
        // state have to be assigned after it or they would be overwritten.
        option.initFrom(&list);
        option.rect = QRect(0, 0, 360, 30);
        option.state = state;
        QImage image(option.rect.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels. Black differs from the row fills the test expects,
        // so a background the delegate leaves unpainted shows up as a wrong colour.
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, list.model()->index(0, 0));
        // Ends the painting before the image is returned, because a QImage must not be handed on
        // while a painter is still active on it.
        painter.end();
        return image;
    }

    // The rightmost column of the text area (left of the button) with a pixel that
    // differs from the row's fill; -1 when the text area is blank.
    static int rightmostInk(const QImage& image, QRgb fill)
    {
        // Columns are visited from left to right and the last hit wins. For a row 360 wide the
        // scan covers x = 0 to 327, which stays clear of the button that starts at 360 - 26 = 334.
        int last = -1;
        for (int x = 0; x < image.width() - 32; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != fill)
                    last = x;
        return last;
    }
    // Compares by the summed distance of the three channels, because smoothed text seldom has its
    // exact pen colour everywhere. For #dddddd a pixel of #d0d0d0 is 3 * 13 = 39 away and counts,
    // while #cfcfcf is 42 away and does not. Columns from xEnd on are not looked at.
    static bool hasPixelNear(const QImage& image, QColor colour, int xEnd)
    {
        for (int x = 0; x < xEnd; ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue()) < 40)
                    return true;
            }
        return false;
    }

    // The delegate is not installed on this list. The tests call its paint, editorEvent and
    // sizeHint themselves, and the list serves as the model and as the source of the palette.
    QListWidget list;
    QueueItemDelegate delegate;
};

// Paints the same single row under different flags and view states and reads back pixels. The
// corner pixel (2, 2) lies outside the text and so gives the fill, while the text is judged by how
// far it reaches and by its colour.
TEST_F(QueueRowTest, EveryRowShowsItsFileNameAndThePlayingRowStandsOut)
{
    const QRgb plain = qRgb(0x1a, 0x0a, 0x2e);
    const QImage row = paintRow(0, QStyle::State_Enabled);
    EXPECT_EQ(row.pixel(2, 2), plain) << "row background";
    // Kept for the comparison with the playing row below. A blank row would give -1, which is why
    // the extent is asserted before anything is measured against it.
    const int plainInk = rightmostInk(row, plain);
    ASSERT_GT(plainInk, 8) << "the row shows no text";
    EXPECT_TRUE(hasPixelNear(row, QColor(0xdd, 0xdd, 0xdd), 300)) << "the name is drawn in light grey";
    // The "－" button: a rounded box of its own colour at the right end.
    EXPECT_EQ(row.pixelColor(360 - 26 + 3, 15), QColor(0x4a, 0x3a, 0x6e));

    const QImage current = paintRow(1, QStyle::State_Enabled);
    // The mark before the name and the one behind it make the text longer, so the ink has to end
    // further right than that of the same name unmarked.
    EXPECT_GT(rightmostInk(current, plain), plainInk) << "the playing row reads \"▶ name（当前）\"";
    EXPECT_TRUE(hasPixelNear(current, QColor(0x7c, 0x4d, 0xff), 300)) << "the playing row is drawn in the accent";

    EXPECT_EQ(paintRow(0, QStyle::State_Enabled | QStyle::State_Selected).pixel(2, 2), qRgb(0x7c, 0x4d, 0xff));
    EXPECT_EQ(paintRow(0, QStyle::State_Enabled | QStyle::State_MouseOver).pixel(2, 2), qRgb(0x3d, 0x2b, 0x5e));
    // Height 30 is the part that matters, as the window test further down relies on it for its
    // click. The width of 0 asks for no horizontal room of its own.
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), list.model()->index(0, 0)), QSize(0, 30));
}

// Sends hand-made mouse events straight to the delegate. The row's rect starts at y = 60 rather
// than 0, so a delegate that took the position as relative to the row would miss its button.
TEST_F(QueueRowTest, OnlyALeftReleaseOnTheMinusButtonRemovesTheSong)
{
    QStringList removed;
    const QRect rect(0, 60, 360, 30);
    // The point is (345, 75): 11 pixels into the 26 at the right end, and half way down a row that
    // spans y = 60 to 90.
    const QPointF onButton(360 - 26 + 11, 75);
    struct Case {
        const char* what;
        QEvent::Type type;
        Qt::MouseButton button;
        QPointF position;
        bool removes;
    };
    // Each refused case differs from the accepted one in a single respect: place, mouse button or
    // event type. The last position, y = 63.4, is still inside the row but above the box, so the
    // hit area is the button and not the whole right end of the row.
    const Case cases[] = {
        {"left release on the button", QEvent::MouseButtonRelease, Qt::LeftButton, onButton, true},
        {"left release on the name", QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(40, 75), false},
        {"right release on the button", QEvent::MouseButtonRelease, Qt::RightButton, onButton, false},
        {"left press on the button", QEvent::MouseButtonPress, Qt::LeftButton, onButton, false},
        {"just above the button", QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(345, 63.4), false},
    };
    delegate.removeCallback = [&](const QString& path) { removed << path; };
    QStyleOptionViewItem option;
    option.rect = rect;
    for (const Case& c : cases) {
        // Emptied before each event, so a path left by an earlier case cannot count for the next
        // one.
        removed.clear();
        QMouseEvent event(c.type, c.position, c.position, c.button, c.button, Qt::NoModifier);
        const bool consumed = delegate.editorEvent(&event, list.model(), option, list.model()->index(0, 0));
        EXPECT_EQ(!removed.isEmpty(), c.removes) << c.what;
        if (c.removes) {
            EXPECT_TRUE(consumed) << c.what;
            EXPECT_EQ(removed, QStringList{QStringLiteral("/music/album/Song One.flac")}) << c.what;
        }
    }

    // Without a callback the release must still be consumed, and the delegate must not try to call
    // through the empty one.
    delegate.removeCallback = nullptr;
    QMouseEvent release(QEvent::MouseButtonRelease, onButton, onButton, Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    EXPECT_TRUE(delegate.editorEvent(&release, list.model(), option, list.model()->index(0, 0)))
        << "a click on the button never reaches the list, even with nothing to call";
}

// Builds a name far too wide for 300 pixels and checks the cut with the metrics that made it. For
// the playing row the marks count towards the width as well, so the name gives way and not the
// mark. A short name passes through without an ellipsis.
TEST(QueueRowText, ALongNameIsCutInItsMiddleBeforeTheMinusButton)
{
    const QFont font;
    const QFontMetrics metrics(font);
    const QString name = QString(200, QLatin1Char('x')) + QStringLiteral(" end.flac");
    const int width = 300;
    for (bool current : {false, true}) {
        const QString text = QueueItemDelegate::rowText(name, current, metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(text), width) << current;
        // U+2026 is the single ellipsis character. Three separate dots would not match.
        EXPECT_TRUE(text.contains(QChar(0x2026))) << current;
        EXPECT_TRUE(text.contains(QStringLiteral(" end.flac"))) << "the extension stays in view";
        if (current) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("▶ ")));
            EXPECT_TRUE(text.endsWith(QStringLiteral("（当前）"))) << "the mark stays in view";
        }
    }
    EXPECT_EQ(QueueItemDelegate::rowText(QStringLiteral("short.mp3"), true, metrics, width),
              QStringLiteral("▶ short.mp3（当前）"));
}

// Needs no sound server or window of the program: the list is made directly on an empty playlist
// store in a temporary folder, and its hint is recognised by colour.
TEST(QueueEmptyList, AnEmptyQueueSaysHowItGetsFilled)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    plist::Store playlists(home.filePath(QStringLiteral("playlists.json")));
    PlayQueueList list(playlists);
    list.resize(560, 200);
    list.show();
    auto hintPixels = [&] {
        // Renders the viewport into a pixmap, so the count does not depend on whether another
        // window covers the list on the screen.
        const QImage image = list.viewport()->grab().toImage();
        int found = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The addition binds tighter than the comparison, so the three distances are
                // summed first and the resulting true or false then adds 1 or 0. A pixel counts
                // when it is less than 30 in total from #8a7fa8.
                found += std::abs(c.red() - 0x8a) + std::abs(c.green() - 0x7f) + std::abs(c.blue() - 0xa8) < 30;
            }
        return found;
    };
    EXPECT_FALSE(PlayQueueList::emptyHint().isEmpty());
    // Asks for a clear number of pixels rather than an exact one, since the count depends on the
    // font in use.
    EXPECT_GT(hintPixels(), 50) << "the empty list shows its hint line";
    list.showSongs({QStringLiteral("/music/a.mp3")});
    EXPECT_EQ(hintPixels(), 0) << "a list with songs shows no hint";
}

// ---------------------------------------------------------------------------------
// The list inside the program's window, with the real controller on a sound server.

const QByteArray& givenPulseServer()
{
    // Read once, at the first call. Later changes of the variable within this process do not alter
    // the answer, so the first call has to come before anything here sets the variable.
    static const QByteArray given = qgetenv("PULSE_SERVER");
    return given;
}

// The window's data, home and settings folders inside `home`, for a test of its own,
// and the lists of the panels the test makes without a window (the window's services
// have their own, on the same files); each is put back when this goes.
struct FoldersIn {
    // Needs a folder that outlives this object, since all these paths lie inside it. The stores
    // get their path spelled out, so they do not depend on the variables that are set after them.
    explicit FoldersIn(const QTemporaryDir& home)
        : stores(home.filePath(QStringLiteral("data/playlists.json")))
        , data("AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData())
        , userHome("HOME", QFile::encodeName(home.filePath(QStringLiteral("home"))).constData())
        , appData("APPDATA", QFile::encodeName(home.filePath(QStringLiteral("appdata"))).constData())
    {
    }

    // Members are built in this order and undone in the reverse one: the settings folder and the
    // variables are put back first, and the stores go last.
    LibraryStores stores;
    test::ScopedSwitch data;
    test::ScopedEnv userHome;
    test::ScopedEnv appData;
    test::PrivateSettingsFolder settings;
};

// Runs the whole window on a queue saved beforehand. Four songs exist, a to d; the first three are
// queued and d stays out, so the tests have a song that is in the library but not in the queue.
class QueueListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the window and its widgets without checking them again. TearDown still runs.
        ASSERT_TRUE(home.isValid());
        // A server named from outside is used as it is; without one, each test starts its own. It
        // has to be running before the window is created further down.
        if (givenPulseServer().isEmpty()) {
            pulse = std::make_unique<test::PrivatePulseServer>();
            ASSERT_TRUE(pulse->running()) << pulse->log();
            pulse->useForThisProcess();
        }
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            const QString path = home.filePath(QStringLiteral("music/") + QLatin1String(name));
            // The folder has to exist before the first tone file can be written into it. For the
            // later files the call finds it there and changes nothing.
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(test::writeToneFile(path.toStdString(), 440, 3, 44100, 1));
            songs << path;
        }
        {
            // The queue of an earlier run: a, b, c.
            LibraryPanel earlier{folders.stores};
            // All four songs enter the library, but the loop below queues just the first three.
            // This panel is gone at the end of the block, before the window is made, so the window
            // starts from what was saved and not from a live panel.
            earlier.addPaths(songs);
            for (int i = 0; i < 3; ++i)
                earlier.addToQueue(songs[i]);
        }
        // Created last, because from here on it uses the folders, the variables and the sound
        // server set up above.
        window = std::make_unique<test::WindowUnderTest>();
        panel = window->findChild<LibraryPanel*>();
        queueList = window->findChild<QListWidget*>(QStringLiteral("queueList"));
        status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(queueList, nullptr);
        ASSERT_NE(status, nullptr);
    }
    // The window goes while the server, the variables and the folders it works with are still in
    // place. After a SetUp that broke off early the pointer is null and the reset does nothing.
    void TearDown() override { window.reset(); }

    // Paths in the order the rows stand now. This is what the list shows, which can differ from
    // panel->queue() while a playlist or a selection is playing.
    QStringList rows() const
    {
        QStringList paths;
        for (int row = 0; row < queueList->count(); ++row)
            paths << queueList->item(row)->data(Qt::UserRole).toString();
        return paths;
    }
    // One number per row, 1 for the playing one. With c playing in a, b, c the result is {0, 0,
    // 1}.
    QList<int> flags() const
    {
        QList<int> out;
        for (int row = 0; row < queueList->count(); ++row)
            out << queueList->item(row)->data(Qt::UserRole + 1).toInt();
        return out;
    }
    // Looks the label up on each call, so it stays right after a test has replaced the window; the
    // stored widget pointers do not.
    QString songLine() const { return window->findChild<QLabel*>(QStringLiteral("songLabel"))->text(); }
    void showWindow()
    {
        // Needed by the tests that click at real positions or use the native window handle. Tests
        // that just emit signals leave the window hidden.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Declared ahead of the folders, which are initialised from it, and therefore destroyed after
    // them.
    QTemporaryDir home;
    FoldersIn folders{home};
    std::unique_ptr<test::PrivatePulseServer> pulse;
    QStringList songs;
    std::unique_ptr<test::WindowUnderTest> window;
    LibraryPanel* panel = nullptr;
    QListWidget* queueList = nullptr;
    QLabel* status = nullptr;
};

// Double-clicks are given as the list's own signal. The song line reads name, place counted from
// one, and length, so row 2 of three shows as 3/3.
TEST_F(QueueListTest, DoubleClickingARowPlaysItWithinTheQueue)
{
    const QStringList queued = songs.mid(0, 3);
    ASSERT_EQ(rows(), queued);

    // The controller has no list yet: the queue becomes its list, from row 2.
    emit queueList->itemDoubleClicked(queueList->item(2));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("c.wav（3/3）"); })) << songLine().toStdString();
    // Waited for on its own, since the highlight need not change in the same moment as the song
    // line.
    ASSERT_TRUE(test::waitUntil([&] { return flags() == QList<int>({0, 0, 1}); }));

    // It plays exactly the queue now: a jump within it.
    emit queueList->itemDoubleClicked(queueList->item(0));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("a.wav（1/3）"); })) << songLine().toStdString();

    // A single song played with the user's reference, outside the queue: a double-click
    // hands the queue to the controller again.
    {
        // The stored reference makes the window announce d as set by hand. The sync writes the
        // value out, so that settings opened elsewhere find it when the song starts.
        auto settings = openSettings();
        settings->setValue(QStringLiteral("userHz_") + songs[3], 440.0);
        settings->sync();
    }
    window->playSong(songs[3]);
    ASSERT_TRUE(test::waitUntil([&] { return status->text() == u("▶ 手动指定 440.0Hz→432Hz"); }))
        << status->text().toStdString();
    // Playing d alone leaves the saved queue on show, which is what makes the next double-click on
    // row 1 a start from outside the queue.
    EXPECT_EQ(rows(), songs.mid(0, 3));
    emit queueList->itemDoubleClicked(queueList->item(1));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("b.wav（2/3）"); })) << songLine().toStdString();
}

// Requests a two-song playlist from the panel with start rows inside and outside its range, and
// checks that what plays and what is saved stay apart.
TEST_F(QueueListTest, PlayingAUserPlaylistClampsTheStartAndLeavesTheSavedQueue)
{
    struct Case {
        int index;
        const char* line;
    };
    // With two songs, 5 is brought down to the last row, -1 is raised to the first, and 1 stays as
    // it is. The expected line changes from case to case, so a line left over from the previous
    // one cannot satisfy the wait.
    const Case cases[] = {{5, "d.wav（2/2）"}, {-1, "c.wav（1/2）"}, {1, "d.wav（2/2）"}};
    QSignalSpy queueChanges(panel, &LibraryPanel::queueChanged);
    QSignalSpy libraryChanges(panel, &LibraryPanel::libraryChanged);
    for (const Case& c : cases) {
        emit panel->userListPlayRequested({songs[2], songs[3]}, c.index);
        EXPECT_EQ(status->text(), u("🎧 歌单已载入播放队列（2 首）")) << c.index;
        EXPECT_EQ(rows(), QStringList({songs[2], songs[3]})) << c.index;
        ASSERT_TRUE(test::waitUntil([&] { return songLine() == u(c.line); }))
            << c.index << ": " << songLine().toStdString();
    }
    EXPECT_EQ(panel->queue(), songs.mid(0, 3)) << "the saved queue keeps its songs";
    EXPECT_EQ(queueChanges.count() + libraryChanges.count(), 0);

    // The emit below runs its slots at once and no events are handled before the comparison, so a
    // difference in the status could come only from the empty request itself.
    const QString before = status->text();
    emit panel->userListPlayRequested({}, 0);
    EXPECT_EQ(rows(), QStringList({songs[2], songs[3]})) << "an empty playlist changes nothing";
    EXPECT_EQ(status->text(), before);
}

// The selection's own order counts, not the library's: d before b gives d as 1/2. An empty
// selection is tried first, while the saved queue is still on show and a change would be seen.
TEST_F(QueueListTest, PlaySelectedMakesTheSelectionTheQueueFromItsFirstSong)
{
    emit panel->playSelectedRequested({});
    EXPECT_EQ(rows(), songs.mid(0, 3)) << "an empty selection changes nothing";

    emit panel->playSelectedRequested({songs[3], songs[1]});
    EXPECT_EQ(rows(), QStringList({songs[3], songs[1]}));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("d.wav（1/2）"); })) << songLine().toStdString();
}

// Moves rows through the model, as a drag inside the list does, once to no effect and once for
// real. The playing song is a, so its place in the new order shows whether the controller
// followed.
TEST_F(QueueListTest, ADragReordersTheQueueStoresItAndThePlayingSongGoesOn)
{
    emit queueList->itemDoubleClicked(queueList->item(0)); // a plays, entry 1 of 3
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("a.wav（1/3）"); })) << songLine().toStdString();
    QSignalSpy queueChanges(panel, &LibraryPanel::queueChanged);
    QSignalSpy libraryChanges(panel, &LibraryPanel::libraryChanged);

    // Dropped back where it was: the rows moved and moved back before the reorder ran.
    ASSERT_TRUE(queueList->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2));
    // The target of moveRow counts rows as they stood before the move. So 0 to 2 turns a, b, c
    // into b, a, c, and 1 to 0 puts a back in front.
    ASSERT_TRUE(queueList->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0));
    // Stays null until the timer has run, and the wait below looks for exactly that.
    QString untold;
    QTimer::singleShot(0, window.get(), [&] { untold = status->text(); });
    ASSERT_TRUE(test::waitUntil([&] { return !untold.isNull(); }));
    EXPECT_NE(untold, u("✅ 播放队列已重排（3 首）"));
    EXPECT_EQ(rows(), songs.mid(0, 3));

    // a (playing) goes to the end. The reorder runs once the model has settled; the
    // status is read right after it, before the controller's next snapshot replaces it.
    ASSERT_TRUE(queueList->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    QString told;
    // A zero timer started after the move gets its turn behind the reorder that the move set off.
    // Reading the label directly here would come before the reorder.
    QTimer::singleShot(0, window.get(), [&] { told = status->text(); });
    ASSERT_TRUE(test::waitUntil([&] { return !told.isNull(); }));
    EXPECT_EQ(told, u("✅ 播放队列已重排（3 首）"));
    const QStringList reordered = {songs[1], songs[2], songs[0]};
    EXPECT_EQ(rows(), reordered);
    EXPECT_EQ(panel->queue(), reordered);
    // A fresh panel on the same stores has to load the queue from disk, so this checks what was
    // saved and not what the window's panel holds in memory.
    EXPECT_EQ(LibraryPanel(folders.stores).queue(), reordered) << "queue.json holds the new order";
    EXPECT_EQ(queueChanges.count() + libraryChanges.count(), 0)
        << "the panel announced a change the window made itself";
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("a.wav（3/3）"); }))
        << "the playing song goes on at its new place: " << songLine().toStdString();
    EXPECT_EQ(flags(), QList<int>({0, 0, 1}));
}

// Changes the saved queue through the panel while its songs are the ones playing. The rows follow
// at once, and the controller takes the new list over afterwards without touching the paused song.
TEST_F(QueueListTest, ASavedQueueChangeReachesThePlayingListAndThePlayingSongGoesOn)
{
    emit queueList->itemDoubleClicked(queueList->item(1)); // b plays, entry 2 of 3
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("b.wav（2/3）"); })) << songLine().toStdString();
    // Paused, so that b is still the song when the changes arrive.
    auto* play = window->findChild<QPushButton*>(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    play->click();
    // The button names what a click would do next, so this text is the sign that the song is
    // paused.
    ASSERT_TRUE(test::waitUntil([&] { return play->text() == u("⏯ 播放"); }));

    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList rows;
        const char* line;
        QList<int> flags;
    };
    // The cases build on each other. Adding d makes b 2 of 4; removing a then moves b up to 1 of
    // 3, and its flag moves from the second row to the first.
    const Case cases[] = {
        {"a song added behind", [&] { panel->addToQueue(songs[3]); }, songs, "b.wav（2/4）", {0, 1, 0, 0}},
        {"the song before it removed", [&] { panel->removeFromQueue(songs[0]); },
         QStringList({songs[1], songs[2], songs[3]}), "b.wav（1/3）", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        c.change();
        // Compared without waiting, because the rows are rebuilt before the panel's call returns
        // as long as no mouse button is held.
        EXPECT_EQ(rows(), c.rows) << c.what;
        ASSERT_TRUE(test::waitUntil([&] { return songLine() == u(c.line); }))
            << c.what << ": the controller plays the saved queue, b at its new place: " << songLine().toStdString();
        EXPECT_EQ(flags(), c.flags) << c.what;
        EXPECT_EQ(play->text(), u("⏯ 播放")) << c.what << ": the song is neither restarted nor stopped";
    }
}

// Rebuilding the rows during a press would pull them from under a drag, so the refresh has to be
// put off. The test proves both halves: no change while the button is down, and the change after
// it is up.
TEST_F(QueueListTest, AQueueChangeWhileTheMouseButtonIsHeldWaitsForItsRelease)
{
    showWindow();
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPoint blank(4, 4);
    // Pressed on the native window, so that the application's own record of held buttons changes.
    // The next line makes sure it did, as the rest of the test means nothing otherwise.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, blank);
    ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
    panel->addToQueue(songs[3]);
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(rows(), songs.mid(0, 3)) << "the list was rebuilt under the user's hand";

    // Also needed for the tests that follow: the held button is state of the whole application and
    // would stay down for them.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, blank);
    ASSERT_TRUE(test::waitUntil([&] { return rows() == songs; })) << "the refresh after the release";
}

// Uses real clicks from the row to the saved file. The queue shrinks from a, b, c to a, c by the
// row button and then to nothing by the clear button, so the steps have to keep this order.
TEST_F(QueueListTest, TheMinusButtonAndTheClearButtonEmptyTheSavedQueue)
{
    showWindow();
    const QRect rect = queueList->visualItemRect(queueList->item(1));
    ASSERT_EQ(rect.height(), 30);
    // Asks the delegate for the button's place, so the click follows a change of its layout.
    const QRectF button = QueueItemDelegate::removeButtonRect(rect);
    QTest::mouseClick(queueList->viewport(), Qt::LeftButton, Qt::NoModifier, button.center().toPoint());
    // The removal runs after the click has been handled, not inside it, because the row clicked on
    // must not vanish while its own event is being processed.
    ASSERT_TRUE(test::waitUntil([&] { return rows() == QStringList({songs[0], songs[2]}); }));
    EXPECT_EQ(LibraryPanel(folders.stores).queue(), QStringList({songs[0], songs[2]}));

    // A click on the name only selects the row.
    QTest::mouseClick(queueList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      queueList->visualItemRect(queueList->item(0)).center() - QPoint(60, 0));
    ASSERT_TRUE(test::waitForPostedEvents()) << "a removal would be posted by the click";
    EXPECT_EQ(rows(), QStringList({songs[0], songs[2]}));
    EXPECT_EQ(queueList->currentRow(), 0);

    auto* clear = window->findChild<QPushButton*>(QStringLiteral("clearQueueButton"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    // The button asks first, with the count, as "🧹 清空" does for the library.
    QString title;
    QString question;
    QString defaultAnswer;
    // The popup handler has to be in place before the click: the question is modal, so the click
    // does not return until somebody has answered it. The reply is captured by value, as the
    // handler runs later than the line that creates it.
    auto answer = [&](const char* reply) {
        test::onNextPopup([&, reply](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            question = box->text();
            // A box without a default button gives an empty text, so the comparison below fails
            // with a message instead of reading through a null pointer.
            defaultAnswer = box->defaultButton() ? box->defaultButton()->text() : QString();
            QAbstractButton* button = test::buttonWithText(box, u(reply));
            ASSERT_NE(button, nullptr) << reply;
            button->click();
        });
        QTest::mouseClick(clear, Qt::LeftButton);
    };
    // Cancelling comes first, because it leaves the two songs in place for the confirmed run. The
    // count of 2 in the question is the queue without b.
    answer("取消");
    EXPECT_EQ(title, u("清空播放队列"));
    EXPECT_EQ(question, u("确定清空播放队列中的 2 首歌？\n（只清队列，曲库和硬盘上的文件都不动）"));
    EXPECT_EQ(defaultAnswer, u("取消")) << "Enter keeps the queue";
    EXPECT_EQ(rows(), QStringList({songs[0], songs[2]})) << "取消 keeps the queue";
    EXPECT_EQ(LibraryPanel(folders.stores).queue(), QStringList({songs[0], songs[2]}));

    answer("清空");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(LibraryPanel(folders.stores).queue().isEmpty()) << "the cleared queue is kept for the next run";
}

// Every snapshot the controller publishes while the log lives: what the window shows
// only for a moment (a song that played for a second before it broke off).
class SnapshotLog {
public:
    // Registers itself with the controller and keeps a copy of each snapshot. The listener holds
    // the address of this object, so the log cannot be copied and must end before the controller
    // does.
    explicit SnapshotLog(PlayerController& controller)
        : controller(controller)
        , id(controller.addStateListener([this](const DisplayState& s) { seen.push_back(s); }))
    {
    }
    ~SnapshotLog() { controller.removeStateListener(id); }
    SnapshotLog(const SnapshotLog&) = delete;
    SnapshotLog& operator=(const SnapshotLog&) = delete;

    size_t size() const { return seen.size(); }
    // The first snapshot from `from` on that `match` accepts, or null.
    const DisplayState* first(size_t from, const std::function<bool(const DisplayState&)>& match) const
    {
        // Searches in order of arrival. The result points into the vector and may become invalid
        // with the next snapshot, so use it before events run again or turn it into an index.
        for (size_t i = from; i < seen.size(); ++i)
            if (match(seen[i]))
                return &seen[i];
        return nullptr;
    }
    // Null maps to the current size, so a search starting from there sees just the snapshots still
    // to come.
    size_t indexOf(const DisplayState* s) const { return s ? size_t(s - seen.data()) : seen.size(); }
    // The songs and states seen from `from` on, for a failure's message.
    std::string since(size_t from) const
    {
        std::string out;
        for (size_t i = from; i < seen.size(); ++i)
            out += QFileInfo(QString::fromStdString(seen[i].path)).fileName().toStdString() + ":"
                + std::to_string(int(seen[i].state)) + "@" + std::to_string(seen[i].position) + " ";
        return out;
    }

private:
    PlayerController& controller;
    // Declared before the id, because the listener that is registered to obtain the id writes into
    // this vector.
    std::vector<DisplayState> seen;
    StateListenerId id;
};

// Stepping over a song that cannot be played goes on in the direction the user stepped:
// ⏮ from the song after a broken one lands on the song before it, and ▶ after the
// listening stopped on a failed song plays the next playable one. The broken song plays
// a moment of sound and then fails while playing, as a damaged copy does.
TEST_F(QueueListTest, SteppingOverABrokenSongKeepsTheUsersDirection)
{
    const QString broken = home.filePath(QStringLiteral("music/cut.flac"));
    ASSERT_TRUE(test::writeSongThatBreaksOff(broken.toStdString(), 2, 20));
    const QString before = home.filePath(QStringLiteral("music/before.wav"));
    const QString after = home.filePath(QStringLiteral("music/after.wav"));
    ASSERT_TRUE(test::writeToneFile(before.toStdString(), 440, 20, 44100, 1));
    ASSERT_TRUE(test::writeToneFile(after.toStdString(), 440, 20, 44100, 1));
    auto* prev = window->findChild<QPushButton*>(QStringLiteral("prevButton"));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("playButton"));
    ASSERT_NE(prev, nullptr);
    ASSERT_NE(play, nullptr);
    const SnapshotLog log(window->application().controller());
    // Both labels are needed: the song line can already name a song that has not begun to play,
    // and the status alone does not tell which song it belongs to.
    auto heard = [&](const QString& path) {
        return songLine().startsWith(QFileInfo(path).fileName()) && status->text().startsWith(QStringLiteral("▶"));
    };
    auto isSong = [](const QString& path) {
        return [path = path.toStdString()](const DisplayState& s) { return s.path == path; };
    };
    // Matches the exact message for a read that broke off. A file that could not be opened at all
    // fails in another way and would not count here.
    auto failedWhilePlaying = [&](const std::string& path) {
        return [path](const DisplayState& s) {
            return s.path == path && s.state == PlayState::Error && s.songUnplayable
                && s.message == "⛔ 读取中断：文件未能读到结尾（可能已被截断，或所在磁盘、网络已断开）";
        };
    };
    // The first song heard (playing, past its start) from `from` on.
    auto firstHeard = [&](size_t from) {
        return log.first(from, [](const DisplayState& s) { return s.state == PlayState::Playing && s.position > 0; });
    };

    window->setPlayQueue({before, broken, after}, 2);
    ASSERT_TRUE(test::waitUntil([&] { return heard(after); }, 30000)) << songLine().toStdString();
    // Lets snapshots that are already on their way arrive before the mark is set, so that what
    // follows it was caused by the click.
    ASSERT_TRUE(test::waitForPostedEvents());
    size_t mark = log.size();
    QTest::mouseClick(prev, Qt::LeftButton);
    // The broken song is heard, then fails where its file breaks off (not its end).
    ASSERT_TRUE(test::waitUntil([&] { return log.first(mark, failedWhilePlaying(broken.toStdString())); }, 30000))
        << log.since(mark);
    // Proves that the song was really under way. Without this a file refused right at its start
    // could pass for one that breaks off while playing.
    const DisplayState* brokenHeard = log.first(mark, [&](const DisplayState& s) {
        return s.path == broken.toStdString() && s.state == PlayState::Playing && s.position > 0.5;
    });
    ASSERT_NE(brokenHeard, nullptr) << "the broken song played a moment before it failed: " << log.since(mark);
    // Moves the mark to the failure itself. The broken song's own playing snapshots lie before it,
    // so the next song heard after the mark is the one the controller chose.
    mark = log.indexOf(log.first(mark, failedWhilePlaying(broken.toStdString())));
    ASSERT_TRUE(test::waitUntil([&] { return firstHeard(mark) != nullptr; }, 30000)) << log.since(mark);
    // Looks at the first song heard and not just at whether the earlier one was heard at some
    // point. A detour forwards to the song after the broken one would show up here.
    ASSERT_EQ(firstHeard(mark)->path, before.toStdString())
        << "⏮ passes the broken song backwards: " << log.since(mark);
    ASSERT_TRUE(test::waitUntil([&] { return heard(before); }, 30000)) << songLine().toStdString();

    // A picked song that fails stops the listening on its error; ▶ then goes on to the
    // next playable song instead of trying the same file again. The same for a file that
    // fails while it plays and one that cannot be opened at all.
    const QString junk = home.filePath(QStringLiteral("music/junk.mp3"));
    {
        QFile file(junk);
        // Opened in a block of its own, so the file is flushed and closed before the player reads
        // it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    }
    for (const QString& failing : {broken, junk}) {
        const QString name = QFileInfo(failing).fileName();
        SCOPED_TRACE(name.toStdString());
        // Starts again from a playable song for each kind of failure, so the failing one is
        // reached by the user's pick and not by running on from the song before.
        window->setPlayQueue({before, failing, after}, 0);
        ASSERT_TRUE(test::waitUntil([&] { return heard(before); }, 30000)) << songLine().toStdString();
        mark = log.size();
        emit queueList->itemDoubleClicked(queueList->item(1));
        // Waits for the controller's error first and for the window's label after it, because the
        // label follows the snapshot.
        ASSERT_TRUE(test::waitUntil([&] {
            return log.first(mark, [&](const DisplayState& s) {
                return s.path == failing.toStdString() && s.state == PlayState::Error && s.songUnplayable;
            });
        }, 30000)) << log.since(mark);
        ASSERT_TRUE(test::waitUntil([&] { return status->text().startsWith(u("⛔")); }, 30000))
            << status->text().toStdString();
        ASSERT_TRUE(test::waitForPostedEvents());
        EXPECT_TRUE(songLine().startsWith(name)) << "a picked song stops on its error";
        // Set after the posted events are through. A late snapshot of the failed song would
        // otherwise look like a second attempt at it.
        mark = log.size();
        QTest::mouseClick(play, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return log.first(mark, isSong(after)); }, 30000))
            << "▶ after a failed song: " << log.since(mark);
        EXPECT_EQ(log.first(mark, isSong(failing)), nullptr)
            << "▶ does not try the failed file again: " << log.since(mark);
        ASSERT_TRUE(test::waitUntil([&] { return heard(after); }, 30000)) << songLine().toStdString();
    }
}

TEST(QueueListWindowTest, AddedFilesAreMeasuredInTheBackground)
{
    // A window without library songs of its own, so the added song is the only one
    // waiting for measurement (the cache file is written at most every few seconds).
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Made before the window and therefore destroyed after it, so the window finds the redirected
    // folders for its whole life, including anything it writes while closing.
    const FoldersIn folders(home);
    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);

    const QString added = home.filePath(QStringLiteral("elsewhere/new.wav"));
    QDir().mkpath(QFileInfo(added).absolutePath());
    ASSERT_TRUE(test::writeToneFile(added.toStdString(), 440, 4, 44100, 1));
    // Emitted in the panel's place, so the test covers what the window does with added files and
    // not how the panel collects them.
    emit panel->filesAdded({added});
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    ASSERT_TRUE(test::waitUntil([&] {
        // Opened anew on each try: the file may not exist yet, and a later write is seen by a
        // fresh read.
        QFile f(cacheFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(QFile::encodeName(added));
    }, 60000)) << "the added song gets its measurement without being played";
}

// Drops a folder with one song at its top and one a level deeper, then checks the two files the
// measurement leaves behind: the cache has to name a song, and the failure list must not name the
// folder.
TEST(QueueListWindowTest, ADroppedFolderHasItsSongsMeasuredAndIsNeverTakenForASong)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const FoldersIn folders(home);
    const QString folder = home.filePath(QStringLiteral("dropped"));
    const QString first = folder + QStringLiteral("/one.wav");
    const QString second = folder + QStringLiteral("/inner/two.wav");
    QDir().mkpath(folder + QStringLiteral("/inner"));
    ASSERT_TRUE(test::writeToneFile(first.toStdString(), 440, 4, 44100, 1));
    ASSERT_TRUE(test::writeToneFile(second.toStdString(), 440, 4, 44100, 1));
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    const QString failedFile = home.filePath(QStringLiteral("data/detect_failed.json"));
    {
        // The inner block ends the window's life before the failure list is read.
        test::WindowUnderTest window;
        auto* panel = window.findChild<LibraryPanel*>();
        ASSERT_NE(panel, nullptr);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        // A drop is normally preceded by an enter event, so both are sent. They share the same
        // mime data, which belongs to the test and has to outlive them.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &drop);
        ASSERT_TRUE(test::waitUntil([panel] { return !panel->scanning(); })) << "the folder is walked off the GUI thread";
        // The subfolder's name sorts among the file names: "inner" comes before "one.wav", so the
        // deeper song is first.
        ASSERT_EQ(panel->allFiles(), QStringList({second, first})) << "in name order, folders among files";
        // The cache file is written at most every few seconds, so the first song written
        // is the sign that the measurement took the folder's songs (handed the folder, it
        // would fail on it and measure no song at all).
        ASSERT_TRUE(test::waitUntil([&] {
            QFile f(cacheFile);
            const QByteArray cached = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return cached.contains(QFile::encodeName(first)) || cached.contains(QFile::encodeName(second));
        }, 90000)) << "the songs of the dropped folder are measured without being played";
    }
    // Closing the window writes the failure list: the folder was never measured as a song.
    QFile failed(failedFile);
    // A missing file reads as empty. That is a good result here, since it means no failure was
    // recorded.
    const QByteArray listed = failed.open(QIODevice::ReadOnly) ? failed.readAll() : QByteArray();
    // The closing quote tells the folder from the songs inside it: a recorded folder would end in
    // dropped", while a song's path goes on with a slash after that name.
    EXPECT_FALSE(listed.contains(QFile::encodeName(folder) + "\"")) << listed.toStdString();
}

// The menu's entries, read while it is open, and the action chosen then.
struct MenuRun {
    QStringList entries;        // texts of the submenu "➕ 添加到歌单", "-" for a separator
    // Runs in step with the entries: the value at an index belongs to the text at that index,
    // separators included.
    QList<bool> enabled;
    // The texts of all top-level entries are joined, so an unexpected second entry makes the
    // comparison fail.
    QString topEntry;
};

// Opens the menu on a row, notes what it offers, and triggers the entry whose text equals
// `choose`; an empty `choose` only looks. The visitor is armed before the request, because the
// menu holds up the caller while it is open and has to be read and closed from inside.
MenuRun openQueueMenu(QListWidget* queueList, int row, const QString& choose)
{
    MenuRun run;
    const QPointer<QTimer> waiting = test::onNextMenu([&](QMenu* menu) {
        QMenu* sub = nullptr;
        for (QAction* action : menu->actions()) {
            run.topEntry += action->text();
            // Stays null when the entry has no submenu, and the result then has no entries, which
            // the callers' comparisons report.
            sub = action->menu();
        }
        if (sub) {
            for (QAction* action : sub->actions()) {
                run.entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                run.enabled << action->isEnabled();
                if (!choose.isEmpty() && action->text() == choose)
                    action->trigger();
            }
        }
        menu->close();
    });
    emit queueList->customContextMenuRequested(queueList->visualItemRect(queueList->item(row)).center());
    // The QPointer turns null once the timer has been destroyed, and deleting null does nothing. A
    // timer still waiting would otherwise fire later and write into a result that is gone.
    delete waiting; // no menu came up: stop looking for one
    return run;
}

// "＋ 新建歌单并加入…" on the queue row `row`, with `name` typed into the prompt.
void addRowToNewPlaylist(QListWidget* queueList, int row, const QString& name)
{
    // Armed before the menu is opened, since the prompt appears while the menu's entry is still
    // being handled. The name is copied into the handler for the same reason: it runs later.
    test::onNextDialog([name](QWidget* popup) {
        auto* dialog = qobject_cast<QInputDialog*>(popup);
        if (!dialog) {
            ADD_FAILURE() << "a text prompt was expected";
            // A popup of another kind is closed as well, so its modal loop ends and the test fails
            // instead of hanging.
            popup->close();
            return;
        }
        dialog->setTextValue(name);
        dialog->accept();
    });
    openQueueMenu(queueList, row, u("＋ 新建歌单并加入…"));
}

// Adds songs to one playlist in three steps and checks which rows the menu acted on. The entry's
// text holds the number of songs, so the text to choose changes as the playlist grows: Road (0),
// Road (1), Road (3).
TEST_F(QueueListTest, TheContextMenuAddsTheRightSongsToAUserPlaylist)
{
    showWindow();
    plist::Store& store = window->application().playlists();
    while (!store.lists.isEmpty())
        store.remove(store.lists.first().id);

    // Nothing is chosen here. The placeholder is disabled, and the separator reports itself as
    // enabled, hence false, true, true.
    MenuRun empty = openQueueMenu(queueList, 0, {});
    EXPECT_EQ(empty.topEntry, u("➕ 添加到歌单"));
    EXPECT_EQ(empty.entries, QStringList({u("（还没有歌单，先新建一个）"), QStringLiteral("-"), u("＋ 新建歌单并加入…")}));
    EXPECT_EQ(empty.enabled, QList<bool>({false, true, true}));

    const QString id = store.create(QStringLiteral("Road"));
    ASSERT_FALSE(id.isEmpty());
    // Set by the test so that several rows can be selected at once, whatever mode the window gave
    // the list.
    queueList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    queueList->item(0)->setSelected(true);
    queueList->item(1)->setSelected(true);

    // Right-clicking a row outside the selection acts on that row alone.
    MenuRun outside = openQueueMenu(queueList, 2, QStringLiteral("Road (0)"));
    EXPECT_EQ(outside.entries.value(0), QStringLiteral("Road (0)"));
    EXPECT_EQ(store.find(id)->songs, QStringList{songs[2]});
    EXPECT_EQ(status->text(), u("✅ 已加入歌单 1 首"));

    // Right-clicking a selected row acts on the whole selection.
    queueList->item(2)->setSelected(false);
    queueList->item(0)->setSelected(true);
    queueList->item(1)->setSelected(true);
    openQueueMenu(queueList, 1, QStringLiteral("Road (1)"));
    // New songs go behind the existing one in row order: c from the first step, then a and b.
    EXPECT_EQ(store.find(id)->songs, QStringList({songs[2], songs[0], songs[1]}));
    EXPECT_EQ(status->text(), u("✅ 已加入歌单 2 首"));

    // Row 0 is still part of the selection of a and b, and both are in the playlist already, so
    // nothing is added and the count stays at 3.
    openQueueMenu(queueList, 0, QStringLiteral("Road (3)"));
    EXPECT_EQ(status->text(), u("这些歌已经在歌单里了"));
    EXPECT_EQ(store.find(id)->songs.size(), 3);
}

TEST_F(QueueListTest, TheContextMenuMakesANewPlaylistForTheSongsWhenNamed)
{
    showWindow();
    plist::Store& store = window->application().playlists();
    while (!store.lists.isEmpty())
        store.remove(store.lists.first().id);

    struct Case {
        const char* what;
        QString answer; // null: cancelled
        bool creates;
    };
    // The case that creates a playlist comes last, because the two before it expect the store to
    // be empty.
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"blank name", QStringLiteral("   "), false},
        {"named", u(" 夜路 "), true},
    };
    for (const Case& c : cases) {
        QString offered;
        // The prompt comes from the menu's entry, inside the menu's turn.
        test::onNextDialog([&offered, &c](QWidget* popup) {
            auto* dialog = qobject_cast<QInputDialog*>(popup);
            if (!dialog) {
                ADD_FAILURE() << c.what << ": a text prompt was expected";
                popup->close();
                return;
            }
            offered = dialog->windowTitle() + QLatin1Char('|') + dialog->labelText() + QLatin1Char('|')
                      + dialog->textValue();
            // Null and blank are different answers: null presses cancel, while three spaces are
            // typed and accepted, and neither may create a playlist.
            if (c.answer.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(c.answer);
                dialog->accept();
            }
        });
        // A marker text, so the cases that create nothing can show that the status was left alone.
        status->setText(QStringLiteral("before"));
        openQueueMenu(queueList, 1, u("＋ 新建歌单并加入…"));
        EXPECT_EQ(offered, u("新建歌单|歌单名称：|我的歌单")) << c.what;
        EXPECT_EQ(store.lists.size(), c.creates ? 1 : 0) << c.what;
        if (c.creates) {
            // The stored name has lost its outer spaces, while the status message below repeats
            // the name as it was typed.
            EXPECT_EQ(store.lists.first().name, u("夜路")) << c.what;
            EXPECT_EQ(store.lists.first().songs, QStringList{songs[1]}) << c.what;
            EXPECT_EQ(status->text(), u("✅ 已新建歌单「 夜路 」并加入 1 首")) << c.what;
        } else {
            EXPECT_EQ(status->text(), QStringLiteral("before")) << c.what;
        }
    }
}

// Compares queue.json byte for byte at each stage, so even a rewrite with the same songs in
// another form would be noticed. What plays changes three times, by a double-click, a drag and a
// pick in the library, while the file must not.
TEST_F(QueueListTest, ADoubleClickInAUserPlaylistPlaysItFromThatSongAndLeavesTheSavedQueue)
{
    const QString queueFile = home.filePath(QStringLiteral("data/queue.json"));
    const QByteArray saved = test::readAll(queueFile);
    ASSERT_FALSE(saved.isEmpty());
    removeEveryUserList(window->application().playlists());
    plist::Store& store = window->application().playlists();
    const QString id = store.create(QStringLiteral("Mix"));
    store.addSongs(id, {songs[3], songs[1]});
    // The store was filled behind the panel's back, so the panel has to be told to build its tabs
    // again before the new one can be selected.
    panel->rebuildListTabs();
    auto* tabs = window->findChild<QTabBar*>(QStringLiteral("listTabs"));
    const test::SongRows library(window.get());
    ASSERT_TRUE(tabs && library.found());
    // Tab 0 is the library, and the one playlist left after the clean-up is tab 1.
    tabs->setCurrentIndex(1);
    ASSERT_EQ(library.count(), 2) << "the panel shows the playlist";

    // b, the playlist's second song
    emit library.view->doubleClicked(library.view->model()->index(1, 0));
    EXPECT_EQ(rows(), QStringList({songs[3], songs[1]}));
    EXPECT_EQ(status->text(), u("🎧 歌单已载入播放队列（2 首）"));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("b.wav（2/2）"); })) << songLine().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return flags() == QList<int>({0, 1}); }));
    EXPECT_EQ(test::readAll(queueFile), saved) << "queue.json keeps the saved queue";
    EXPECT_EQ(panel->queue(), songs.mid(0, 3));

    // A drag reorders what plays now, not the saved queue; the highlight follows.
    ASSERT_TRUE(queueList->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0));
    // Moving row 1 to 0 gives b, d, so the playing b goes from 2/2 to 1/2.
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("b.wav（1/2）"); })) << songLine().toStdString();
    EXPECT_EQ(rows(), QStringList({songs[1], songs[3]}));
    ASSERT_TRUE(test::waitUntil([&] { return flags() == QList<int>({1, 0}); }));
    EXPECT_EQ(test::readAll(queueFile), saved);

    // A song picked in the library plays within the saved queue again.
    tabs->setCurrentIndex(0);
    // The song is in the saved queue, so that queue comes back in its stored order and c plays as
    // 3/3.
    window->playSong(songs[2]);
    EXPECT_EQ(rows(), songs.mid(0, 3));
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("c.wav（3/3）"); })) << songLine().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return flags() == QList<int>({0, 0, 1}); }));
    EXPECT_EQ(test::readAll(queueFile), saved);
}

// A playing song keeps publishing its state, which would wipe a confirmation at once. The notice
// has to survive those updates for a while and then give way to the song's status.
TEST_F(QueueListTest, AConfirmationOfThePlaylistMenuStaysReadableWhileTheSongPlaysOn)
{
    showWindow();
    removeEveryUserList(window->application().playlists());
    auto* position = window->findChild<QLabel*>(QStringLiteral("positionLabel"));
    ASSERT_NE(position, nullptr);
    emit queueList->itemDoubleClicked(queueList->item(0));
    ASSERT_TRUE(test::waitUntil([&] { return position->text() != u("00:00"); })) << "a plays";

    // The name holds a percent marker on purpose. With chained QString::arg calls the second would
    // also replace the %2 that came in with the name, turning 100%2 into 1001 for one song.
    addRowToNewPlaylist(queueList, 1, QStringLiteral("100%2"));
    const QString notice = u("✅ 已新建歌单「100%2」并加入 1 首");
    EXPECT_EQ(status->text(), notice);
    auto* tabs = window->findChild<QTabBar*>(QStringLiteral("listTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("100%2")) << "the library panel shows the new playlist's tab";

    // The song's next snapshots arrive (its time moves on) and leave the notice standing.
    const QString shownAt = position->text();
    // A changed time proves that a newer snapshot has reached the labels. Without this wait the
    // notice might still stand just because nothing had tried to replace it.
    ASSERT_TRUE(test::waitUntil([&] { return position->text() != shownAt; }));
    EXPECT_EQ(status->text(), notice);
    ASSERT_TRUE(test::waitUntil([&] { return status->text() != notice; })) << "the song's status returns";
    EXPECT_FALSE(status->text().isEmpty());
}

// Takes the same kind of name through the menu's entry, where a count follows it, and through the
// creation of a second playlist with an equal name.
TEST_F(QueueListTest, PlaylistNamesHoldingPercentMarkersShowAsTypedInTheMenuAndStatus)
{
    showWindow();
    removeEveryUserList(window->application().playlists());
    plist::Store& store = window->application().playlists();
    const QString id = store.create(QStringLiteral("100%2"));
    store.addSongs(id, {songs[3]});

    MenuRun run = openQueueMenu(queueList, 0, QStringLiteral("100%2 (1)"));
    EXPECT_EQ(run.entries.value(0), QStringLiteral("100%2 (1)"));
    EXPECT_EQ(store.find(id)->songs, QStringList({songs[3], songs[0]}));

    addRowToNewPlaylist(queueList, 1, QStringLiteral("100%2"));
    ASSERT_EQ(store.lists.size(), 2);
    // The name is taken, so the store adds a number to keep the two apart. The status still shows
    // what the user typed.
    EXPECT_EQ(store.lists.last().name, QStringLiteral("100%2 (2)"));
    EXPECT_EQ(status->text(), u("✅ 已新建歌单「100%2」并加入 1 首")) << "the name as typed";
}

// Starts a new window for each transport button, because the question is what the button does
// before anything has been loaded.
TEST_F(QueueListTest, AfterAStartTheTransportButtonsPlayTheSavedQueue)
{
    struct Case {
        const char* button;
        const char* line;
    };
    // Play and next begin at the first song, while previous begins at the last, as if stepping
    // backwards from before the start.
    const Case cases[] = {
        {"playButton", "a.wav（1/3）"},
        {"nextButton", "a.wav（1/3）"},
        {"prevButton", "c.wav（3/3）"},
    };
    for (const Case& c : cases) {
        // A window as the program opens it: the saved queue shown, nothing loaded.
        window.reset();
        window = std::make_unique<test::WindowUnderTest>();
        // The fixture's pointer led into the window just destroyed and has to be renewed, as
        // rows() reads it. The panel and status pointers are stale from here on, so the panel is
        // looked up again further down.
        queueList = window->findChild<QListWidget*>(QStringLiteral("queueList"));
        ASSERT_EQ(rows(), songs.mid(0, 3));
        window->findChild<QPushButton*>(QLatin1String(c.button))->click();
        ASSERT_TRUE(test::waitUntil([&] { return songLine() == u(c.line); })) << c.button << ": "
                                                                              << songLine().toStdString();
    }

    // Within the queue: around its end and back.
    window->findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    // The last case left c playing as 3/3, so next wraps around to a, and previous wraps back to
    // c.
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("a.wav（1/3）"); })) << songLine().toStdString();
    window->findChild<QPushButton*>(QStringLiteral("prevButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("c.wav（3/3）"); })) << songLine().toStdString();

    // From a single song played with the user's reference: next steps into the queue.
    {
        auto settings = openSettings();
        settings->setValue(QStringLiteral("userHz_") + songs[1], 440.0);
        settings->sync();
    }
    window->findChild<LibraryPanel*>()->songSelected(songs[1]);
    // The line has no place and length: b plays on its own and not as part of a list.
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("b.wav"); })) << songLine().toStdString();
    window->findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    // Next takes b's place in the saved queue as its starting point: b is second, so c follows as
    // 3/3.
    ASSERT_TRUE(test::waitUntil([&] { return songLine() == u("c.wav（3/3）"); })) << songLine().toStdString();
}

} // namespace
} // namespace aurel
