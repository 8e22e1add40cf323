/*
 * Drives a shown library panel through mouse, keyboard, drop events, menus and dialogs, and checks
 * its rows, its signals and the list files it leaves behind. The fixture gives each test a
 * temporary folder with fake songs and a data folder, and openView builds a panel on them; calling
 * it again stands for a restart. Files handed to the panel are in the library at once, while
 * folders are walked in the background, so tests wait for scanning to end before they look. Menus
 * and message boxes block their caller, so the handler that answers one is set before the action
 * that opens it. Signal spies are attached after the preparing calls, so that their counts cover
 * only what the test is about.
 */
#include "app/library/LibraryItemDelegate.h"
#include "app/library/LibraryPanel.h"
#include "app/services/LibraryStores.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include "tests/support/FileBytes.h"
#include "tests/support/FileDialogChoice.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/SongRows.h"
#include "tests/support/QtWait.h"

#include "tests/support/QtPrinters.h"

#include "tests/support/MenuChoice.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace aurel {
namespace {

using test::onNextPopup;
using test::readAll;
using test::writeAll;

using test::u;

// A double-click as the window system delivers it: press, release, double-click,
// release.
void doubleClick(QWidget* widget, QPoint position)
{
    // The full first click matters: a widget that acts on single clicks has acted once before the
    // double-click event arrives. That is how the test of the "＋" button sees one double-click as
    // two presses of it.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
}

// Chooses the menu entry with this text, as the keyboard would.
void choose(QWidget* popup, const QString& text)
{
    // A failed ASSERT leaves only this function, not the test that called it. The popup is then
    // left without an answer from here.
    auto* menu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    test::chooseMenuEntry(menu, text);
}

// Lists the entries in menu order. A separator has no text and shows up as an empty string, and a
// popup that is no menu gives an empty list, so a comparison with the expected texts fails instead
// of crashing.
QStringList menuTexts(QWidget* popup)
{
    QStringList texts;
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        for (QAction* action : menu->actions())
            texts << action->text();
    }
    return texts;
}

// What the panel announces to the window, which takes the saved queue over on either:
// a change of the play queue or a change of the library, counted together.
class Announcements {
public:
    // Counting starts with construction. Build it after the addPaths and addToQueue calls that
    // merely prepare a test, or their announcements are counted too.
    explicit Announcements(LibraryPanel* view)
        : queue(view, &LibraryPanel::queueChanged)
        , library(view, &LibraryPanel::libraryChanged)
    {
    }
    qsizetype count() const { return queue.count() + library.count(); }

    // The spies are open to the tests, so that one can tell which of the two signals came when the
    // sum is not enough.
    QSignalSpy queue;
    QSignalSpy library;
};

// Every test has its own data folder, music folder, playlists and settings.
class LibraryPanelTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths of a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Creates the file on disk, since the panel drops songs that do not exist, and returns its
    // full path. The content is no audio at all, so these tests must not depend on anything that
    // decodes it.
    QString song(const QString& relative)
    {
        const QString path = home.filePath(QStringLiteral("music/") + relative);
        writeAll(path, "the library only looks at names");
        return path;
    }
    QString dataFile(const QString& name) const { return home.filePath(QStringLiteral("data/") + name); }

    // The panel reads its lists while it is built, so list files and settings have to be in place
    // before this call. When a panel is open already, the new one is built before the assignment
    // destroys the old one; tests of a restart therefore call view.reset() first. The panel is
    // shown at a fixed size so that rows have places to click.
    LibraryPanel& openView()
    {
        view = std::make_unique<LibraryPanel>(stores);
        view->resize(420, 600);
        view->show();
        return *view;
    }
    // Wraps the current panel anew on each call, so nothing is kept from a panel that a restart
    // has replaced.
    test::SongRows list() const { return test::SongRows(view.get()); }
    // The widgets are found by object name. These names have to stay the same as the ones the
    // panel gives its children.
    QLineEdit* search() const { return view->findChild<QLineEdit*>(QStringLiteral("searchEdit")); }
    QString queueLabel() const { return view->findChild<QLabel*>(QStringLiteral("queueLabel"))->text(); }
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(QLatin1String(name)); }

    QStringList rowNames() const { return list().names(); }
    QStringList rowPaths() const { return list().paths(); }
    int rowOf(const QString& path) const { return list().rowOf(path); }
    QPoint rowCentre(int row) const { return list().centre(row); }
    // Takes the rectangle from the delegate itself, so the click still lands on the button when
    // the layout of a row changes.
    QPoint plusButtonCentre(int row) const
    {
        return LibraryItemDelegate::addButtonRect(list().rect(row)).center().toPoint();
    }
    void select(const QStringList& paths) { list().select(paths); }
    // Delivers a drag the way a window system does, the enter event first and the drop only if
    // that was accepted. Both events point to the local mime data, which is fine because sendEvent
    // returns after the event was handled. On return the folder walk has ended, so callers can
    // also check that nothing happened.
    void dropOnView(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        ASSERT_TRUE(enter.isAccepted()) << "a drag of files is taken";
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &drop);
        // Dropped folders are walked off the GUI thread.
        ASSERT_TRUE(test::waitUntil([this] { return !view->scanning(); }));
    }

    // The order of the members counts. The stores and the data folder switch take their paths from
    // home, so home comes first. Destruction runs backwards: the panel goes before the settings,
    // the switch and the stores it was given, and the folder is deleted last.
    QTemporaryDir home;
    // The lists the panel shows, on the test's data folder.
    LibraryStores stores{home.filePath(QStringLiteral("data/playlists.json"))};
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
    test::PrivateSettingsFolder settings;
    std::unique_ptr<LibraryPanel> view;
};

