#include "app/MainWindow.h"
#include "app/engine/LeftRunningThreads.h"
#include "app/services/DecodabilityCheck.h"
#include "app/services/RetryPass.h"
#include "app/library/LibraryPanel.h"
#include "app/library/PitchTags.h"
#include "app/services/LibraryStores.h"
#include "core/cache/CacheJson.h"
#include "core/cache/FileStamp.h"
#include "core/library/LibraryFiles.h"
#include "core/library/PerSongSettings.h"
#include "core/library/SongListFile.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/HeldDecodabilityCheck.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/SongRows.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ThreadNames.h"

#include "tests/support/MenuChoice.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace aurel {
namespace {

using test::u;

void writeAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

using test::onNextMenu;

void choose(QMenu* menu, const QString& text)
{
    test::chooseMenuEntry(menu, text);
}

void pressOn(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

std::unique_ptr<QSettings> settings()
{
    return openSettings();
}

// Every test has its own data folder, music folder, playlists and settings, and so
// starts with no failed songs.
class FailedSongListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString song(const QString& relative)
    {
        const QString path = home.filePath(QStringLiteral("music/") + relative);
        writeAll(path, "the library only looks at names");
        return path;
    }
    QString cacheFile() const { return home.filePath(QStringLiteral("data/detect_cache_v5.json")); }
    LibraryPanel& openView()
    {
        view = std::make_unique<LibraryPanel>(stores);
        view->resize(420, 600);
        view->show();
        return *view;
    }
    test::SongRows list() const { return test::SongRows(view.get()); }
    QLabel* banner() const { return view->findChild<QLabel*>(QStringLiteral("failedSongBanner")); }
    double tagOf(const QString& path) const
    {
        const int row = list().rowOf(path);
        if (row < 0) {
            ADD_FAILURE() << "no row " << path.toStdString();
            return 0;
        }
        return list().data(row, Qt::UserRole + 2).toDouble();
    }
    static QStringList storedList() { return settings()->value(QStringLiteral("hardSongs")).toStringList(); }

    QTemporaryDir home;
    // The lists the panel shows, on the test's data folder.
    LibraryStores stores{home.filePath(QStringLiteral("data/playlists.json"))};
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
    test::PrivateSettingsFolder privateSettings;
    std::unique_ptr<LibraryPanel> view;
};

TEST_F(FailedSongListTest, PitchTagsFollowTheMeasurementsWithoutTouchingUnchangedRows)
{
    const QString a = song(QStringLiteral("a/same.mp3"));
    const QString b = song(QStringLiteral("b/same.mp3"));
    const QString other = song(QStringLiteral("other.mp3"));
    openView().addPaths({a, b, other});
    EXPECT_EQ(tagOf(a), -1) << "nothing measured yet: every tag is still measuring";
    writeAll(cacheFile(), R"({"/x/same.mp3":{"hz":441.5,"conf":0.9}})");
    view->refreshHzLabels();
    EXPECT_EQ(tagOf(a), -1) << "the engine's file is not read by the view";

    // A measurement elsewhere of a song with the same name; one the engine does not trust.
    view->setMeasuredPitches({{QStringLiteral("/x/same.mp3"), 441.5}, {other, 0}});
    EXPECT_EQ(tagOf(a), 441.5);
    EXPECT_EQ(tagOf(b), 441.5) << "two copies of a song show the same tag";
    EXPECT_EQ(tagOf(other), -1) << "an untrusted measurement shows no tag";

    // The song's own measurement comes before one of another copy.
    view->setMeasuredPitches({{other, 440.0}, {b, 439.0}});
    EXPECT_EQ(tagOf(other), 440);
    EXPECT_EQ(tagOf(b), 439.0);
    EXPECT_EQ(tagOf(a), 441.5);

    // The same values again: no row changes.
    QSignalSpy changes(list().view->model(), &QAbstractItemModel::dataChanged);
    view->setMeasuredPitches({{other, 440.0}});
    view->refreshHzLabels();
    EXPECT_EQ(changes.count(), 0) << "unchanged rows are not touched";
    // A new pitch of one song rewrites that song's row alone.
    view->setMeasuredPitches({{other, 441.0}});
    ASSERT_EQ(changes.count(), 1);
    const int otherRow = list().rowOf(other);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), otherRow);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), otherRow);
    changes.clear();
    view->setMeasuredPitches({{other, 440.0}});
    EXPECT_EQ(changes.count(), 1);

    // An entry the engine erased (its file changed) shows the song measuring again, and
    // a rebuild of the rows keeps the tags.
    view->setMeasuredPitches({{other, 0}, {QStringLiteral("/x/same.mp3"), 0}});
    EXPECT_EQ(tagOf(other), -1);
    EXPECT_EQ(tagOf(a), 439.0) << "the copy in b/ is still measured";
    view->refreshFilter();
    EXPECT_EQ(tagOf(b), 439.0);
}

