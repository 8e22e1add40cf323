#include "app/MainWindow.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/StatusView.h"
#include "platform/settings/Settings.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace aurel {
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// One private user for the whole test program: Qt fixes the settings folder at the
// first settings object, so it must outlive every test of the process.
const test::PrivateUser& processUser()
{
    static const auto* user = [] {
        auto* made = new test::PrivateUser;
        made->applyToThisProcess();
        return made;
    }();
    return *user;
}

// The sound server the test command provides, or one of the test's own.
const QByteArray& givenPulseServer()
{
    static const QByteArray given = qgetenv("PULSE_SERVER");
    return given;
}

// The window as the user sees it: songs picked as the library panel hands them over,
// snapshots of the real controller on the real sound server.
class SongSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(processUser().isValid());
        if (givenPulseServer().isEmpty()) {
            pulse = std::make_unique<test::PrivatePulseServer>();
            ASSERT_TRUE(pulse->running()) << pulse->log();
            pulse->useForThisProcess();
        }
        ASSERT_TRUE(songs.isValid());
        // The save folder is the home folder's "Music": the test's own.
        home.emplace("HOME", QFile::encodeName(songs.path() + QStringLiteral("/home")).constData());
        window = std::make_unique<MainWindow>(nullptr, MainWindow::InstanceRule::Unguarded);
        ASSERT_FALSE(window->isDuplicate());
        bar = window->findChild<PlayerBar*>();
        queueList = window->findChild<QListWidget*>(QStringLiteral("queueList"));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(queueList, nullptr);
    }
    void TearDown() override { window.reset(); }

    QString song(const char* name, double seconds = 4)
    {
        const QString path = songs.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(test::writeToneFile(path.toStdString(), 440, seconds, 44100, 2));
        return path;
    }
    static void setSongValue(const char* prefix, const QString& path, const QVariant& value)
    {
        auto settings = openSettings();
        settings->setValue(QLatin1String(prefix) + path, value);
        settings->sync();
    }
    QString text(const char* objectName) const
    {
        if (auto* label = window->findChild<QLabel*>(QLatin1String(objectName)))
            return label->text();
        if (auto* button = window->findChild<QPushButton*>(QLatin1String(objectName)))
            return button->text();
        ADD_FAILURE() << "no widget " << objectName;
        return {};
    }
    bool enabled(const char* objectName) const
    {
        return window->findChild<QWidget*>(QLatin1String(objectName))->isEnabled();
    }
    QStringList queueRows() const
    {
        QStringList paths;
        for (int row = 0; row < queueList->count(); ++row)
            paths << queueList->item(row)->data(Qt::UserRole).toString();
        return paths;
    }
    QList<int> queueFlags() const
    {
        QList<int> flags;
        for (int row = 0; row < queueList->count(); ++row)
            flags << queueList->item(row)->data(Qt::UserRole + 1).toInt();
        return flags;
    }

    std::unique_ptr<test::PrivatePulseServer> pulse;
    QTemporaryDir songs;
    std::optional<test::ScopedEnv> home;
    std::unique_ptr<MainWindow> window;
    PlayerBar* bar = nullptr;
    QListWidget* queueList = nullptr;
};

TEST_F(SongSelectionTest, ASongWithTheUsersReferencePlaysWithTheManualText)
{
    const QString path = song("manual.wav");
    setSongValue("userHz_", path, 440.0);
    window->playSong(path);
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel") == u("▶ 手动指定 440.0Hz→432Hz"); }))
        << text("statusLabel").toStdString();
    EXPECT_EQ(text("songLabel"), u("manual.wav")) << "a single song outside any list shows its name alone";
    ASSERT_TRUE(test::waitUntil([&] { return text("positionLabel") != u("00:00"); })) << "the song plays";
    EXPECT_EQ(text("playButton"), u("⏸ 暂停"));
    EXPECT_EQ(text("durationLabel"), u("00:04"));
    EXPECT_TRUE(queueRows().isEmpty()) << "a song with its own reference does not enter the queue";
}