// Songs are searched by name and by a key that holds the initials of Chinese characters. For 梦里花落
// these are mlhl, so "ml" finds it, while none of the other three names has an m followed by an l.
TEST_F(LibraryPanelTest, TypingNarrowsTheRowsShortlyAfterTheLastKeystroke)
{
    const QStringList songs{song(u("梦里花落.mp3")), song(QStringLiteral("Song 1.mp3")), song(u("夜雨.flac")),
                            song(QStringLiteral("Track.MP3"))};
    openView().addPaths(songs);
    ASSERT_EQ(rowNames(), QStringList({u("梦里花落.mp3"), QStringLiteral("Song 1.mp3"), u("夜雨.flac"),
                                       QStringLiteral("Track.MP3")}));

    // Real key events, because this part is about the pause after typing. The rows still number
    // four right after the last key and shrink to one only once the wait lets the timer fire.
    QTest::keyClicks(search(), QStringLiteral("ml"));
    EXPECT_EQ(list().count(), 4) << "the rows wait for the typing to pause";
    EXPECT_TRUE(test::waitUntil([&] { return list().count() == 1; }));
    EXPECT_EQ(rowNames(), QStringList{u("梦里花落.mp3")});
    // The row shows the file name only; the tooltip tells the full path.
    EXPECT_EQ(list().data(0, Qt::ToolTipRole).toString(), songs[0]);
    view->grab(); // the rows paint

    struct Case {
        const char* query;
        QStringList names;
    };
    // An empty query and one of blanks alone both show everything. "MP3" finds .mp3 and .MP3 but
    // not .flac, so case is ignored and the extension counts as part of the name. "hl" matches the
    // third and fourth letter of mlhl.
    const Case cases[] = {
        {"", {u("梦里花落.mp3"), QStringLiteral("Song 1.mp3"), u("夜雨.flac"), QStringLiteral("Track.MP3")}},
        {"   ", {u("梦里花落.mp3"), QStringLiteral("Song 1.mp3"), u("夜雨.flac"), QStringLiteral("Track.MP3")}},
        {"MP3", {u("梦里花落.mp3"), QStringLiteral("Song 1.mp3"), QStringLiteral("Track.MP3")}},
        {"y", {u("夜雨.flac")}},                 // the initials match anywhere, not only first
        {"yy", {u("夜雨.flac")}},
        {"hl", {u("梦里花落.mp3")}},
        {"song1", {QStringLiteral("Song 1.mp3")}},   // through the key, which has no blank
        {"g 1", {QStringLiteral("Song 1.mp3")}},     // a blank matches only the name itself
        {"梦里", {u("梦里花落.mp3")}},
        {"梦l", {}},                                 // Chinese typed as such is never held against the key
        {"xyz", {}},
    };
    // refreshFilter applies the text of the box at once, so the cases do not wait for the typing
    // pause.
    for (const Case& c : cases) {
        search()->setText(u(c.query));
        view->refreshFilter();
        EXPECT_EQ(rowNames(), c.names) << c.query;
    }
}