TEST_F(FailedSongListTest, TheListKeepsEachSongOnceAndSurvivesARestartWithoutDeletedFiles)
{
    const QString first = song(QStringLiteral("first.mp3"));
    const QString second = song(QStringLiteral("sub/second.flac"));
    const QString gone = song(QStringLiteral("gone.mp3"));
    settings()->setValue(QLatin1String("hardTried212_") + first, 1);
    settings()->setValue(QLatin1String("hardTried212_") + second, 1);

    LibraryPanel& panel = openView();
    EXPECT_FALSE(banner()->isVisible()) << "no failed songs: no banner";
    panel.addPaths({first, second, gone}); // songs the user has
    panel.addFailedSong(first);
    panel.addFailedSong(second);
    panel.addFailedSong(gone);
    EXPECT_EQ(panel.failedSongs(), QStringList({first, second, gone}));
    EXPECT_EQ(storedList(), QStringList({first, second, gone}));
    EXPECT_FALSE(settings()->contains(QLatin1String("hardTried212_") + first))
        << "a song entered anew takes part in the next automatic pass";

    // Nothing is written for a song that is listed already, or for one that is not.
    settings()->setValue(QStringLiteral("hardSongs"), QStringList{QStringLiteral("marker")});
    settings()->setValue(QLatin1String("hardTried212_") + first, 1);
    panel.addFailedSong(first);
    panel.removeFailedSong(home.filePath(QStringLiteral("music/never.mp3")));
    EXPECT_EQ(storedList(), QStringList{QStringLiteral("marker")});
    EXPECT_TRUE(settings()->contains(QLatin1String("hardTried212_") + first));
    EXPECT_EQ(panel.failedSongs(), QStringList({first, second, gone}));

    settings()->setValue(QLatin1String("hardReason_") + first, u("无有效音频峰"));
    panel.removeFailedSong(first);
    EXPECT_EQ(storedList(), QStringList({second, gone}));
    EXPECT_EQ(perSong::failureReason(first), u("无有效音频峰")) << "the song's other values stay";

    // A song deleted meanwhile is left out at the next start; the stored list loses it at
    // the next write.
    ASSERT_TRUE(QFile::remove(gone));
    settings()->setValue(QStringLiteral("hardSongs"), QStringList({second, gone, second}));
    LibraryPanel& again = openView();
    // Which listed songs still exist is looked at after the panel is built.
    ASSERT_TRUE(test::waitUntil([&] { return !again.checkingSongs(); }));
    EXPECT_EQ(again.failedSongs(), QStringList{second});
    EXPECT_EQ(storedList(), QStringList({second, gone, second})) << "start-up does not rewrite the list";
    again.addFailedSong(first);
    EXPECT_EQ(storedList(), QStringList({second, first}));
}

TEST_F(FailedSongListTest, TheBannerCountsTheSongsAndNamesThemWithTheirReasons)
{
    const QString quiet = song(QStringLiteral("quiet.wav"));
    const QString noisy = song(QStringLiteral("noise/noisy.mp3"));
    settings()->setValue(QLatin1String("hardReason_") + noisy, u("无有效音频峰（疑似静音/纯噪声）"));
    LibraryPanel& panel = openView();
    EXPECT_EQ(banner()->toolTip(), u("点击对全部疑难曲目做全方位检测（多窗口扫描）"));
    panel.addPaths({quiet, noisy});

    panel.addFailedSong(quiet);
    panel.addFailedSong(noisy);
    EXPECT_TRUE(banner()->isVisible());
    EXPECT_EQ(banner()->text(), u("⚠️ 疑难曲目 2 首（检测失败已收录，点击处理）"));
    EXPECT_EQ(banner()->toolTip(), u("疑难曲目（检测失败，自动全力重测 1 次后仍失败 → 等待你处理）：\n"
                                        "· quiet.wav\n"
                                        "· noisy.mp3（无有效音频峰（疑似静音/纯噪声））\n"
                                        "点击选择：全力重测 / 手动指定频率 / 忽略原样播放"));

    // A reason recorded later shows at the next refresh.
    settings()->setValue(QLatin1String("hardReason_") + quiet, u("太短"));
    panel.refreshFailedSongBanner();
    EXPECT_TRUE(banner()->toolTip().contains(u("· quiet.wav（太短）\n")));

    panel.removeFailedSong(quiet);
    EXPECT_EQ(banner()->text(), u("⚠️ 疑难曲目 1 首（检测失败已收录，点击处理）"));
    panel.removeFailedSong(noisy);
    EXPECT_FALSE(banner()->isVisible());

    // Listed songs from the last run show the banner at once.
    panel.addFailedSong(noisy);
    openView();
    EXPECT_TRUE(banner()->isVisible());
    EXPECT_EQ(banner()->text(), u("⚠️ 疑难曲目 1 首（检测失败已收录，点击处理）"));
}

