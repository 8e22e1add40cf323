#include "app/library/LibraryPanel.h"
#include "app/services/LibraryStores.h"
#include "core/playlists/Store.h"

#include "tests/support/FileBytes.h"
#include "tests/support/MenuChoice.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/SongRows.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <memory>

namespace aurel {
namespace {

using test::onNextPopup;
using test::readAll;

using test::u;

// Answers the next text prompt: types `answer` and accepts, or cancels when `answer` is
// null. `offered` receives "title|label|initial text".
void answerPrompt(const QString& answer, QString* offered = nullptr)
{
    onNextPopup([answer, offered](QWidget* popup) {
        auto* dialog = qobject_cast<QInputDialog*>(popup);
        if (!dialog) {
            ADD_FAILURE() << "a text prompt was expected";
            popup->close();
            return;
        }
        if (offered)
            *offered = dialog->windowTitle() + QLatin1Char('|') + dialog->labelText() + QLatin1Char('|')
                       + dialog->textValue();
        if (answer.isNull()) {
            dialog->reject();
        } else {
            dialog->setTextValue(answer);
            dialog->accept();
        }
    });
}

// Answers the next question with the button labelled `button`; `asked` receives
// "title|text|buttons".
void answerQuestion(const QString& button, QString* asked = nullptr)
{
    onNextPopup([button, asked](QWidget* popup) {
        auto* box = qobject_cast<QMessageBox*>(popup);
        if (!box) {
            ADD_FAILURE() << "a question was expected";
            popup->close();
            return;
        }
        QStringList buttons;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* candidate : box->buttons()) {
            buttons << candidate->text();
            if (candidate->text() == button)
                chosen = candidate;
        }
        if (asked)
            *asked = box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|') + buttons.join(QLatin1Char(','));
        if (chosen) {
            chosen->click();
        } else {
            ADD_FAILURE() << "no button " << button.toStdString();
            box->reject();
        }
    });
}

// The library panel with its playlist tabs, on a data folder and settings of the
// test's own. The store of the playlists is the test's, on a file in the test's data
// folder; its file is read where the store writes it.
class UserListTabsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    void TearDown() override { view.reset(); }

    plist::Store& store() { return stores.playlists; }
    const plist::Store& store() const { return stores.playlists; }

    QString song(const QString& name)
    {
        const QString path = home.filePath(QStringLiteral("music/") + name);
        test::writeAll(path, "the library only looks at names");
        return path;
    }

    LibraryPanel& openView()
    {
        view = std::make_unique<LibraryPanel>(stores);
        view->resize(420, 600);
        view->show();
        return *view;
    }

    QTabBar* tabs() const { return view->findChild<QTabBar*>(QStringLiteral("listTabs")); }
    test::SongRows rows() const { return test::SongRows(view.get()); }
    QLineEdit* search() const { return view->findChild<QLineEdit*>(QStringLiteral("searchEdit")); }
    QString hint() const { return view->findChild<QLabel*>(QStringLiteral("hintLabel"))->text(); }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    int tabOf(const QString& text) const { return int(tabTexts().indexOf(text)); }
    QString currentTab() const { return tabs()->tabText(tabs()->currentIndex()); }
    QStringList rowNames() const { return rows().names(); }
    int rowOf(const QString& path) const { return rows().rowOf(path); }

    // playlists.json as the next start would read it: "name: song, song" per playlist,
    // songs by file name.
    QStringList storedLists() const
    {
        const QJsonArray lists = QJsonDocument::fromJson(readAll(store().filePath)).object()
                                     .value(QStringLiteral("lists")).toArray();
        QStringList out;
        for (const QJsonValue& value : lists) {
            const QJsonObject list = value.toObject();
            QStringList songs;
            for (const QJsonValue& path : list.value(QStringLiteral("songs")).toArray())
                songs << QFileInfo(path.toString()).fileName();
            out << list.value(QStringLiteral("name")).toString() + QStringLiteral(": ") + songs.join(QStringLiteral(", "));
        }
        return out;
    }