// The songs stay while a search only chooses which of them show: songs added during a
// search show when they match, a song removed leaves the rows it had, and clearing the
// box brings every song back in the library's order with the tags it had.
TEST_F(LibraryPanelTest, ASearchChoosesWhichSongsShowWhileTheLibraryChangesUnderIt)
{
    const QString a = song(u("梦里花落.mp3"));
    const QString b = song(QStringLiteral("Track.mp3"));
    openView().addPaths({a, b});
    view->setMeasuredPitches({{a, 441.5}});
    search()->setText(QStringLiteral("m"));
    view->refreshFilter();
    ASSERT_EQ(rowPaths(), QStringList({a, b})) << "m: the initials of 梦 and the name mp3";
    search()->setText(QStringLiteral("ml"));
    view->refreshFilter();
    ASSERT_EQ(rowPaths(), QStringList{a});

    // The non-matching song is added first in the batch, so a panel that showed added songs
    // without asking the filter would be caught by an extra row between the two.
    const QString matching = song(u("明亮.flac")); // initials ml
    const QString other = song(QStringLiteral("Other.mp3"));
    view->addPaths({other, matching});
    EXPECT_EQ(rowPaths(), QStringList({a, matching})) << "only the added song that matches shows";
    EXPECT_EQ(list().pitchOf(a), 441.5);

    // The question opens while the menu entry is being chosen, and that call does not come back
    // until it is answered. The inner handler must therefore be set before choose is called.
    onNextPopup([&](QWidget* menu) {
        onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
        choose(menu, u("🗑 从曲库移除"));
    });
    // Emitting the signal stands for a right-click on the row. It returns after the menu and the
    // question have closed, which is why the rows can be checked on the next line.
    emit list().view->customContextMenuRequested(rowCentre(rowOf(a)));
    EXPECT_EQ(rowPaths(), QStringList{matching});

    // The library's order is the order of adding: a, b, other, matching. With a removed during the
    // search, the other three remain in that order.
    search()->setText(QString());
    view->refreshFilter();
    EXPECT_EQ(rowPaths(), QStringList({b, other, matching}));
    // The pitch arrives after the rows were filtered, reduced and restored, so this shows that
    // paths still lead to the right rows. A song without a pitch keeps -1.
    view->setMeasuredPitches({{matching, 433}});
    EXPECT_EQ(list().pitchOf(matching), 433);
    EXPECT_EQ(list().pitchOf(b), -1);
}

// A pitch is matched by file name and not by folder, so the one entry for same.mp3 reaches both
// a/same.mp3 and b/same.mp3.
TEST_F(LibraryPanelTest, RowsCarryTheMeasuredPitchOfTheirFileName)
{
    const QString a = song(QStringLiteral("a/same.mp3"));
    const QString b = song(QStringLiteral("b/same.mp3"));
    const QString sure = song(QStringLiteral("sure.mp3"));
    const QString confirmed = song(QStringLiteral("confirmed.mp3"));
    const QString none = song(QStringLiteral("none.mp3"));
    openView().addPaths({a, b, sure, confirmed, none});
    // As the engine tells them: measured elsewhere under the same names, one of them
    // kept under a Windows path; a pitch of 0 is no trusted measurement.
    view->setMeasuredPitches({{QStringLiteral("/x/same.mp3"), 441.5},
                              {QStringLiteral("/x/sure.mp3"), 440},
                              {QStringLiteral("C:\\x\\confirmed.mp3"), 436},
                              {QStringLiteral("/x/none.mp3"), 0}});
    struct Case {
        QString path;
        double hz;
    };
    // -1 is what a row without a pitch reports. The entry with 0 ends there too, and does not show
    // as a pitch of 0. The path with backslashes must be cut at them on every platform, or
    // confirmed.mp3 would not be found.
    const Case cases[] = {{a, 441.5}, {b, 441.5}, {sure, 440}, {confirmed, 436}, {none, -1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(list().pitchOf(c.path), c.hz) << c.path.toStdString();
    view->grab();
}

// One notice of the engine may change a song twice (an entry put and then erased): the
// later change counts, for a song of the rows as for one elsewhere whose pitch a row of
// the same name shows.
TEST_F(LibraryPanelTest, TheLaterOfTwoChangesOfASongInOneNoticeCounts)
{
    // The two songs take the two ways a pitch reaches a row: own is named in the notice by its own
    // path, lent only through another file with the same name.
    const QString own = song(QStringLiteral("own.mp3"));
    const QString lent = song(QStringLiteral("lent.mp3"));
    const QString elsewhere = QStringLiteral("/x/lent.mp3");
    openView().addPaths({own, lent});
    // The notices build on each other. The first ends with both songs at 0 and so without a pitch,
    // the second sets them to 441 and 436 after erasing, and the third mixes the entries of both
    // songs: 437 then 438 for lent, 430 then 432 for own.
    struct Case {
        const char* what;
        QList<QPair<QString, double>> notice;
        double ownHz;
        double lentHz;
    };
    // Each notice follows the one before it.
    const Case cases[] = {
        {"measured, then erased", {{own, 441}, {elsewhere, 436}, {own, 0}, {elsewhere, 0}}, -1, -1},
        {"erased, then measured", {{own, 0}, {elsewhere, 0}, {own, 441}, {elsewhere, 436}}, 441, 436},
        {"measured twice", {{elsewhere, 437}, {own, 430}, {elsewhere, 438}, {own, 432}}, 432, 438},
    };
    for (const Case& c : cases) {
        view->setMeasuredPitches(c.notice);
        EXPECT_DOUBLE_EQ(list().pitchOf(own), c.ownHz) << c.what;
        EXPECT_DOUBLE_EQ(list().pitchOf(lent), c.lentHz) << c.what;
    }
}

// Pitches belong to the rows' own state, fed by setMeasuredPitches. A search rebuilds which rows
// show, and must take the pitches from that state rather than from disk.
TEST_F(LibraryPanelTest, ASearchShowsThePitchesTheRowsFollowWithoutReadingTheCacheFileAgain)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString cache = dataFile(QStringLiteral("detect_cache_v5.json"));
    openView().addPaths({a, b});
    view->setMeasuredPitches({{a, 441.5}});
    // A song without a row gives 0 and a row without a pitch gives -1, so a row that is missing
    // cannot pass for a song not yet measured.
    auto pitchOf = [&](const QString& path) {
        const int row = rowOf(path);
        return row < 0 ? 0.0 : list().data(row, Qt::UserRole + 2).toDouble();
    };
    ASSERT_EQ(pitchOf(a), 441.5);

    // The cache file says otherwise (an older or a foreign one): every search over the
    // rows shows what the engine told the rows.
    writeAll(cache, R"({"/x/a.mp3":{"hz":450,"conf":0.9},"/x/b.mp3":{"hz":432,"conf":0.9}})");
    // The numbers in the file differ from those told to the panel, so reading it would show: a
    // would turn from 441.5 into 450, and b from -1 into 432.
    struct Case {
        const char* query;
        QStringList rows;
    };
    const Case cases[] = {{"a", {a}}, {"", {a, b}}};
    for (const Case& c : cases) {
        search()->setText(QLatin1String(c.query));
        view->refreshFilter();
        EXPECT_EQ(rowPaths(), c.rows) << c.query;
        EXPECT_EQ(pitchOf(a), 441.5) << c.query << ": the search read the cache file";
    }
    EXPECT_EQ(pitchOf(b), -1);

    // The engine's next changes reach the rows, and later searches keep them.
    view->setMeasuredPitches({{a, 450}, {b, 432}});
    EXPECT_EQ(pitchOf(a), 450);
    // The row of b is found by a new search after the notice, so the pitch has to come through the
    // filtering and not just sit in a row that was updated in place.
    search()->setText(QStringLiteral("b"));
    view->refreshFilter();
    EXPECT_EQ(pitchOf(b), 432);
}

// One row has two click targets. A press on the button may only touch the queue, and a
// double-click elsewhere on the row may only ask for playing.
TEST_F(LibraryPanelTest, DoubleClickPlaysASongWhileItsPlusButtonOnlyQueuesIt)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    openView().addPaths({a, b});
    QSignalSpy played(view.get(), &LibraryPanel::songSelected);
    Announcements changed(view.get());
    QWidget* rows = list().viewport();

    // b is queued before a, against the order of the rows, so the checks below also show that the
    // queue keeps the order of adding.
    QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, plusButtonCentre(rowOf(b)));
    EXPECT_EQ(view->queue(), QStringList{b});
    EXPECT_EQ(changed.count(), 1);

    // Clicking "＋" twice quickly is still two clicks on the button, never a request to
    // play the song.
    doubleClick(rows, plusButtonCentre(rowOf(a)));
    EXPECT_EQ(played.count(), 0);
    EXPECT_EQ(view->queue(), QStringList({b, a}));
    EXPECT_EQ(changed.count(), 2) << "the second click finds the song queued already";

    // The centre of the row lies outside the button's rectangle, so this double-click is a request
    // to play. The panel only announces the song.
    doubleClick(rows, rowCentre(rowOf(a)));
    ASSERT_EQ(played.count(), 1);
    EXPECT_EQ(played[0][0].toString(), a);
    EXPECT_EQ(view->queue(), QStringList({b, a})) << "playing does not change the queue here";
}