TEST_F(SongSelectionTest, ASongMarkedIgnoredPlaysUnshiftedWhateverElseIsSet)
{
    struct Case {
        const char* name;
        const char* file;
        int ignoreHard;
        const char* status;
    };
    const Case cases[] = {
        {"ignored wins over the user's reference", "ignored.wav", 1, "原样播放（已忽略检测）"},
        {"only exactly 1 means ignored", "two.wav", 2, "▶ 手动指定 446.0Hz→432Hz"},
    };
    for (const auto& c : cases) {
        const QString path = song(c.file);
        setSongValue("ignoreHard_", path, c.ignoreHard);
        setSongValue("userHz_", path, 446.0);
        window->playSong(path);
        ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel") == u(c.status); }))
            << c.name << ": " << text("statusLabel").toStdString();
        EXPECT_EQ(text("songLabel"), u(c.file)) << c.name;
        ASSERT_TRUE(test::waitUntil([&] { return text("playButton") == u("⏸ 暂停"); })) << c.name;
    }
}

TEST_F(SongSelectionTest, APickedSongGoesToTheHeadOfTheQueueAndAQueuedOneIsJumpedTo)
{
    const QString a = song("a.wav"), b = song("b.wav");
    window->playSong(a);
    EXPECT_EQ(text("statusLabel"), u("🎵 已空降播放队列第一位：a.wav"));
    EXPECT_EQ(queueRows(), QStringList{a});
    EXPECT_EQ(queueList->currentRow(), 0);

    window->playSong(b);
    EXPECT_EQ(text("statusLabel"), u("🎵 已空降播放队列第一位：b.wav"));
    EXPECT_EQ(queueRows(), QStringList({b, a}));
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("b.wav（1/2）"); }))
        << text("songLabel").toStdString();
    EXPECT_EQ(queueFlags(), QList<int>({1, 0}));

    // Picking a queued song jumps to it where it is; the queue keeps its order.
    window->playSong(a);
    EXPECT_EQ(queueRows(), QStringList({b, a}));
    EXPECT_EQ(queueFlags(), QList<int>({0, 1}));
    EXPECT_EQ(queueList->currentRow(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("a.wav（2/2）"); }))
        << text("songLabel").toStdString();
    EXPECT_EQ(queueFlags(), QList<int>({0, 1})) << "the snapshots keep the row of the playing song";
}

TEST_F(SongSelectionTest, ThePlayButtonFollowsPauseAndResume)
{
    window->playSong(song("p.wav", 5));
    ASSERT_TRUE(test::waitUntil([&] { return text("positionLabel") != u("00:00"); }));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("playButton"));
    EXPECT_EQ(play->text(), u("⏸ 暂停"));
    play->click();
    ASSERT_TRUE(test::waitUntil([&] { return play->text() == u("⏯ 播放"); })) << "paused shows the play button";
    const QString held = text("positionLabel");
    test::pump(1200);
    EXPECT_EQ(text("positionLabel"), held) << "the time moved while paused";
    play->click();
    ASSERT_TRUE(test::waitUntil([&] { return play->text() == u("⏸ 暂停"); }));
}