// The banner names only songs the user still has: a song that has left the library,
// the play queue and every playlist leaves the list, at once and at the next start.
TEST_F(FailedSongListTest, TheBannerListsOnlySongsTheUserStillHas)
{
    const QString inLibrary = song(QStringLiteral("library.mp3"));
    const QString queued = song(QStringLiteral("queued.mp3"));
    const QString inPlaylist = song(QStringLiteral("playlist.mp3"));
    const QString removed = song(QStringLiteral("removed.mp3"));
    LibraryPanel& panel = openView();
    panel.addPaths({inLibrary, queued, inPlaylist, removed});
    panel.addToQueue(queued);
    const QString listId = stores.playlists.create(u("收藏"));
    ASSERT_EQ(stores.playlists.addSongs(listId, {inPlaylist}), 1);
    for (const QString& path : {inLibrary, queued, inPlaylist, removed})
        panel.addFailedSong(path);
    ASSERT_EQ(banner()->text(), u("⚠️ 疑难曲目 4 首（检测失败已收录，点击处理）"));

    // "🗑 从曲库移除" on a song that is nowhere else.
    test::onNextPopup([](QWidget* menu) {
        test::onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
        choose(qobject_cast<QMenu*>(menu), u("🗑 从曲库移除"));
    });
    const test::SongRows rows = list();
    const int removedRow = int(rows.names().indexOf(QStringLiteral("removed.mp3")));
    ASSERT_GE(removedRow, 0);
    emit rows.view->customContextMenuRequested(rows.centre(removedRow));
    EXPECT_FALSE(panel.allFiles().contains(removed));
    EXPECT_EQ(panel.failedSongs(), QStringList({inLibrary, queued, inPlaylist}));
    EXPECT_EQ(storedList(), QStringList({inLibrary, queued, inPlaylist}));
    EXPECT_EQ(banner()->text(), u("⚠️ 疑难曲目 3 首（检测失败已收录，点击处理）"));

    // Emptying the library keeps the songs that are queued or in a playlist.
    test::onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    panel.onClearLibrary();
    ASSERT_TRUE(panel.allFiles().isEmpty());
    EXPECT_EQ(panel.failedSongs(), QStringList({queued, inPlaylist}));

    // Out of the queue, out of the playlist: out of the list.
    panel.removeFromQueue(queued);
    EXPECT_EQ(panel.failedSongs(), QStringList{inPlaylist});
    ASSERT_TRUE(stores.playlists.removeSong(listId, inPlaylist));
    EXPECT_TRUE(panel.failedSongs().isEmpty());
    EXPECT_FALSE(banner()->isVisible());

    // A stored list with a song the user no longer has loses it at the next start.
    panel.addPaths({inLibrary});
    settings()->setValue(QStringLiteral("hardSongs"), QStringList({removed, inLibrary}));
    openView();
    EXPECT_EQ(view->failedSongs(), QStringList{inLibrary});
    EXPECT_EQ(storedList(), QStringList{inLibrary});
}

TEST_F(FailedSongListTest, TheBannerMenuAsksForEachHandlingOfEachSongAfterItClosed)
{
    const QString first = song(QStringLiteral("first.mp3"));
    const QString second = song(QStringLiteral("b/second.mp3"));
    LibraryPanel& panel = openView();

    // Without failed songs a press on the banner's place opens nothing.
    bool opened = false;
    QTimer* watch = onNextMenu([&](QMenu* menu) {
        opened = true;
        menu->close();
    });
    pressOn(banner());
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_FALSE(opened);
    if (!opened)
        delete watch;

    panel.addFailedSong(first);
    panel.addFailedSong(second);
    QStringList received;
    bool menuOpenWhileHandled = false;
    auto note = [&](const QString& what) {
        menuOpenWhileHandled = menuOpenWhileHandled || QApplication::activePopupWidget() != nullptr;
        received << what;
    };
    QObject::connect(&panel, &LibraryPanel::failedSongsRetryRequested, &panel, [&] { note(QStringLiteral("retry")); });
    QObject::connect(&panel, &LibraryPanel::failedSongManualHzRequested, &panel,
            [&](const QString& path) { note(QStringLiteral("manual ") + path); });
    QObject::connect(&panel, &LibraryPanel::failedSongIgnoreRequested, &panel,
            [&](const QString& path) { note(QStringLiteral("ignore ") + path); });

    QStringList texts;
    int separators = 0;
    onNextMenu([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                ++separators;
            else
                texts << action->text();
        }
        choose(menu, u("📝 手动指定：second.mp3"));
    });
    pressOn(banner(), Qt::RightButton);
    EXPECT_EQ(texts, QStringList({u("🔁 自动全力重测全部"), u("📝 手动指定：first.mp3"),
                                  u("📝 手动指定：second.mp3"), u("🚫 忽略（原样播放）：first.mp3"),
                                  u("🚫 忽略（原样播放）：second.mp3")}));
    EXPECT_EQ(separators, 2);

    struct Case {
        const char* entry;
        QString request;
    };
    const Case cases[] = {
        {"🔁 自动全力重测全部", QStringLiteral("retry")},
        {"🚫 忽略（原样播放）：first.mp3", QStringLiteral("ignore ") + first},
    };
    for (const Case& c : cases) {
        onNextMenu([&](QMenu* menu) { choose(menu, u(c.entry)); });
        pressOn(banner());
    }
    // A menu closed without a choice asks for nothing.
    onNextMenu([](QMenu* menu) { menu->close(); });
    pressOn(banner());

    EXPECT_EQ(received, QStringList({QStringLiteral("manual ") + second, QStringLiteral("retry"),
                                     QStringLiteral("ignore ") + first}));
    EXPECT_FALSE(menuOpenWhileHandled) << "a request is handled after its menu closed";
    EXPECT_EQ(panel.failedSongs(), QStringList({first, second})) << "the panel only asks; the window handles";
}

// The sound server the test command provides (then none is returned), or one of the
// test's own, used by this process.
std::unique_ptr<test::PrivatePulseServer> soundServer()
{
    static const QByteArray given = qgetenv("PULSE_SERVER");
    if (!given.isEmpty())
        return nullptr;
    auto own = std::make_unique<test::PrivatePulseServer>();
    own->useForThisProcess();
    return own;
}