// filesAdded carries the songs that were not in the library before, while the announcement to the
// window tells that the library changed. A drop with nothing new must give neither.
TEST_F(LibraryPanelTest, DroppedFilesAndFoldersAreAddedAndTheirNewSongsAnnounced)
{
    const QString single = song(QStringLiteral("single.wav"));
    const QString inner1 = song(QStringLiteral("album/1.flac"));
    const QString inner2 = song(QStringLiteral("album/cd2/2.m4a"));
    song(QStringLiteral("album/cover.jpg"));
    const QString notes = song(QStringLiteral("notes.txt"));
    const QString album = home.filePath(QStringLiteral("music/album"));

    openView();
    QSignalSpy added(view.get(), &LibraryPanel::filesAdded);
    Announcements changed(view.get());
    // Of the five URLs only the folder and the .wav count. The text file is no song, vanished.mp3
    // does not exist, and the web address is no local file. The cover picture inside the album is
    // passed over as well.
    dropOnView({QUrl::fromLocalFile(album), QUrl::fromLocalFile(single), QUrl::fromLocalFile(notes),
                QUrl::fromLocalFile(home.filePath(QStringLiteral("music/vanished.mp3"))),
                QUrl(QStringLiteral("https://example.invalid/x.mp3"))});
    EXPECT_EQ(view->allFiles(), QStringList({inner1, inner2, single})) << "in name order, folders among files";
    EXPECT_EQ(rowPaths(), view->allFiles());
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added[0][0].toStringList(), QStringList({inner1, inner2, single}))
        << "the songs to measure, not the folder they came in";
    EXPECT_EQ(changed.count(), 1) << "one announcement for the whole drop";
    EXPECT_FALSE(readAll(dataFile(QStringLiteral("library.json"))).isEmpty());

    // Dropping songs the library holds already: nothing new to measure, nothing changes
    // or is written.
    ASSERT_TRUE(QFile::remove(dataFile(QStringLiteral("library.json"))));
    // The library file was deleted just before, so a needless write would show as the file coming
    // back. The drop waits for the folder walk to end, which makes the absence meaningful.
    dropOnView({QUrl::fromLocalFile(album)});
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json"))));

    // A new song in the folder: only that one is handed on.
    const QString later = song(QStringLiteral("album/3.ogg"));
    dropOnView({QUrl::fromLocalFile(album)});
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added[1][0].toStringList(), QStringList{later});
}