    void clickTab(int index) { QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(index).center()); }

    // Opens the context menu of the tab reading `tab`, lets `armDialog` prepare the
    // answer to the dialog the entry opens, and chooses `entry`. Returns the menu's
    // entries (none when no menu opened).
    QStringList chooseTabMenuEntry(const QString& tab, const QString& entry, const std::function<void()>& armDialog)
    {
        QStringList offered;
        bool opened = false;
        onNextPopup([&](QWidget* popup) {
            opened = true;
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                offered << action->text();
            armDialog();
            test::chooseMenuEntry(menu, entry);
        });
        emit tabs()->customContextMenuRequested(tabs()->tabRect(tabOf(tab)).center());
        EXPECT_TRUE(opened) << "no menu on the tab " << tab.toStdString();
        return offered;
    }

    // Opens the song list's menu on the row of `path` and chooses, in its submenu
    // "➕ 添加到歌单", the entry `entry` (after `armDialog`). Returns the submenu's
    // entries as "text" or "[x] text" for a checked one, "-" for the separator.
    QStringList chooseAddToListEntry(const QString& path, const QString& entry,
                                     const std::function<void()>& armDialog = [] {})
    {
        QStringList offered;
        onNextPopup([&](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            QMenu* sub = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == u("➕ 添加到歌单"))
                    sub = action->menu();
            }
            ASSERT_NE(sub, nullptr) << "no submenu 添加到歌单";
            QAction* chosen = nullptr;
            for (QAction* action : sub->actions()) {
                if (action->isSeparator())
                    offered << QStringLiteral("-");
                else
                    offered << (action->isChecked() ? QStringLiteral("[x] ") : QString()) + action->text();
                if (!entry.isEmpty() && action->text() == entry)
                    chosen = action;
            }
            // The menu goes first, as a click on the entry would close it.
            menu->close();
            armDialog();
            if (chosen)
                chosen->trigger();
        });
        emit rows().view->customContextMenuRequested(rows().centre(rowOf(path)));
        return offered;
    }

    QTemporaryDir home;
    // The lists the panel shows, on the test's data folder.
    LibraryStores stores{home.filePath(QStringLiteral("data/playlists.json"))};
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
    test::PrivateSettingsFolder settings;
    std::unique_ptr<LibraryPanel> view;
};

TEST_F(UserListTabsTest, ThePlusTabNamesANewPlaylistAndShowsIt)
{
    const QString a = song(QStringLiteral("a.mp3"));
    openView().addPaths({a});
    QSignalSpy rebuilt(view.get(), &LibraryPanel::userListsChanged);
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), u("＋")}));
    EXPECT_EQ(tabs()->tabToolTip(0), u("全部曲库（1 首）"));
    EXPECT_EQ(tabs()->tabToolTip(1), u("新建歌单"));

    struct Case {
        const char* what;
        QString answer; // null: cancelled
    };
    const Case refused[] = {{"cancelled", QString()}, {"a blank name", QStringLiteral("  ")}};
    for (const Case& c : refused) {
        QString offered;
        answerPrompt(c.answer, &offered);
        clickTab(tabOf(u("＋")));
        EXPECT_EQ(offered, u("新建歌单|歌单名称：|我的歌单")) << c.what;
        EXPECT_TRUE(store().lists.isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(store().filePath)) << c.what << ": playlists.json was written";
        EXPECT_EQ(currentTab(), u("曲库")) << c.what << ": the \"＋\" tab is no list to be shown";
        EXPECT_EQ(rowNames(), QStringList{QStringLiteral("a.mp3")}) << c.what;
        EXPECT_EQ(rebuilt.count(), 0) << c.what;
    }

    // A name that looks like a format or a shortcut mark is kept as typed.
    const QString name = QStringLiteral("100%2 & more");
    answerPrompt(QStringLiteral(" ") + name);
    clickTab(tabOf(u("＋")));
    EXPECT_EQ(storedLists(), QStringList{name + QStringLiteral(": ")});
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), QStringLiteral("100%2 && more"), u("＋")}));
    EXPECT_EQ(tabs()->tabToolTip(1), u("100%2 & more（0 首）"));
    EXPECT_EQ(tabs()->tabData(1).toString(), store().lists.first().id);
    EXPECT_EQ(tabs()->currentIndex(), 1) << "the new playlist is shown at once";
    EXPECT_EQ(rows().count(), 0);
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「100%2 & more」..."));
    EXPECT_EQ(hint(), u("双击播放整单 · 右键可加入其它歌单 / 从本歌单移除"));

    // Every rebuild announces itself once, also when nothing changed.
    const qsizetype before = rebuilt.count();
    view->rebuildListTabs();
    EXPECT_EQ(rebuilt.count(), before + 1);

    // The library tab shows the library again.
    clickTab(0);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("a.mp3")});
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索曲库（中文或拼音首字母，如 my）..."));
    EXPECT_EQ(hint(), u("双击播放 · 拖入文件/文件夹 · 右键删除"));
    onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    view->onClearLibrary();
    EXPECT_EQ(tabs()->tabToolTip(0), u("全部曲库（0 首）")) << "the library tab counts the library's songs";
}