// The window on the real controller and sound server: a song whose measurement fails
// enters the list, and a listed song that is measured leaves it.
TEST_F(FailedSongListTest, TheWindowListsASongThatFailedAndUnlistsOneThatWasMeasured)
{
    const auto pulse = soundServer();
    ASSERT_TRUE(!pulse || pulse->running()) << pulse->log();
    const test::ScopedEnv homeDir("HOME", QFile::encodeName(home.filePath(QStringLiteral("home"))).constData());
    // The plain detector here; the default analyser is taken by the background test below.
    const test::ScopedSwitch plainDetector("AUREL_USE_OFFSET_EST", "0");
    const QString quiet = home.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(test::writeWav(quiet.toStdString(), test::tone(440, 2, 44100, 1, 0.0)));
    const QString tone = home.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::writeToneFile(tone.toStdString(), 440, 3, 44100, 2));
    const QString ignored = home.filePath(QStringLiteral("ignored.wav"));
    ASSERT_TRUE(test::writeWav(ignored.toStdString(), test::tone(440, 2, 44100, 1, 0.0)));
    settings()->setValue(QLatin1String("ignoreHard_") + ignored, 1);

    auto window = std::make_unique<test::WindowUnderTest>();
    auto* panel = window->findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* label = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(label, nullptr);

    panel->addFailedSong(tone);
    window->playSong(tone);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->failedSongs().contains(tone); }, 60000))
        << label->text().toStdString();

    window->playSong(quiet);
    ASSERT_TRUE(test::waitUntil([&] { return panel->failedSongs().contains(quiet); }, 60000))
        << label->text().toStdString();
    EXPECT_EQ(panel->failedSongs(), QStringList{quiet});
    EXPECT_EQ(storedList(), QStringList{quiet});

    // A song marked to play unshifted plays without measurement when picked...
    auto* songLine = window->findChild<QLabel*>(QStringLiteral("songLabel"));
    ASSERT_NE(songLine, nullptr);
    // (once the confirmation of the last pick, held for a few seconds, has given way:
    // it would hide the whole of this short song's status)
    ASSERT_TRUE(test::waitUntil([&] { return !label->text().startsWith(u("🎵 已空降")); }));
    window->playSong(ignored);
    ASSERT_TRUE(test::waitUntil([&] { return label->text() == u("原样播放（已忽略检测）"); }, 60000))
        << label->text().toStdString();
    // ...and when it is played from a queue it is measured like every queued song: its
    // failure reaches the window, which still does not list it.
    window->setPlayQueue({ignored}, 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return songLine->text().startsWith(u("ignored.wav")) && label->text().contains(u("未检测到")); },
        60000))
        << songLine->text().toStdString() << " / " << label->text().toStdString();
    EXPECT_EQ(panel->failedSongs(), QStringList{quiet});
    EXPECT_EQ(storedList(), QStringList{quiet});
    window.reset();
}

// The window on the real controller with the default analyser: songs measured in the
// background, never played, enter the list when their measurement fails, and a listed
// song measured at 432 Hz leaves it.
TEST_F(FailedSongListTest, SongsMeasuredInTheBackgroundEnterAndLeaveTheList)
{
    const auto pulse = soundServer();
    ASSERT_TRUE(!pulse || pulse->running()) << pulse->log();
    const test::ScopedEnv homeDir("HOME", QFile::encodeName(home.filePath(QStringLiteral("home"))).constData());
    const QString quiet = home.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(test::writeWav(quiet.toStdString(), test::tone(440, 3, 44100, 1, 0.0)));
    const QString broken = home.filePath(QStringLiteral("broken.mp3"));
    writeAll(broken, QByteArray(8192, '\x5a'));
    const QString at432 = home.filePath(QStringLiteral("at432.flac"));
    ASSERT_TRUE(test::writeToneFile(at432.toStdString(), 432, 8, 44100, 1));

    auto window = std::make_unique<test::WindowUnderTest>();
    auto* panel = window->findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    panel->addFailedSong(at432); // it failed once before
    panel->addPathsNotify({quiet, broken, at432});
    ASSERT_TRUE(test::waitUntil([&] {
        const QStringList listed = panel->failedSongs();
        return listed.contains(quiet) && listed.contains(broken) && !listed.contains(at432);
    }, 60000)) << panel->failedSongs().join(QLatin1Char(' ')).toStdString();
    QStringList stored = storedList();
    stored.sort();
    EXPECT_EQ(stored, QStringList({broken, quiet})) << "in the order they failed, which the workers decide";
    window.reset();
}


// The window as the user works off its failed-song list through the banner's menu.
class FailedSongHandlingTest : public FailedSongListTest {
protected:
    void SetUp() override
    {
        FailedSongListTest::SetUp();
        pulse = soundServer();
        ASSERT_TRUE(!pulse || pulse->running()) << pulse->log();
        home_.emplace("HOME", QFile::encodeName(home.filePath(QStringLiteral("home"))).constData());
        openWindow();
    }
    void TearDown() override { window.reset(); }