// Picking a folder goes the same way as dropping one: the songs are found in the background, in
// subfolders too, and then announced together by filesAdded.
TEST_F(LibraryPanelTest, APickedFolderHandsItsSongsOnForMeasuring)
{
    const QString first = song(QStringLiteral("picked/a.mp3"));
    const QString second = song(QStringLiteral("picked/deeper/b.flac"));
    song(QStringLiteral("picked/cover.png"));
    const QString picked = home.filePath(QStringLiteral("music/picked"));

    openView();
    QSignalSpy added(view.get(), &LibraryPanel::filesAdded);
    QString caption;
    // The handler must be waiting before pickFolder is called, since the dialog blocks. It answers
    // with the folder and keeps the title, which is checked after the dialog is gone.
    onNextPopup([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        test::chooseInFileDialog(dialog, picked);
    });
    view->pickFolder();
    EXPECT_EQ(caption, u("选择文件夹"));
    ASSERT_TRUE(test::waitUntil([&] { return !view->scanning(); }));
    EXPECT_EQ(view->allFiles(), QStringList({first, second}));
    ASSERT_EQ(added.count(), 1) << "a picked folder's songs are measured like dropped ones";
    EXPECT_EQ(added[0][0].toStringList(), QStringList({first, second}));
}

// Following the link without remembering the folders already walked would go round for ever or add
// songs again under longer and longer paths. The hidden file and the text file are left out in
// passing.
TEST_F(LibraryPanelTest, AFolderWithALinkLoopAddsEverySongOnceAndFinishes)
{
    const QString top = song(QStringLiteral("tree/a.mp3"));
    const QString deep = song(QStringLiteral("tree/sub/b.ogg"));
    song(QStringLiteral("tree/sub/notes.txt"));
    song(QStringLiteral("tree/.hidden.mp3"));
    const QString tree = home.filePath(QStringLiteral("music/tree"));
    // sub/loop leads back to the top of the tree.
    ASSERT_TRUE(QFile::link(tree, tree + QStringLiteral("/sub/loop")));

    openView();
    QSignalSpy added(view.get(), &LibraryPanel::filesAdded);
    Announcements changed(view.get());
    view->addPaths({tree});
    // A folder is walked in the background even when addPaths is called directly, unlike single
    // files, so the library is complete only after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return !view->scanning(); }));
    EXPECT_EQ(view->allFiles(), QStringList({top, deep}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(added.count(), 0) << "addPaths alone hands nothing on";

    // The link and the tree it leads to in one batch: the real folder is walked once,
    // under the first name it was reached by.
    onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    view->onClearLibrary();
    ASSERT_TRUE(view->allFiles().isEmpty());
    // The link comes first in this batch, so the songs get paths through it. The tree itself is
    // then recognised as the same folder and adds nothing.
    const QString loop = tree + QStringLiteral("/sub/loop");
    view->addPaths({loop, tree});
    ASSERT_TRUE(test::waitUntil([&] { return !view->scanning(); }));
    EXPECT_EQ(view->allFiles(), QStringList({loop + QStringLiteral("/a.mp3"), loop + QStringLiteral("/sub/b.ogg")}));
    // The three announcements are the first walk, the clearing and the second walk.
    EXPECT_EQ(changed.count(), 3);
}

// Clearing empties the library and its file but leaves the queue, even though the queued song
// comes from that library.
TEST_F(LibraryPanelTest, TheClearButtonAsksAsTheMenuDoesAndKeepsTheQueue)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    openView().addPaths({a, b});
    view->addToQueue(a);
    // The bytes of the file are kept from before the question, so that a No can be shown to leave
    // it exactly as it was.
    const QByteArray stored = readAll(dataFile(QStringLiteral("library.json")));
    Announcements changed(view.get());

    QString title;
    QString question;
    // Sets the handler first and clicks the button second, because the click returns only after
    // the question was answered. Title and text are copied out, as the box may be gone by the time
    // they are checked.
    auto answer = [&](QMessageBox::StandardButton reply) {
        onNextPopup([&, reply](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            question = box->text();
            box->button(reply)->click();
        });
        button("clearLibraryButton")->click();
    };

    answer(QMessageBox::No);
    EXPECT_EQ(title, u("清空曲库"));
    EXPECT_EQ(question, u("确定清空曲库中的 2 首歌？\n（只清列表，不删硬盘文件；清空后要重新添加）"));
    EXPECT_EQ(view->allFiles(), QStringList({a, b})) << "No keeps the library";
    EXPECT_EQ(list().count(), 2);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), stored);
    EXPECT_EQ(changed.count(), 0);

    answer(QMessageBox::Yes);
    EXPECT_TRUE(view->allFiles().isEmpty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), "[]");
    EXPECT_EQ(changed.count(), 1) << "the window follows the emptied library";
    EXPECT_EQ(view->queue(), QStringList{a});

    // The library can be filled again right away.
    view->addPaths({b});
    EXPECT_EQ(view->allFiles(), QStringList{b});
}