TEST_F(SongSelectionTest, ThePlayerBarAndSongLineShowEachSnapshot)
{
    // Five songs in the window's queue (the controller's snapshots are held back: the
    // event loop does not run while the snapshots below are shown).
    const QString songsQueued[] = {song("q1.wav"), song("q2.wav"), song("q3.wav"), song("q4.wav"), song("q5.wav")};
    for (const QString& path : songsQueued)
        window->playSong(path);
    ASSERT_EQ(queueList->count(), 5);
    // The confirmation of the last pick is held for a few seconds in front of the
    // standing status; the snapshots below are shown once it has given way.
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel") != u("🎵 已空降播放队列第一位：q5.wav"); }));
    const QString x = songsQueued[2]; // row 2 of the queue (q5, q4, q3, q2, q1)

    struct Case {
        const char* name;
        DisplayState snapshot;
        const char* songLine;
        const char* playButton;
        const char* modeButton;
        const char* orderButton;
        const char* position;
        const char* duration;
        bool saveEnabled;
        QList<int> flags;
    };
    auto snap = [&](PlayState state, const QString& path, double position, double duration, PlayMode mode, bool original,
                    int index, int size) {
        DisplayState s;
        s.state = state;
        s.path = path.toStdString();
        s.position = position;
        s.duration = duration;
        s.mode = mode;
        s.originalMode = original;
        s.index = index;
        s.playlistSize = size;
        s.message = "▶ 测试";
        return s;
    };
    const Case cases[] = {
        {"playing entry 3 of 7", snap(PlayState::Playing, x, 65.4, 200, PlayMode::Sequential, false, 2, 7), "q3.wav（3/7）", "⏸ 暂停",
         "🎵 432Hz 变调", "🔁 顺序", "01:05", "03:20", true, {0, 0, 1, 0, 0}},
        {"an index past the rows clears every flag", snap(PlayState::Paused, x, 3599.6, 4000, PlayMode::RepeatOne, true, 9, 12),
         "q3.wav（10/12）", "⏯ 播放", "🔊 原样播放", "🔂 单曲", "01:00:00", "01:06:40", true, {0, 0, 0, 0, 0}},
        {"a single song found in the queue by its path", snap(PlayState::Playing, x, 1, 4, PlayMode::Shuffle, false, -1, 1),
         "q3.wav（单曲 · 播放队列 5 首不变）", "⏸ 暂停", "🎵 432Hz 变调", "🔀 随机", "00:01", "00:04", true,
         {0, 0, 1, 0, 0}},
        {"an index past the list is not in the list", snap(PlayState::Playing, x, 1, 4, PlayMode::Sequential, false, 7, 7), "q3.wav", "⏸ 暂停",
         "🎵 432Hz 变调", "🔁 顺序", "00:01", "00:04", true, {0, 0, 0, 0, 0}},
        {"an unknown mode reads as shuffle", snap(PlayState::Error, x, 0, 0, PlayMode(7), false, 0, 5), "q3.wav（1/5）", "⏯ 播放",
         "🎵 432Hz 变调", "🔀 随机", "00:00", "未知", true, {1, 0, 0, 0, 0}},
        {"stopped with no song leaves the flags", snap(PlayState::Stopped, QString(), 0, 0, PlayMode::Sequential, false, -1, 5), "未选择歌曲",
         "⏯ 播放", "🎵 432Hz 变调", "🔁 顺序", "00:00", "未知", false, {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        window->onStateChanged(c.snapshot);
        EXPECT_EQ(text("songLabel"), u(c.songLine)) << c.name;
        EXPECT_EQ(text("statusLabel"), u("▶ 测试")) << c.name;
        EXPECT_EQ(text("playButton"), u(c.playButton)) << c.name;
        EXPECT_EQ(text("modeButton"), u(c.modeButton)) << c.name;
        EXPECT_EQ(text("orderButton"), u(c.orderButton)) << c.name;
        EXPECT_EQ(text("positionLabel"), u(c.position)) << c.name;
        EXPECT_EQ(text("durationLabel"), u(c.duration)) << c.name;
        EXPECT_EQ(enabled("saveButton"), c.saveEnabled) << c.name;
        EXPECT_EQ(queueFlags(), c.flags) << c.name;
    }
}

TEST_F(SongSelectionTest, TheOrderButtonCyclesThePlayModeAndShowsIt)
{
    window->playSong(song("m.wav"));
    auto* order = window->findChild<QPushButton*>(QStringLiteral("orderButton"));
    const char* expected[] = {"🔂 单曲", "🔀 随机", "🔁 顺序"};
    for (const char* label : expected) {
        order->click();
        ASSERT_TRUE(test::waitUntil([&] { return order->text() == u(label); })) << label;
    }
}

TEST(SaveFormat, SameAsTheSourceBecomesTheSongsOwnExtensionOrWav)
{
    struct Case {
        const char* format;
        const char* path;
        const char* ext;
    };
    const Case cases[] = {
        {"同原格式", "/music/Track.MP3", ".mp3"},
        {"同原格式", "/music/a.flac", ".flac"},
        {"同原格式", "/music/live.ape", ".wav"},
        {"同原格式", "/music/set.wv", ".wav"},
        {"同原格式", "/music/v1.0/noext", ".wav"},
        {"同原格式", "", ".wav"},
        {".flac", "/music/a.mp3", ".flac"},
        {".ape", "/music/a.mp3", ".ape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::saveExtensionFor(u(c.format), u(c.path)), u(c.ext)) << c.format << " " << c.path;
}

TEST_F(SongSelectionTest, TheSaveButtonWritesTheCopyIntoTheMusicFolder)
{
    window->saveTo(u("同原格式"), 0);
    EXPECT_EQ(window->lastSaveFormat(), u(".wav")) << "nothing loaded: the fallback, never the choice text";

    const QString source = song("Track.MP3", 6);
    window->playSong(source);
    ASSERT_TRUE(test::waitUntil([&] { return enabled("saveButton"); }));
    window->saveTo(u("同原格式"), 0);
    EXPECT_EQ(window->lastSaveFormat(), u(".mp3"));
    const QString copy = songs.path() + QStringLiteral("/home/Music/Track_432Hz.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(copy); }, 120000)) << "the copy lands in ~/Music";
}

} // namespace
} // namespace aurel