    void openWindow()
    {
        auto made = std::make_unique<test::WindowUnderTest>();
        services = &made->application();
        window = std::move(made);
        panel = window->findChild<LibraryPanel*>();
        status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(status, nullptr);
    }
    // The window's checks whether a file gives sound go through `held` from now on.
    void checkThrough(const std::shared_ptr<test::HeldDecodabilityCheck>& held)
    {
        services->decodabilityCheck().setCheckFile(held->function());
    }
    // A song of the library whose measurement just failed, as the engine reports it.
    void reportFailure(const QString& path)
    {
        window->onMeasurementFinished({path.toStdString(), MeasurementOutcome::Failed, 0, "⚠️ 未检测到有效音高"});
    }

    QString silentSong(const char* name, double seconds = 3)
    {
        const QString path = home.filePath(QLatin1String(name));
        EXPECT_TRUE(test::writeWav(path.toStdString(), test::tone(440, seconds, 44100, 1, 0.0)));
        return path;
    }
    // Chooses a banner menu entry, as the user does.
    void chooseOnBanner(const QString& entry)
    {
        onNextMenu([entry](QMenu* menu) { choose(menu, entry); });
        pressOn(windowBanner());
    }
    QLabel* windowBanner() const { return window->findChild<QLabel*>(QStringLiteral("failedSongBanner")); }
    double windowTagOf(const QString& path) const { return test::SongRows(window.get()).pitchOf(path, 0); }
    // The tag the song's row shows, as the row paints it.
    QString tagText(const QString& path) const
    {
        const test::SongRows rows(window.get());
        const int row = rows.rowOf(path);
        if (row < 0)
            return QStringLiteral("no row");
        return pitchTagText(rows.data(row, Qt::UserRole + 2).toDouble(), SongMark(rows.data(row, Qt::UserRole + 3).toInt()),
                            rows.data(row, Qt::UserRole + 4).toDouble());
    }
    bool statusIs(const char* text) const { return status->text() == u(text); }
    static bool stored(const char* prefix, const QString& path) { return settings()->contains(QLatin1String(prefix) + path); }
    // Types `text` into the next prompt and confirms it.
    static void answerPrompt(const QString& text)
    {
        test::onNextDialog([text](QWidget* dialog) {
            dialog->findChild<QLineEdit*>()->setText(text);
            QAbstractButton* ok = test::buttonWithText(dialog, u("确定"));
            ASSERT_NE(ok, nullptr);
            ok->click();
        });
    }

    std::unique_ptr<test::PrivatePulseServer> pulse;
    std::optional<test::ScopedEnv> home_;
    std::unique_ptr<MainWindow> window;
    // The window's own services (see test::WindowUnderTest); they go with it.
    Application* services = nullptr;
    LibraryPanel* panel = nullptr;
    QLabel* status = nullptr;
};

TEST_F(FailedSongHandlingTest, ARetryPassRecordsWhyASongStillFailsAndUnlistsItOnceItIsMeasurable)
{
    const QString path = silentSong("fixed-later.wav");
    panel->addPaths({path}); // in the library, not measured in the background
    panel->addFailedSong(path);

    chooseOnBanner(u("🔁 自动全力重测全部"));
    EXPECT_TRUE(statusIs("🔍 疑难曲目全方位检测中（1 首）...")) << status->text().toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return statusIs("⚠️ 疑难重测完成：0/1 首已检测成功，其余已记录原因等待你处理（点击疑难条选择）"); }, 120000))
        << "a pass that measured nothing warns instead of ticking: " << status->text().toStdString();
    EXPECT_EQ(panel->failedSongs(), QStringList{path});
    EXPECT_EQ(perSong::failureReason(path), u("无有效音频峰（疑似静音/纯噪声）"));
    EXPECT_TRUE(perSong::triedInRetryPass(path));
    EXPECT_TRUE(windowBanner()->toolTip().contains(u("（无有效音频峰（疑似静音/纯噪声））")))
        << windowBanner()->toolTip().toStdString();

    // The automatic passes leave a song alone once it has been tried.
    window->retryHardSongs(false);
    EXPECT_TRUE(statusIs("ℹ️ 疑难曲目都已测过一轮；请在疑难条里选「手动指定频率」或「忽略（原样播放）」"))
        << status->text().toStdString();

    // The file now holds a tone at 440 Hz: the user's full re-measurement finds it.
    ASSERT_TRUE(test::writeToneFile(path.toStdString(), 440, 4, 44100, 2));
    chooseOnBanner(u("🔁 自动全力重测全部"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return statusIs("✅ 疑难重测完成：1/1 首已检测成功，其余已记录原因等待你处理（点击疑难条选择）"); }, 120000))
        << status->text().toStdString();
    EXPECT_TRUE(panel->failedSongs().isEmpty());
    EXPECT_TRUE(storedList().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(windowTagOf(path) - 440.0) < 1.0; }, 30000))
        << "the row's tag shows the measured pitch: " << windowTagOf(path);
}

TEST_F(FailedSongHandlingTest, AReferenceByHandOutsideTheRangeOrNotANumberStoresNothing)
{
    const QString path = silentSong("manual.wav");
    panel->addFailedSong(path);
    struct Case {
        const char* typed;
        const char* refusal;
    };
    const Case cases[] = {
        {"abc", "⚠️ 无法识别的频率：请输入数字（Hz），例如 440；未作更改"},
        {"", "⚠️ 无法识别的频率：请输入数字（Hz），例如 440；未作更改"},
        {"inf", "⚠️ 无法识别的频率：请输入数字（Hz），例如 440；未作更改"},
        {"79.9", "⚠️ 基准频率须在 80～2000Hz 之间；未作更改"},
        {"2000.1", "⚠️ 基准频率须在 80～2000Hz 之间；未作更改"},
    };
    for (const Case& c : cases) {
        answerPrompt(u(c.typed));
        chooseOnBanner(u("📝 手动指定：manual.wav"));
        EXPECT_TRUE(statusIs(c.refusal)) << c.typed << ": " << status->text().toStdString();
        EXPECT_FALSE(stored("userHz_", path)) << c.typed;
        EXPECT_EQ(panel->failedSongs(), QStringList{path}) << c.typed;
    }
}