// The stores object of the fixture lives on and only the panel is rebuilt, so this checks what a
// new panel reads back when it starts.
TEST_F(LibraryPanelTest, TheQueueSurvivesARestartOfTheWindow)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    const QString d = song(QStringLiteral("d.mp3"));
    openView().addPaths({a, b, c, d});
    EXPECT_EQ(queueLabel(), u("🎵 播放队列：0 首（只有 +/− 或“播放选中”会改变队列，重启记忆）"));
    Announcements changed(view.get());

    view->addToQueue(b);
    view->addToQueue(b);
    EXPECT_EQ(changed.count(), 1) << "a song already queued is neither saved nor announced";
    // b is in the queue already and is skipped, so three songs and not four are queued, with b
    // still first. The order of a and c is left open here, which is why only their presence is
    // checked.
    select({c, b, a});
    button("addToQueueButton")->click();
    EXPECT_EQ(changed.count(), 2) << "one announcement for the selection";
    const QStringList queued = view->queue();
    EXPECT_EQ(queued.size(), 3);
    EXPECT_EQ(queued.first(), b);
    EXPECT_TRUE(queued.contains(a) && queued.contains(c));
    EXPECT_EQ(queueLabel(), u("🎵 播放队列：3 首（只有 +/− 或“播放选中”会改变队列，重启记忆）"));

    view.reset();
    openView();
    EXPECT_EQ(view->queue(), queued);
    EXPECT_EQ(view->allFiles(), QStringList({a, b, c, d}));
    EXPECT_EQ(queueLabel(), u("🎵 播放队列：3 首（只有 +/− 或“播放选中”会改变队列，重启记忆）"));
}

// setQueueOrder is how the window hands its own order to the panel, so announcing it would send
// the window its own change back. The other changes are announced, but only when they change
// something.
TEST_F(LibraryPanelTest, QueueChangesAnnounceThemselvesExceptANewOrder)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    openView().addPaths({a, b, c});
    view->addToQueue(a);
    view->addToQueue(b);
    view->addToQueue(c);
    Announcements changed(view.get());
    QSignalSpy playSelected(view.get(), &LibraryPanel::playSelectedRequested);

    // A new order from the window: deleted files and repeats drop out, nothing is announced.
    ASSERT_TRUE(QFile::remove(b));
    // Of the four entries, b was deleted from disk and the second c is a repeat, which leaves c
    // and a. The positions of the names in the file show that the new order was saved although
    // nothing was announced.
    view->setQueueOrder({c, b, a, c});
    EXPECT_EQ(view->queue(), QStringList({c, a}));
    EXPECT_EQ(changed.count(), 0);
    const QByteArray saved = readAll(dataFile(QStringLiteral("queue.json")));
    EXPECT_LT(saved.indexOf("c.mp3"), saved.indexOf("a.mp3"));
    ASSERT_TRUE(QFile::remove(dataFile(QStringLiteral("queue.json"))));
    // The file was removed beforehand, so a needless write of the same order would bring it back.
    view->setQueueOrder({c, a});
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("queue.json")))) << "the same order is not written again";

    // b left the queue with the new order above, so this call finds nothing to remove.
    view->removeFromQueue(b);
    EXPECT_EQ(changed.count(), 0) << "removing a song that is not queued changes nothing";
    view->removeFromQueue(c);
    EXPECT_EQ(view->queue(), QStringList{a});
    EXPECT_EQ(changed.count(), 1);

    // "▶ 播放选中" replaces the queue by the selection, even a part of it.
    button("playSelectedButton")->click();
    EXPECT_EQ(playSelected.count(), 0) << "nothing selected, nothing happens";
    // The queue holds just a already, and the selection is a again. Playing a selection is still
    // announced, unlike the other calls here that leave the queue as it was, so the count goes
    // from 1 to 2.
    select({a});
    button("playSelectedButton")->click();
    EXPECT_EQ(view->queue(), QStringList{a});
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(playSelected.count(), 1);
    EXPECT_EQ(playSelected[0][0].toStringList(), QStringList{a});

    // Only the first call empties anything. The second finds an empty queue and stays silent, so
    // the count goes to 3 and not 4.
    view->clearQueue();
    view->clearQueue();
    EXPECT_TRUE(view->queue().isEmpty());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("queue.json"))), "[]");
}