TEST_F(UserListTabsTest, RenamingAPlaylistFromItsTabTakesTheNameAndLeavesTheOthers)
{
    openView();
    const QString road = store().create(QStringLiteral("Road"));
    store().create(QStringLiteral("Night"));
    store().addSongs(road, {song(QStringLiteral("r.mp3"))});
    view->rebuildListTabs();
    clickTab(tabOf(QStringLiteral("Road")));
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("r.mp3")});

    QString offered;
    const QStringList entries = chooseTabMenuEntry(QStringLiteral("Night"), u("✏ 重命名歌单"),
                                                   [&] { answerPrompt(QString(), &offered); });
    EXPECT_EQ(entries, QStringList({u("✏ 重命名歌单"), u("🗑 删除歌单")}));
    EXPECT_EQ(offered, u("重命名歌单|歌单名称：|Night"));
    const QStringList stored = {QStringLiteral("Road: r.mp3"), QStringLiteral("Night: ")};
    EXPECT_EQ(storedLists(), stored) << "a cancelled prompt renames nothing";

    chooseTabMenuEntry(QStringLiteral("Night"), u("✏ 重命名歌单"), [] { answerPrompt(QStringLiteral("   ")); });
    EXPECT_EQ(storedLists(), stored) << "a blank name is ignored";

    chooseTabMenuEntry(QStringLiteral("Night"), u("✏ 重命名歌单"), [] { answerPrompt(QStringLiteral(" 50%1 ")); });
    EXPECT_EQ(storedLists(), QStringList({QStringLiteral("Road: r.mp3"), QStringLiteral("50%1: ")}));
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), QStringLiteral("Road"), QStringLiteral("50%1"), u("＋")}));
    EXPECT_EQ(currentTab(), QStringLiteral("Road")) << "the shown playlist stays shown";
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「Road」..."));

    // The shown playlist renamed: its rows stay, its search box names it anew, and the
    // search typed so far is kept.
    search()->setText(QStringLiteral("r"));
    view->refreshFilter();
    chooseTabMenuEntry(QStringLiteral("Road"), u("✏ 重命名歌单"), [] { answerPrompt(QStringLiteral("Road 2")); });
    EXPECT_EQ(storedLists(), QStringList({QStringLiteral("Road 2: r.mp3"), QStringLiteral("50%1: ")}));
    EXPECT_EQ(currentTab(), QStringLiteral("Road 2"));
    EXPECT_EQ(tabs()->tabToolTip(tabOf(QStringLiteral("Road 2"))), u("Road 2（1 首）"));
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「Road 2」..."));
    EXPECT_EQ(search()->text(), QStringLiteral("r"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("r.mp3")});

    // Neither the library's tab nor the "＋" tab has a menu. A menu would run its own
    // event loop, in which the closer finds it.
    bool opened = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    closer.start();
    for (int tab : {0, tabOf(u("＋"))})
        emit tabs()->customContextMenuRequested(tabs()->tabRect(tab).center());
    closer.stop();
    EXPECT_FALSE(opened);
}

TEST_F(UserListTabsTest, DeletingAPlaylistAsksFirstAndTheLibraryReturnsWhenItWasShown)
{
    const QString a = song(QStringLiteral("a.mp3"));
    openView().addPaths({a});
    const QString road = store().create(QStringLiteral("Road"));
    store().create(QStringLiteral("Night"));
    store().addSongs(road, {song(QStringLiteral("r.mp3"))});
    view->rebuildListTabs();
    clickTab(tabOf(QStringLiteral("Road")));

    QString asked;
    chooseTabMenuEntry(QStringLiteral("Night"), u("🗑 删除歌单"), [&] { answerQuestion(u("不删"), &asked); });
    EXPECT_EQ(asked, u("删除歌单|确定删除「Night」？歌单里的音乐会从歌单移出，不影响曲库文件。|删除,不删"));
    EXPECT_EQ(storedLists(), QStringList({QStringLiteral("Road: r.mp3"), QStringLiteral("Night: ")}));

    chooseTabMenuEntry(QStringLiteral("Night"), u("🗑 删除歌单"), [] { answerQuestion(u("删除")); });
    EXPECT_EQ(storedLists(), QStringList{QStringLiteral("Road: r.mp3")});
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), QStringLiteral("Road"), u("＋")}));
    EXPECT_EQ(currentTab(), QStringLiteral("Road"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("r.mp3")});

    // The shown playlist deleted: the library comes back with its own texts, and the
    // library file keeps its songs.
    chooseTabMenuEntry(QStringLiteral("Road"), u("🗑 删除歌单"), [] { answerQuestion(u("删除")); });
    EXPECT_TRUE(storedLists().isEmpty());
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), u("＋")}));
    EXPECT_EQ(currentTab(), u("曲库"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("a.mp3")});
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索曲库（中文或拼音首字母，如 my）..."));
    EXPECT_EQ(hint(), u("双击播放 · 拖入文件/文件夹 · 右键删除"));
    EXPECT_EQ(view->allFiles(), QStringList{a});
}