TEST_F(FailedSongHandlingTest, AReferenceByHandPlaysTheSongWithItAtOnce)
{
    const QString path = silentSong("manual.wav");
    panel->addFailedSong(path);
    answerPrompt(QStringLiteral(" 440 "));
    chooseOnBanner(u("📝 手动指定：manual.wav"));
    // Once the file is found to give sound: stored, out of the list, and the controller's
    // start with ratio 432/440.
    ASSERT_TRUE(test::waitUntil([&] { return stored("userHz_", path); }, 30000)) << status->text().toStdString();
    EXPECT_EQ(settings()->value(QLatin1String("userHz_") + path).toDouble(), 440.0);
    EXPECT_TRUE(panel->failedSongs().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("▶ 手动指定 440.0Hz→432Hz"); }, 30000))
        << status->text().toStdString();
}

// The file given a reference by hand is checked off the GUI thread: the window goes on
// while the check runs, nothing is stored before it answers, and its answer decides what
// the user is told, as a check on the spot would.
TEST_F(FailedSongHandlingTest, AReferenceByHandWaitsForTheCheckOfTheFileWithoutHoldingTheWindow)
{
    struct Case {
        const char* name;
        bool decodable;
        const char* told;
    };
    const Case cases[] = {
        {"a file that gives sound", true, "✅ 已手动指定 440.0Hz，按该频率变调到 432Hz"},
        {"a file that gives none", false, "⚠️ 该文件无法解码（文件可能损坏/格式异常），不能播放；未作更改"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = std::make_shared<test::HeldDecodabilityCheck>();
        const test::ReleaseChecksAtEnd releaseAtEnd{held};
        checkThrough(held);
        const QString path = silentSong(c.decodable ? "given.wav" : "refused.wav");
        panel->addPaths({path});
        panel->addFailedSong(path);
        answerPrompt(QStringLiteral("440"));
        chooseOnBanner(u("📝 手动指定：") + QFileInfo(path).fileName());
        ASSERT_TRUE(held->waitForAsked(1));
        EXPECT_EQ(held->filesAsked(), QStringList{path});
        // The GUI thread runs its events while the file is checked; nothing is decided yet.
        ASSERT_TRUE(test::waitForPostedEvents());
        ASSERT_FALSE(held->letItselfGo()) << "the check held the GUI thread";
        EXPECT_FALSE(stored("userHz_", path));
        EXPECT_EQ(panel->failedSongs(), QStringList{path});
        EXPECT_FALSE(status->text() == u(c.told)) << status->text().toStdString();

        held->release(c.decodable);
        // The answer is posted to the GUI thread as the check's thread ends; it is handled
        // alone, before the controller can show the start it asks for.
        ASSERT_TRUE(test::waitWithoutEvents([] { return !test::threadRuns(kDecodabilityThreadName); }));
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        EXPECT_TRUE(statusIs(c.told)) << status->text().toStdString();
        EXPECT_EQ(stored("userHz_", path), c.decodable);
        EXPECT_EQ(panel->failedSongs().contains(path), !c.decodable);
        EXPECT_EQ(tagText(path), c.decodable ? u("  [手动 440.0Hz]") : u("  [无法解码·不能播放]"));
        if (c.decodable) {
            ASSERT_TRUE(test::waitUntil([&] { return statusIs("▶ 手动指定 440.0Hz→432Hz"); }, 30000))
                << status->text().toStdString();
        }
    }
}

// A song new to the failed-song list is checked off the GUI thread before it enters the
// list: with the mark of a file that gives no sound when the check says so; a report
// that comes again meanwhile asks for no second check, and a song measured meanwhile
// does not enter the list at all.
TEST_F(FailedSongHandlingTest, ANewlyFailedSongEntersTheListOnceItsFileWasChecked)
{
    const auto held = std::make_shared<test::HeldDecodabilityCheck>();
    const test::ReleaseChecksAtEnd releaseAtEnd{held};
    checkThrough(held);
    const QString broken = home.filePath(QStringLiteral("broken.mp3"));
    writeAll(broken, QByteArray(8192, '\x5a'));
    panel->addPaths({broken});
    reportFailure(broken);
    ASSERT_TRUE(held->waitForAsked(1));
    ASSERT_TRUE(test::waitForPostedEvents());
    ASSERT_FALSE(held->letItselfGo()) << "the check held the GUI thread";
    EXPECT_TRUE(panel->failedSongs().isEmpty()) << "listed once the check answers";
    reportFailure(broken);
    ASSERT_TRUE(test::waitForPostedEvents());
    held->release(false);
    ASSERT_TRUE(test::waitUntil([&] { return panel->failedSongs().contains(broken); }, 30000));
    EXPECT_EQ(tagText(broken), u("  [无法解码·不能播放]"));
    EXPECT_TRUE(perSong::undecodable(broken));
    EXPECT_EQ(held->filesAsked(), QStringList{broken}) << "the repeated report asked for no second check";

    held->hold();
    const QString measured = silentSong("measured.wav");
    panel->addPaths({measured});
    reportFailure(measured);
    ASSERT_TRUE(held->waitForAsked(2));
    window->onMeasurementFinished({measured.toStdString(), MeasurementOutcome::Shifted, 440, "▶ 440.0Hz→432Hz"});
    held->release(true);
    ASSERT_TRUE(test::waitUntil([] { return !test::threadRuns(kDecodabilityThreadName); }, 30000));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(panel->failedSongs(), QStringList{broken}) << "the song measured meanwhile stays out of the list";
}

// Closing the window while a file is checked (one that stopped answering): the window
// goes without waiting for the check to end, and the answer that comes later changes
// nothing (AddressSanitizer watches).
TEST_F(FailedSongHandlingTest, ClosingTheWindowWhileAFileIsCheckedEndsCleanly)
{
    enum class Asked { ReferenceByHand, NewFailure };
    struct Case {
        const char* name;
        Asked asked;
    };
    const Case cases[] = {
        {"a reference typed by hand", Asked::ReferenceByHand},
        {"a song that failed", Asked::NewFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!window)
            openWindow();
        const auto held = std::make_shared<test::HeldDecodabilityCheck>();
        const test::ReleaseChecksAtEnd releaseAtEnd{held};
        checkThrough(held);
        const QString path = silentSong(c.asked == Asked::ReferenceByHand ? "given.wav" : "failed.wav");
        panel->addPaths({path});
        if (c.asked == Asked::ReferenceByHand) {
            panel->addFailedSong(path);
            answerPrompt(QStringLiteral("440"));
            chooseOnBanner(u("📝 手动指定：given.wav"));
        } else {
            reportFailure(path);
        }
        ASSERT_TRUE(held->waitForAsked(1));
        window.reset();
        EXPECT_EQ(held->checksUnderWay(), 1) << "the window went without waiting for the check";
        held->release(true);
        ASSERT_TRUE(test::waitUntil([] { return !test::threadRuns(kDecodabilityThreadName); }, 30000));
        ASSERT_TRUE(test::waitUntil([] { return detail::LeftRunningThreads::stillRunning() == 0; }, 30000));
        ASSERT_TRUE(test::waitForPostedEvents());
        EXPECT_FALSE(stored("userHz_", path)) << "nothing was stored after the window went";
        EXPECT_FALSE(stored("undecodable_", path));
        if (c.asked == Asked::NewFailure) {
            EXPECT_FALSE(storedList().contains(path)) << "nor listed";
        }
    }
}

TEST_F(FailedSongHandlingTest, AnIgnoredSongPlaysUnshiftedAtOnce)
{
    const QString path = silentSong("ignored.wav");
    panel->addFailedSong(path);
    chooseOnBanner(u("🚫 忽略（原样播放）：ignored.wav"));
    EXPECT_EQ(settings()->value(QLatin1String("ignoreHard_") + path).toInt(), 1);
    EXPECT_TRUE(panel->failedSongs().isEmpty());
    EXPECT_TRUE(statusIs("🚫 已忽略检测：该曲以后原样播放")) << status->text().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("原样播放（已忽略检测）"); }, 30000))
        << status->text().toStdString();
}