// Two rules meet here: entries that cannot be used are left out in memory, and the file on disk
// stays untouched until the library really changes. A song on a drive that is not plugged in is
// thus not lost by merely starting the program.
TEST_F(LibraryPanelTest, ListFilesReadBackWhatIsUsableAndKeepTheRestUntilTheNextChange)
{
    const QString here = song(QStringLiteral("here.mp3"));
    const QString queued = song(QStringLiteral("queued.flac"));
    // Four entries of which two are paths: the number and the null are skipped without giving up
    // the rest of the list. The queue file below names one song twice, and it is read once.
    const QByteArray library = "[1,\"" + here.toUtf8() + "\",null,\"/media/usb/away.mp3\"]";
    writeAll(dataFile(QStringLiteral("library.json")), library);
    writeAll(dataFile(QStringLiteral("queue.json")), "[\"" + queued.toUtf8() + "\",\"" + queued.toUtf8() + "\"]");
    // A library file exists, so the old settings values are not read.
    openSettings()->setValue(QStringLiteral("library"), QStringList{queued});

    openView();
    // Shown as stored: whether each song exists is looked at off the GUI thread, after
    // the panel is built, so no song costs a call on the disk before the window shows.
    const QString away = QStringLiteral("/media/usb/away.mp3");
    EXPECT_EQ(view->allFiles(), QStringList({here, away}));
    EXPECT_EQ(rowPaths(), QStringList({here, away}));
    // The spies are attached before the wait, so the announcement made when the check drops the
    // missing song is counted.
    Announcements changed(view.get());
    ASSERT_TRUE(test::waitUntil([&] { return !view->checkingSongs(); }));
    EXPECT_EQ(view->allFiles(), QStringList{here}) << "a song not on disk leaves the library in memory";
    EXPECT_EQ(rowPaths(), QStringList{here}) << "and its row";
    EXPECT_EQ(changed.library.count(), 1);
    EXPECT_EQ(changed.queue.count(), 0) << "the queue lost nothing";
    EXPECT_EQ(view->queue(), QStringList{queued});
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), library) << "reading never rewrites";

    // The first real change writes the file anew. The bytes it had before, with the entries that
    // were left out, are kept beside it as library.json.bak.
    view->addPaths({queued});
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json.bak"))), library);
    EXPECT_EQ(view->allFiles(), QStringList({here, queued}));
}

// Lists from the settings are taken over only where no list file exists yet, and are then written
// to the files straight away.
TEST_F(LibraryPanelTest, OldSettingsValuesMoveToTheListFilesOnce)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.ape"));
    {
        auto settings = openSettings();
        // Four stored values become two songs: the missing file and the second a are dropped. The
        // settings still hold all four afterwards, as checked below.
        settings->setValue(QStringLiteral("library"), QStringList({a, QStringLiteral("/gone.mp3"), a, b}));
        settings->setValue(QStringLiteral("playlist"), QStringList({b}));
    }
    openView();
    EXPECT_EQ(view->allFiles(), QStringList({a, b}));
    EXPECT_EQ(view->queue(), QStringList{b});
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))),
              "[\"" + a.toUtf8() + "\",\"" + b.toUtf8() + "\"]");
    EXPECT_EQ(openSettings()->value(QStringLiteral("library")).toStringList().size(), 4)
        << "the old values are only read";

    // Without a file and without old values nothing is created at start-up.
    view.reset();
    QFile::remove(dataFile(QStringLiteral("library.json")));
    QFile::remove(dataFile(QStringLiteral("queue.json")));
    {
        // The inner scope destroys the settings object before the panel opens, and with that its
        // changes are written out. The playlist value is left in place as an empty list, which has
        // to count as nothing to take over.
        auto settings = openSettings();
        settings->remove(QStringLiteral("library"));
        settings->setValue(QStringLiteral("playlist"), QStringList());
    }
    openView();
    EXPECT_TRUE(view->allFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json"))));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("queue.json"))));
}