TEST_F(UserListTabsTest, PlaylistsChangedElsewhereLeaveTheShownPlaylistAndItsSearchUntilItGoes)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString la = song(QStringLiteral("la.mp3"));
    openView().addPaths({a, b, la});
    const QString road = store().create(QStringLiteral("Road"));
    store().addSongs(road, {a, b});
    view->rebuildListTabs();
    clickTab(tabOf(QStringLiteral("Road")));
    search()->setText(QStringLiteral("a"));
    view->refreshFilter();
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("a.mp3")});
    QSignalSpy rebuilt(view.get(), &LibraryPanel::userListsChanged);

    // A playlist made elsewhere (the play-queue list's menu) gets its tab; the playlist
    // shown stays shown, searched as before.
    store().addSongs(store().create(QStringLiteral("Night")), {b});
    view->followUserListChanges();
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), QStringLiteral("Road"), QStringLiteral("Night"), u("＋")}));
    EXPECT_EQ(currentTab(), QStringLiteral("Road"));
    EXPECT_EQ(search()->text(), QStringLiteral("a"));
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「Road」..."));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("a.mp3")});
    EXPECT_EQ(rebuilt.count(), 1);

    // The playlist shown gone elsewhere: it is forgotten, and the rows show the library
    // from their next rebuild on, where a double-click plays the one song.
    store().remove(road);
    view->followUserListChanges();
    EXPECT_EQ(tabTexts(), QStringList({u("曲库"), QStringLiteral("Night"), u("＋")}));
    EXPECT_EQ(currentTab(), u("曲库"));
    EXPECT_EQ(rebuilt.count(), 2);
    view->refreshFilter();
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("a.mp3"), QStringLiteral("la.mp3")}));
    QSignalSpy single(view.get(), &LibraryPanel::songSelected);
    QSignalSpy whole(view.get(), &LibraryPanel::userListPlayRequested);
    emit rows().view->doubleClicked(rows().view->model()->index(rowOf(la), 0));
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(single[0][0].toString(), la);
    EXPECT_EQ(whole.count(), 0);
}

TEST_F(UserListTabsTest, APlaylistChangedWhileItsDialogIsOpenIsFoundAgainByItsIdentifier)
{
    struct Case {
        const char* what;
        const char* entry;
        // What happens elsewhere while the dialog is open, and how the user answers it.
        std::function<void()> meanwhile;
        std::function<void()> arm;
        QStringList stored;
    };
    QString aId, bId;
    const Case cases[] = {
        {"B deleted while its rename prompt is open", "✏ 重命名歌单", [&] { store().remove(bId); },
         [] { answerPrompt(QStringLiteral("New")); }, {QStringLiteral("A: "), QStringLiteral("C: ")}},
        {"A deleted while the question about B is open", "🗑 删除歌单", [&] { store().remove(aId); },
         [] { answerQuestion(u("删除")); }, {QStringLiteral("C: ")}},
        {"B renamed while the question about it is open", "🗑 删除歌单",
         [&] { store().rename(bId, QStringLiteral("B2")); }, [] { answerQuestion(u("删除")); },
         {QStringLiteral("A: "), QStringLiteral("C: ")}},
    };
    openView();
    for (const Case& c : cases) {
        store().lists.clear();
        aId = store().create(QStringLiteral("A"));
        bId = store().create(QStringLiteral("B"));
        store().create(QStringLiteral("C"));
        view->rebuildListTabs();
        chooseTabMenuEntry(QStringLiteral("B"), u(c.entry), [&] {
            // The change lands while the dialog waits for its answer.
            onNextPopup([&](QWidget*) {
                c.meanwhile();
                view->rebuildListTabs();
                c.arm();
            });
        });
        EXPECT_EQ(storedLists(), c.stored) << c.what;
        QStringList expectedTabs{u("曲库")};
        for (const plist::UserList& list : store().lists)
            expectedTabs << list.name;
        expectedTabs << u("＋");
        EXPECT_EQ(tabTexts(), expectedTabs) << c.what;
    }
}