// The row of a song that will not be measured says why, in the dim colour, also after a
// restart; "[检测中...]" is only for a song that is measured or waits for it.
TEST_F(FailedSongHandlingTest, ARowSaysWhyASongIsNotMeasured)
{
    const QString quiet = silentSong("quiet.wav");
    const QString broken = home.filePath(QStringLiteral("broken.mp3"));
    writeAll(broken, QByteArray(8192, '\x5a'));
    const QString ignored = silentSong("ignored.wav");
    const QString waiting = silentSong("waiting.wav");
    panel->addPaths({waiting}); // in the library, never measured in the background
    EXPECT_EQ(tagText(waiting), u("  [检测中...]"));

    // Measured in the background: they fail and enter the list; one of them gives no
    // sound at all.
    panel->addPathsNotify({quiet, broken, ignored});
    ASSERT_TRUE(test::waitUntil([&] {
        return tagText(quiet) == u("  [检测失败]") && tagText(broken) == u("  [无法解码·不能播放]")
            && panel->failedSongs().contains(ignored);
    }, 120000)) << tagText(quiet).toStdString() << " / " << tagText(broken).toStdString();
    chooseOnBanner(u("🚫 忽略（原样播放）：ignored.wav"));
    EXPECT_EQ(tagText(ignored), u("  [原样播放]"));
    EXPECT_FALSE(pitchTagIsMeasured(-1, SongMark::Failed)) << "drawn in the dim colour of a tag without a pitch";

    // A new run knows the same.
    window.reset();
    window = std::make_unique<test::WindowUnderTest>();
    panel = window->findChild<LibraryPanel*>();
    EXPECT_EQ(tagText(quiet), u("  [检测失败]"));
    EXPECT_EQ(tagText(broken), u("  [无法解码·不能播放]"));
    EXPECT_EQ(tagText(ignored), u("  [原样播放]"));
    EXPECT_EQ(tagText(waiting), u("  [检测中...]")) << "queued for its measurement in the new run";

    // Out of the failed-song list, and back into the library: the engine still tells the
    // window that the unchanged file failed, and the row says so again.
    panel->removeFailedSong(quiet);
    test::onNextPopup([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    panel->onClearLibrary();
    EXPECT_TRUE(panel->failedSongs().isEmpty()) << "songs the user no longer has leave the banner";
    panel->addPathsNotify({quiet});
    ASSERT_TRUE(test::waitUntil([&] { return panel->failedSongs().contains(quiet); }, 60000))
        << panel->failedSongs().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tagText(quiet), u("  [检测失败]"));
}

// A reference typed for a file that gives no sound is refused with that reason: nothing
// is stored and the song stays listed.
TEST_F(FailedSongHandlingTest, AReferenceByHandForAFileThatCannotBeDecodedIsRefused)
{
    const QString broken = home.filePath(QStringLiteral("broken.mp3"));
    writeAll(broken, QByteArray(8192, '\x5a'));
    panel->addPaths({broken});
    panel->addFailedSong(broken);
    answerPrompt(QStringLiteral("440"));
    chooseOnBanner(u("📝 手动指定：broken.mp3"));
    ASSERT_TRUE(test::waitUntil([&] { return statusIs("⚠️ 该文件无法解码（文件可能损坏/格式异常），不能播放；未作更改"); }))
        << status->text().toStdString();
    EXPECT_FALSE(stored("userHz_", broken));
    EXPECT_EQ(panel->failedSongs(), QStringList{broken});
    EXPECT_EQ(tagText(broken), u("  [无法解码·不能播放]"));
}

// Quitting while a pass measures: the pass takes no further song, reports to nobody, and
// nothing of the window is touched after it went (AddressSanitizer watches).
TEST_F(FailedSongHandlingTest, QuittingDuringAPassEndsCleanly)
{
    QStringList songs;
    for (const char* name : {"long1.wav", "long2.wav", "long3.wav"}) {
        const QString path = home.filePath(QLatin1String(name));
        ASSERT_TRUE(test::writeWav(path.toStdString(), test::whiteNoise(0.2, 20, 44100)));
        panel->addFailedSong(path);
        songs << path;
    }
    chooseOnBanner(u("🔁 自动全力重测全部"));
    ASSERT_TRUE(statusIs("🔍 疑难曲目全方位检测中（3 首）...")) << status->text().toStdString();
    // The pass names its thread as it starts.
    ASSERT_TRUE(test::waitUntil([] { return test::threadRuns(kRetryThreadName); }));
    window.reset();
    ASSERT_TRUE(test::waitUntil([] { return !test::threadRuns(kRetryThreadName); }, 120000));
    ASSERT_TRUE(test::waitForPostedEvents());
    for (const QString& path : songs)
        EXPECT_FALSE(perSong::triedInRetryPass(path)) << "no report was handled after the window went";
}

} // namespace
} // namespace aurel