// The panel has to remember the song by its path while the question is open. A row or an item kept
// from the moment of the right-click would point to nothing, or to another song, after the
// refresh.
TEST_F(LibraryPanelTest, RemovingASongFromTheMenuHitsThatSongEvenWhenTheRowsWereRebuiltMeanwhile)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    openView().addPaths({a, b, c});
    view->addToQueue(b);
    Announcements changed(view.get());

    QStringList offered;
    bool asked = false;
    // Three steps nest here: the menu opens, the question opens from its entry, and the search
    // refreshes the rows while the question still waits. The text "mp3" matches all three songs,
    // so the same rows are built again.
    onNextPopup([&](QWidget* menu) {
        offered = menuTexts(menu);
        onNextPopup([&](QWidget* question) {
            auto* box = qobject_cast<QMessageBox*>(question);
            ASSERT_NE(box, nullptr);
            asked = box->text().contains(QStringLiteral("b.mp3"));
            // The search timer fires while the question waits: every row is new.
            search()->setText(QStringLiteral("mp3"));
            view->refreshFilter();
            box->button(QMessageBox::Yes)->click();
        });
        choose(menu, u("🗑 从曲库移除"));
    });
    emit list().view->customContextMenuRequested(rowCentre(rowOf(b)));

    // The empty string is the separator between the playlist entry and the two that take songs
    // away.
    EXPECT_EQ(offered, QStringList({u("➕ 添加到歌单"), QString(), u("🗑 从曲库移除"), u("🧹 清空曲库")}));
    EXPECT_TRUE(asked) << "the question names the song";
    EXPECT_EQ(view->allFiles(), QStringList({a, c}));
    EXPECT_EQ(rowPaths(), QStringList({a, c}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(view->queue(), QStringList{b}) << "the queue keeps the song";
    EXPECT_FALSE(readAll(dataFile(QStringLiteral("library.json"))).contains("b.mp3"));
}

TEST_F(LibraryPanelTest, ClearingTheLibraryFromTheMenuAsksFirst)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    openView().addPaths({a, b});
    Announcements changed(view.get());
    // Five pixels above the lower edge of the list, where two rows in a panel of this height do
    // not reach.
    const QPoint belowTheRows(20, list().viewport()->height() - 5);

    QString question;
    // The same nesting as with the removal of a song: the question's handler is set before the
    // menu entry is chosen, and the signal returns when both are closed.
    auto answer = [&](QMessageBox::StandardButton reply) {
        onNextPopup([&, reply](QWidget* menu) {
            EXPECT_EQ(menuTexts(menu), QStringList{u("🧹 清空曲库")}) << "no row under the cursor";
            onNextPopup([&, reply](QWidget* box) {
                question = qobject_cast<QMessageBox*>(box)->text();
                qobject_cast<QMessageBox*>(box)->button(reply)->click();
            });
            choose(menu, u("🧹 清空曲库"));
        });
        emit list().view->customContextMenuRequested(belowTheRows);
    };

    answer(QMessageBox::No);
    EXPECT_EQ(view->allFiles().size(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(question, u("确定清空曲库中的 2 首歌？\n（只清列表，不删硬盘文件；清空后要重新添加）"));

    answer(QMessageBox::Yes);
    EXPECT_TRUE(view->allFiles().isEmpty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), "[]");
}

// A playlist is a view of its own: it may hold songs the library does not, shows them in its
// stored order, and taking songs out of it leaves the library alone.
TEST_F(LibraryPanelTest, AUserPlaylistShowsItsSongsAndPlaysAsAWhole)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    openView().addPaths({a});
    // The same store the panel was given, so changes made here behave like changes from another
    // part of the program while the playlist is shown.
    plist::Store& store = stores.playlists;
    const QString id = store.create(QStringLiteral("Mix"));
    store.addSongs(id, {c, b, a});

    view->switchToUserList(id);
    EXPECT_EQ(rowPaths(), QStringList({c, b, a}));
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「Mix」..."));
    QSignalSpy whole(view.get(), &LibraryPanel::userListPlayRequested);
    QSignalSpy single(view.get(), &LibraryPanel::songSelected);

    doubleClick(list().viewport(), rowCentre(rowOf(b)));
    ASSERT_EQ(whole.count(), 1);
    // The whole playlist goes out together with the place of the clicked song, counted from 0. b
    // is the second of c, b, a, hence 1.
    EXPECT_EQ(whole[0][0].toStringList(), QStringList({c, b, a}));
    EXPECT_EQ(whole[0][1].toInt(), 1);

    // Taken out of the playlist meanwhile: the row plays as a single song.
    store.removeSong(id, b);
    // The rows were not refreshed after the removal, so b still has one to click. As it has no
    // place in the playlist any more, only the song itself is announced.
    doubleClick(list().viewport(), rowCentre(rowOf(b)));
    EXPECT_EQ(whole.count(), 1);
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(single[0][0].toString(), b);

    // The menu of a playlist's row takes the targets out of the playlist only.
    view->refreshFilter();
    // Both rows are selected and the menu opens on one of them, so the entry applies to the whole
    // selection and empties the playlist.
    select({c, a});
    onNextPopup([&](QWidget* menu) { choose(menu, u("➖ 从「Mix」移除")); });
    emit list().view->customContextMenuRequested(rowCentre(rowOf(c)));
    EXPECT_TRUE(store.find(id)->songs.isEmpty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(view->allFiles(), QStringList{a});

    // A playlist that no longer exists shows nothing, not the library.
    store.remove(id);
    // The panel still points to the removed playlist. The library holds a at this moment, so
    // falling back to it would show one row instead of none.
    view->refreshFilter();
    EXPECT_EQ(list().count(), 0);
    view->switchToLibrary();
    EXPECT_EQ(rowPaths(), QStringList{a});
}

} // namespace
} // namespace aurel