TEST_F(UserListTabsTest, TheSongMenuAddsTheSongsToAPlaylistAndMarksTheOnesThatHoldThemAll)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    openView().addPaths({a, b, c});

    EXPECT_EQ(chooseAddToListEntry(a, QString()),
              QStringList({u("（还没有歌单，先新建一个）"), QStringLiteral("-"), u("＋ 新建歌单并加入…")}));

    const QString road = store().create(QStringLiteral("Road"));
    store().addSongs(road, {a});
    view->rebuildListTabs();

    // The clicked row alone, which Road holds already: checked, and nothing is written.
    const QByteArray before = readAll(store().filePath);
    EXPECT_EQ(chooseAddToListEntry(a, QStringLiteral("Road (1)")),
              QStringList({QStringLiteral("[x] Road (1)"), QStringLiteral("-"), u("＋ 新建歌单并加入…")}));
    EXPECT_EQ(QToolTip::text(), u("这些歌已经在「Road」里了"));
    EXPECT_EQ(readAll(store().filePath), before);

    // The selection, when the clicked row is part of it: not all of it in Road.
    rows().select({a, b});
    EXPECT_EQ(chooseAddToListEntry(b, QStringLiteral("Road (1)")).value(0), QStringLiteral("Road (1)"));
    EXPECT_EQ(QToolTip::text(), u("已加入「Road」1 首"));
    EXPECT_EQ(storedLists(), QStringList{QStringLiteral("Road: a.mp3, b.mp3")});
    EXPECT_EQ(tabs()->tabToolTip(tabOf(QStringLiteral("Road"))), u("Road（2 首）"));

    // A new playlist for three selected songs is shown at once with them.
    rows().view->selectAll();
    QString offered;
    chooseAddToListEntry(c, u("＋ 新建歌单并加入…"), [&] { answerPrompt(u("夜路"), &offered); });
    EXPECT_EQ(offered, u("新建歌单|歌单名称：|我的歌单"));
    EXPECT_EQ(storedLists(),
              QStringList({QStringLiteral("Road: a.mp3, b.mp3"), u("夜路: a.mp3, b.mp3, c.mp3")}));
    EXPECT_EQ(currentTab(), u("夜路"));
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")}));
    EXPECT_EQ(search()->placeholderText(), u("🔍 搜索「夜路」..."));

    // The rows of a playlist offer the same submenu.
    store().removeSong(store().lists.last().id, c);
    view->refreshFilter();
    EXPECT_EQ(chooseAddToListEntry(a, QStringLiteral("Road (2)")),
              QStringList({QStringLiteral("[x] Road (2)"), u("[x] 夜路 (2)"), QStringLiteral("-"),
                           u("＋ 新建歌单并加入…")}));
    EXPECT_EQ(QToolTip::text(), u("这些歌已经在「Road」里了"));
}

TEST_F(UserListTabsTest, TheSearchInsideAPlaylistLooksAtItsSongsOnly)
{
    openView().addPaths({song(u("梦里花落.mp3")), song(QStringLiteral("Song 1.mp3")), song(u("夜雨.flac"))});
    const QString id = store().create(QStringLiteral("Mix"));
    store().addSongs(id, {song(u("夜雨.flac")), home.filePath(QStringLiteral("elsewhere/Track.MP3")),
                          home.filePath(u("elsewhere/月夜.ogg"))});
    view->rebuildListTabs();
    clickTab(tabOf(QStringLiteral("Mix")));
    ASSERT_EQ(rowNames(), QStringList({u("夜雨.flac"), QStringLiteral("Track.MP3"), u("月夜.ogg")}));

    struct Case {
        const char* query;
        QStringList names;
    };
    const Case cases[] = {
        {"mp3", {QStringLiteral("Track.MP3")}}, // not the library's two mp3 files
        {"y", {u("夜雨.flac"), u("月夜.ogg")}},
        {"yy", {u("夜雨.flac"), u("月夜.ogg")}},
        {"ml", {}},
        {"  ", {u("夜雨.flac"), QStringLiteral("Track.MP3"), u("月夜.ogg")}},
    };
    for (const Case& c : cases) {
        QTest::keyClick(search(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(search(), u(c.query));
        ASSERT_TRUE(test::waitUntil([&] { return rowNames() == c.names; }))
            << c.query << ": " << rowNames().join(QStringLiteral(", ")).toStdString();
    }

    // Another tab clears the search and shows its own songs.
    search()->setText(QStringLiteral("track"));
    view->refreshFilter();
    clickTab(0);
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_EQ(rowNames().size(), 3);
}

} // namespace
} // namespace aurel