namespace aurel {
namespace {

// A song whose measurement found no reference the player can use plays as recorded and
// is not measured again: its row says that the measurement failed, in the dim colour,
// also after a restart, never that it is still being measured. The engine's cache holds
// such a song as the precise measurement leaves a reading with a mirror solution one
// semitone away (kept, refused at every start), or as an earlier run left a weak reading.
TEST_F(FailedSongHandlingTest, ASongMeasuredWithoutAUsableReferenceSaysItFailed)
{
    const QString mirrored = silentSong("mirrored.wav");
    const QString weak = silentSong("weak.wav");
    const QString measured = silentSong("measured.wav");
    // The window of the fixture writes its cache at quit: the files are laid after it.
    window.reset();
    std::vector<std::pair<std::string, CacheEntry>> entries;
    auto entry = [&](const QString& path, CacheEntry e) {
        e.stamp = fileSizeMtime(path.toStdString());
        e.lastUsedMs = 1767225600000;
        entries.emplace_back(path.toStdString(), e);
    };
    entry(mirrored, CacheEntry{.hz = 470, .conf = 0.9, .ambiguous = true, .confirmed = true, .altHz = 443.6});
    entry(weak, CacheEntry{.hz = 441, .conf = 0.3});
    entry(measured, CacheEntry{.hz = 441, .conf = 0.9, .confirmed = true});
    QByteArray text;
    writeCacheJson(entries, text);
    writeAll(cacheFile(), text);
    ASSERT_TRUE(SongListFile(LibraryFiles::kLibraryFileName).save({mirrored, weak, measured}));

    for (const char* run : {"the first start", "the next start"}) {
        SCOPED_TRACE(run);
        window = std::make_unique<test::WindowUnderTest>();
        panel = window->findChild<LibraryPanel*>();
        ASSERT_NE(panel, nullptr);
        // The cache is read off the GUI thread; its songs' rows follow.
        ASSERT_TRUE(test::waitUntil([&] { return tagText(measured) == u("  [441.0Hz]"); })) << tagText(measured).toStdString();
        EXPECT_EQ(tagText(mirrored), u("  [检测失败]"));
        EXPECT_EQ(tagText(weak), u("  [检测失败]"));
        EXPECT_TRUE(panel->failedSongs().isEmpty()) << "they play as recorded: nothing for the user to handle";
        window.reset();
    }
    window = std::make_unique<test::WindowUnderTest>();
    panel = window->findChild<LibraryPanel*>();
}

} // namespace
} // namespace aurel
