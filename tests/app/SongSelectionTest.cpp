/*
 * Drives a main window with generated audio files and checks what its labels, buttons and queue
 * rows say. The fixture isolates user, settings, sound server and home folder before it builds the
 * window. Tests then pick songs through playSong or the library panel's signal and poll the
 * widgets with waitUntil, whose event loop lets the controller's snapshots in. Others hand made-up
 * snapshots straight to onStateChanged and read the widgets at once, before a real snapshot can
 * replace them. Undecodable and cut files show when the window goes on by itself and when it
 * stops.
 */
#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/queue/TransportFlow.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/StatusView.h"
#include "platform/settings/Settings.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/WindowUnderTest.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

namespace aurel {
namespace {

using test::u;

// The sound server the test command provides, or one of the test's own.
const QByteArray& givenPulseServer()
{
    // Read once, at the first call: a later change of the variable within this process does not
    // alter the answer. A variable that is set but empty counts as no server given.
    static const QByteArray given = qgetenv("PULSE_SERVER");
    return given;
}

// The window as the user sees it: songs picked as the library panel hands them over,
// snapshots of the real controller on the real sound server.
class SongSelectionTest : public ::testing::Test {
protected:
    // The order matters: the variables come before the settings folder, and the window comes last
    // because it must find user, settings, sound server and home in place. A failed ASSERT ends
    // the set-up there and the test body is skipped, but TearDown still runs.
    void SetUp() override
    {
        // A private user for each test (runtime, data and temporary folders, settings),
        // put back when the test ends.
        ASSERT_TRUE(user.isValid());
        user.applyToThisProcess();
        settingsFolder.emplace();
        ASSERT_TRUE(settingsFolder->isValid());
        if (givenPulseServer().isEmpty()) {
            pulse = std::make_unique<test::PrivatePulseServer>();
            ASSERT_TRUE(pulse->running()) << pulse->log();
            pulse->useForThisProcess();
        }
        ASSERT_TRUE(songs.isValid());
        // The save folder is the home folder's "Music": the test's own.
        home.emplace("HOME", QFile::encodeName(songs.path() + QStringLiteral("/home")).constData());
        window = std::make_unique<test::WindowUnderTest>();
        ASSERT_FALSE(window->isDuplicate());
        bar = window->findChild<PlayerBar*>();
        queueList = window->findChild<QListWidget*>(QStringLiteral("queueList"));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(queueList, nullptr);
    }
    // The window goes first, while the folders, the variables and the sound server it uses still
    // exist. After a set-up that stopped early the pointer is null and reset() does nothing.
    void TearDown() override { window.reset(); }

    // Writes a 440 Hz stereo tone of the given length at 44100 Hz into the test's song folder. A
    // failed write is reported but does not stop the test, so the path comes back either way.
    QString song(const char* name, double seconds = 4)
    {
        const QString path = songs.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(test::writeToneFile(path.toStdString(), 440, seconds, 44100, 2));
        return path;
    }
    // Stores a per-song setting under the key prefix + full path. It has to run before playSong
    // for the pick to see it; sync() writes the value out at once, so that it does not wait in
    // this short-lived settings object.
    static void setSongValue(const char* prefix, const QString& path, const QVariant& value)
    {
        auto settings = openSettings();
        settings->setValue(QLatin1String(prefix) + path, value);
        settings->sync();
    }
    // Looks for a label of that name first and a button second, so one helper serves both kinds of
    // widget. An unknown name fails the test and yields an empty text, which lets a surrounding
    // wait run on to its timeout.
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
    // The paths in row order, as each row keeps its song's path under Qt::UserRole.
    QStringList queueRows() const
    {
        QStringList paths;
        for (int row = 0; row < queueList->count(); ++row)
            paths << queueList->item(row)->data(Qt::UserRole).toString();
        return paths;
    }
    // One number per row, from the role after the path: 1 marks the row of the current song and 0
    // the others. A row without the value would read as 0.
    QList<int> queueFlags() const
    {
        QList<int> flags;
        for (int row = 0; row < queueList->count(); ++row)
            flags << queueList->item(row)->data(Qt::UserRole + 1).toInt();
        return flags;
    }

    // Declared before the window, so they outlive it.
    test::PrivateUser user;
    // Optional, so that it can be built in SetUp after the private user's variables are set and
    // not together with the fixture.
    std::optional<test::PrivateSettingsFolder> settingsFolder;
    // Stays null when PULSE_SERVER named a server; a test that needs a sink to itself checks this.
    std::unique_ptr<test::PrivatePulseServer> pulse;
    QTemporaryDir songs;
    std::optional<test::ScopedEnv> home;
    std::unique_ptr<MainWindow> window;
    // Both pointers belong to the window and are dead once TearDown has reset it.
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
    // The status text alone would not prove playback. The time shown is rounded to whole seconds,
    // so it leaves 00:00 only after about half a second of the song.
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
        // Both songs carry the same reference of 446.0, so the ignoreHard_ value alone makes the
        // difference: 1 gives plain playback, while 2 is passed over and the reference applies.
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
    // Status and queue are checked without a wait, so playSong must have updated both by the time
    // it returns. The song line with its position is waited for instead.
    EXPECT_EQ(text("statusLabel"), u("🎵 已空降播放队列第一位：a.wav"));
    EXPECT_EQ(queueRows(), QStringList{a});
    EXPECT_EQ(queueList->currentRow(), 0);

    window->playSong(b);
    EXPECT_EQ(text("statusLabel"), u("🎵 已空降播放队列第一位：b.wav"));
    // Each new pick is put in front of the earlier one: a, then b, gives the rows b, a.
    EXPECT_EQ(queueRows(), QStringList({b, a}));
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("b.wav（1/2）"); }))
        << text("songLabel").toStdString();
    EXPECT_EQ(queueFlags(), QList<int>({1, 0}));

    // Picking a queued song jumps to it where it is; the queue keeps its order.
    window->playSong(a);
    EXPECT_EQ(queueRows(), QStringList({b, a}));
    // Checked twice on purpose: here right after the jump, and again below once the event loop has
    // run and snapshots may have touched the rows.
    EXPECT_EQ(queueFlags(), QList<int>({0, 1}));
    EXPECT_EQ(queueList->currentRow(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("a.wav（2/2）"); }))
        << text("songLabel").toStdString();
    EXPECT_EQ(queueFlags(), QList<int>({0, 1})) << "the snapshots keep the row of the playing song";
}

TEST_F(SongSelectionTest, ThePlayButtonFollowsPauseAndResume)
{
    // A sound server of the test's own, so that its sink plays this song alone.
    if (!pulse) {
        // The recorder listens to this server's sink, so the switch has to come before the song
        // starts; otherwise the song would sound on the server given from outside.
        pulse = std::make_unique<test::PrivatePulseServer>();
        ASSERT_TRUE(pulse->running()) << pulse->log();
        pulse->useForThisProcess();
    }
    test::SinkRecorder recorder(*pulse, 48000, 2);
    // Recording starts ahead of the song, since the later check wants sound first and silence
    // after it.
    ASSERT_TRUE(recorder.start());
    // Five seconds leave enough of the song that the silence awaited below comes from the pause
    // and not from the song's end.
    window->playSong(song("p.wav", 5));
    ASSERT_TRUE(test::waitUntil([&] { return text("positionLabel") != u("00:00"); }));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("playButton"));
    EXPECT_EQ(play->text(), u("⏸ 暂停"));
    play->click();
    ASSERT_TRUE(test::waitUntil([&] { return play->text() == u("⏯ 播放"); })) << "paused shows the play button";
    // Taken once the button shows the pause and compared after at least 1.2 s of silence. That is
    // longer than the one-second step of the display, so a clock that still ran would have moved.
    const QString held = text("positionLabel");
    // The sink falls silent and stays so for over a second of its own time, which a song
    // that played on would not let it do; the time shown moves once a second.
    ASSERT_TRUE(recorder.waitForSoundThenQuiet(1.2)) << "the song was still heard while paused";
    EXPECT_EQ(text("positionLabel"), held) << "the time moved while paused";
    play->click();
    ASSERT_TRUE(test::waitUntil([&] { return play->text() == u("⏸ 暂停"); }));
}

TEST_F(SongSelectionTest, ThePlayerBarAndSongLineShowEachSnapshot)
{
    // Five songs in the window's queue (the controller's snapshots are held back: the
    // event loop does not run while the snapshots below are shown).
    const QString songsQueued[] = {song("q1.wav"), song("q2.wav"), song("q3.wav"), song("q4.wav"), song("q5.wav")};
    // Every pick goes to the head, so the rows end up in the reverse of the order picked.
    for (const QString& path : songsQueued)
        window->playSong(path);
    ASSERT_EQ(queueList->count(), 5);
    // The confirmation of the last pick is held for a few seconds in front of the
    // standing status; the snapshots below are shown once it has given way.
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel") != u("🎵 已空降播放队列第一位：q5.wav"); }));
    // From here on nothing in this test waits, so no snapshot of the controller can slip in
    // between the made-up ones. The path is that of a queued song, which lets the window find it
    // by path when the index does not help.
    const QString x = songsQueued[2]; // row 2 of the queue (q5, q4, q3, q2, q1)

    // One snapshot and everything the window should show for it; `flags` are the marks of the five
    // rows afterwards.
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
    // Builds a snapshot with a fixed message. It sets no reference frequency, and the status line
    // is expected to repeat the message even in the case with unshifted playback.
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
    // The song line counts from one and trusts the snapshot's own size: index 2 of 7 reads 3/7
    // although the queue has five rows. Row marks go by index, so 2 marks the third row and 9
    // marks none; index -1 with size 1 falls back to the path, and 7 of 7 is outside the list.
    // Times are rounded: 65.4 s reads 01:05 and 3599.6 s reads 01:00:00, while a duration of 0 is
    // unknown. The last case relies on the one before it, whose mark on row 0 must survive a
    // snapshot without a song, so the order of the cases matters.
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
        {"an unknown mode reads as shuffle; a failed song cannot be saved",
         snap(PlayState::Error, x, 0, 0, PlayMode(7), false, 0, 5), "q3.wav（1/5）", "⏯ 播放", "🎵 432Hz 变调",
         "🔀 随机", "00:00", "未知", false, {1, 0, 0, 0, 0}},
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

TEST_F(SongSelectionTest, ANameHoldingPercentMarkersIsShownAsTyped)
{
    // With chained QString::arg calls, a "%2" inside a name that was filled in first would be
    // taken as the next place marker and replaced by a number. The name therefore has to come out
    // unchanged in both forms of the song line.
    const QString name = u("Live 100%2 mix.flac");
    const QString path = songs.path() + QLatin1Char('/') + name;
    DisplayState listed;
    listed.state = PlayState::Playing;
    // The path is only shown and no song is started, so the file need not exist.
    listed.path = path.toStdString();
    listed.index = 2;
    listed.playlistSize = 7;
    window->onStateChanged(listed);
    EXPECT_EQ(text("songLabel"), u("Live 100%2 mix.flac（3/7）"));

    DisplayState single = listed;
    // Index -1 with size 1 is a single song outside the list; nothing was picked in this test, so
    // the line counts 0 queued songs.
    single.index = -1;
    single.playlistSize = 1;
    window->onStateChanged(single);
    EXPECT_EQ(text("songLabel"), u("Live 100%2 mix.flac（单曲 · 播放队列 0 首不变）"));
}

TEST_F(SongSelectionTest, UnshiftedPlaybackSaysSoWithTheMeasuredReference)
{
    // The ratio follows the mode: 1.0 when unshifted, otherwise 432 / refHz, so 439.94 gives about
    // 0.982. A refHz of 0 may only be combined with `original`, which skips the division.
    auto snapshot = [](PlayState state, bool original, double refHz, const char* message) {
        DisplayState s;
        s.state = state;
        s.path = "/music/a.flac";
        s.originalMode = original;
        s.refHz = refHz;
        s.ratio = original ? 1.0 : 432.0 / refHz;
        s.message = message;
        return s;
    };
    struct Case {
        const char* what;
        DisplayState state;
        const char* status;
    };
    const char* measured = "▶ 读取检测结果 439.9Hz→432Hz（缓存，90%）";
    // The window replaces the message by its own unshifted text only while a song plays or is
    // paused and a reference is known. With reference 0, or once stopped, the message stands. The
    // frequency is cut to one decimal, 439.94 to 439.9, and the last case shows that the tuned
    // text comes back.
    const Case cases[] = {
        {"tuned: the measurement", snapshot(PlayState::Playing, false, 439.94, measured), measured},
        {"unshifted: no shift is claimed", snapshot(PlayState::Playing, true, 439.94, measured), "🔊 原样播放（实测 439.9Hz）"},
        {"unshifted and paused", snapshot(PlayState::Paused, true, 446.0, measured), "🔊 原样播放（实测 446.0Hz）"},
        {"unshifted, not measured yet", snapshot(PlayState::Playing, true, 0, "▶ 原样播放（检测中，完成后自动调律）"),
         "▶ 原样播放（检测中，完成后自动调律）"},
        {"unshifted, stopped", snapshot(PlayState::Stopped, true, 439.94, "播放结束"), "播放结束"},
        {"tuned again", snapshot(PlayState::Playing, false, 439.94, measured), measured},
    };
    for (const Case& c : cases) {
        window->onStateChanged(c.state);
        EXPECT_EQ(text("statusLabel"), u(c.status)) << c.what;
    }

    // A reference the user gave is not a measurement.
    const QString manual = song("manual.wav");
    setSongValue("userHz_", manual, 440.0);
    window->playSong(manual);
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel") == u("▶ 手动指定 440.0Hz→432Hz"); }));
    // Same mode and frequency range as the cases above, but path and message are those of a song
    // with a stored reference, so the line has to say it was given by hand and not measured.
    DisplayState unshifted = snapshot(PlayState::Playing, true, 440.0, "▶ 手动指定 440.0Hz→432Hz");
    unshifted.path = manual.toStdString();
    window->onStateChanged(unshifted);
    EXPECT_EQ(text("statusLabel"), u("🔊 原样播放（手动指定 440.0Hz）"));
}

TEST_F(SongSelectionTest, TheModeButtonShowsUnshiftedPlaybackAndTheMeasurementAgain)
{
    window->playSong(song("tone.wav", 8));
    // The arrow to 432Hz appears once a reference is known, and the song must first be measured
    // for that; hence 30 seconds instead of the default wait.
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel").contains(u("→432Hz")); }, 30000))
        << text("statusLabel").toStdString();
    auto* mode = window->findChild<QPushButton*>(QStringLiteral("modeButton"));
    mode->click();
    // The 440 Hz tone plays as recorded, and the line names the reference it measured.
    const QRegularExpression unshifted(u("^🔊 原样播放（实测 (\\d+\\.\\d)Hz）$"));
    QRegularExpressionMatch match;
    // The match is kept from inside the condition, so the number checked below comes from the very
    // text that ended the wait and not from a later one.
    ASSERT_TRUE(test::waitUntil([&] { return (match = unshifted.match(text("statusLabel"))).hasMatch(); }, 30000))
        << text("statusLabel").toStdString();
    // The tone is written at 440 Hz; a measurement from 439.0 to 441.0 passes.
    EXPECT_NEAR(match.captured(1).toDouble(), 440.0, 1.0);
    EXPECT_EQ(mode->text(), u("🔊 原样播放"));
    mode->click();
    ASSERT_TRUE(test::waitUntil([&] { return text("statusLabel").contains(u("→432Hz")); }, 30000))
        << text("statusLabel").toStdString();
}

// ---------------------------------------------------------------------------------
// Songs that cannot be played.

const char* const kDecodeFailed = "⛔ 解码失败：文件可能是加密格式（KGM/NCM 等）或已损坏，请先转成普通 flac/mp3";

// Adds files that fail to decode and a look at how the window reacts: the error on the status
// line, and the timer that runs while the window is about to go on to the next song by itself.
class UnplayableSongTest : public SongSelectionTest {
protected:
    // Writes plain text under an audio file's name, so the failure comes from decoding and not
    // from a missing file. The file is closed when the function returns, before any player opens
    // it.
    QString broken(const char* name)
    {
        const QString path = songs.path() + QLatin1Char('/') + QString::fromUtf8(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no audio at all, only a name that looks like one");
        return path;
    }
    QTimer* goOnTimer() const { return window->findChild<QTimer*>(QStringLiteral("goOnTimer")); }
    // Text and error colour must both be there, since a correct text left in the usual colour, or
    // a colour left over from an earlier error, would be wrong.
    bool showsError() const
    {
        auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        return status->text() == u(kDecodeFailed) && status->styleSheet().contains(QStringLiteral("#ff6b6b"));
    }
};

TEST_F(UnplayableSongTest, TheListeningGoesOnPastASongThatCannotBePlayed)
{
    const QString first = broken("first.mp3"), good = song("good.wav", 3), last = broken("last.flac");
    ASSERT_NE(goOnTimer(), nullptr);
    bool errorShown = false;
    // The error stands only until the next song takes over, so every poll looks for it and one
    // sighting is remembered.
    auto watch = [&] { errorShown = errorShown || showsError(); };
    emit window->findChild<LibraryPanel*>()->playSelectedRequested({first, good, last});
    ASSERT_TRUE(test::waitUntil([&] {
        watch();
        // Asking for a moving time as well makes sure the good song is heard and not merely named
        // on its way past.
        return text("songLabel") == u("good.wav（2/3）") && text("positionLabel") != u("00:00");
    }, 30000)) << text("songLabel").toStdString() << " " << text("statusLabel").toStdString();
    EXPECT_TRUE(errorShown) << "the broken song's error was shown, in the error colour";
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("statusLabel"))->styleSheet(),
              QString()) << "the good song's status";
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("statusLabel"))->styleSheet().contains(
        QStringLiteral("#ff6b6b")))
        << "the status of a playing song is in the usual colour again";

    // The good song's end leads to the broken last one, which is passed over too: the
    // list wraps to its first (broken) song and then to the good one.
    errorShown = false;
    ASSERT_TRUE(test::waitUntil([&] {
        watch();
        return text("songLabel") == u("last.flac（3/3）") && showsError();
    }, 30000)) << text("songLabel").toStdString();
    // The previous wait ended on last.flac, so good.wav on the line now means the list came round:
    // past the end, past first.mp3 and on to entry 2 again.
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("good.wav（2/3）"); }, 30000))
        << text("songLabel").toStdString();
}

// A song that breaks off half-way (cut short, its disk gone) shows why and the
// listening goes on with the next song, also when the user picked it: it was heard.
TEST_F(UnplayableSongTest, ASongThatBreaksOffShowsWhyAndTheListeningGoesOn)
{
    const QString cut = song("cut.flac", 4), good = song("after.wav", 3);
    // With half of its bytes the song still starts and fails only on the way, unlike the files of
    // broken(), which never give any sound.
    QFile::resize(cut, QFileInfo(cut).size() / 2);
    const QString brokeOff = u("⛔ 读取中断：文件未能读到结尾（可能已被截断，或所在磁盘、网络已断开）");
    bool errorShown = false;
    QStringList shown;
    emit window->findChild<LibraryPanel*>()->playSelectedRequested({cut, good});
    ASSERT_TRUE(test::waitUntil([&] {
        // Collects each change of the status line once, only to show in the failure message what
        // was seen instead of the expected reason.
        if (shown.isEmpty() || shown.last() != text("statusLabel"))
            shown << text("statusLabel");
        errorShown = errorShown || text("statusLabel") == brokeOff;
        return text("songLabel") == u("after.wav（2/2）") && text("positionLabel") != u("00:00");
    }, 30000)) << text("songLabel").toStdString() << " " << text("statusLabel").toStdString();
    EXPECT_TRUE(errorShown) << "the broken-off song said why: " << shown.join(u(" | ")).toStdString();
}

TEST_F(UnplayableSongTest, AQueueOfSongsThatAllFailStopsAfterTryingEachOnce)
{
    const QString a = broken("a.mp3"), b = broken("b.mp3"), c = broken("c.mp3");
    QStringList tried;
    emit window->findChild<LibraryPanel*>()->playSelectedRequested({a, b, c});
    ASSERT_TRUE(test::waitUntil([&] {
        // A song counts as tried when its error is on show, and a label equal to the last one is
        // skipped, because several polls see the same song. Three entries thus mean three
        // different songs in turn.
        if (showsError() && (tried.isEmpty() || tried.last() != text("songLabel")))
            tried << text("songLabel");
        return tried.size() == 3;
    }, 30000)) << tried.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tried, QStringList({u("a.mp3（1/3）"), u("b.mp3（2/3）"), u("c.mp3（3/3）")}));
    // Events still in the queue are handled first; a timer started late by one of them would then
    // be caught by the check below.
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_FALSE(goOnTimer()->isActive()) << "every song failed in a row: the listening ends there";
    EXPECT_TRUE(showsError());
}

TEST_F(UnplayableSongTest, ASongTheUserPickedStopsOnItsError)
{
    const QString bad = broken("picked.mp3"), good = song("next.wav");
    emit window->findChild<LibraryPanel*>()->playSelectedRequested({good});
    ASSERT_TRUE(test::waitUntil([&] { return text("positionLabel") != u("00:00"); }, 30000));
    // The broken song takes row 0 and pushes next.wav to row 1, which is why the line below reads
    // 1/2.
    window->playSong(bad); // a double-click in the library: to the head of the queue
    ASSERT_TRUE(test::waitUntil([&] { return showsError(); }, 30000)) << text("statusLabel").toStdString();
    EXPECT_EQ(text("songLabel"), u("picked.mp3（1/2）"));
    EXPECT_FALSE(enabled("saveButton")) << "nothing to save of a song that cannot be played";
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_FALSE(goOnTimer()->isActive()) << "the user sees why the song they chose does not play";

    // "Next" onto it from the other song goes on past it.
    emit queueList->itemDoubleClicked(queueList->item(1));
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("next.wav（2/2）"); }, 30000));
    // next.wav is the last entry, so "next" wraps to the broken song in row 0. It is the same file
    // with the same error as before; only the way it was reached differs, and that decides whether
    // the timer runs.
    window->findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return showsError(); }, 30000));
    EXPECT_TRUE(goOnTimer()->isActive()) << "reached by next, the broken song is passed over";
    ASSERT_TRUE(test::waitUntil([&] { return text("songLabel") == u("next.wav（2/2）"); }, 30000));
}

TEST_F(SongSelectionTest, TheOrderButtonCyclesThePlayModeAndShowsIt)
{
    window->playSong(song("m.wav"));
    auto* order = window->findChild<QPushButton*>(QStringLiteral("orderButton"));
    // A new window starts in sequential order, so the first click leads to repeat-one and the
    // third closes the circle.
    const char* expected[] = {"🔂 单曲", "🔀 随机", "🔁 顺序"};
    for (const char* label : expected) {
        order->click();
        // Each label is awaited before the next click, so that every click acts on the mode
        // already shown.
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
    // The song's extension is used in lower case, so Track.MP3 gives .mp3. The .ape and .wv
    // sources fall back to .wav, as do an empty path and a name without extension; the dot in the
    // folder v1.0 must not be mistaken for one. An explicit choice is returned as it is, whatever
    // the source, even .ape.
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
    // The button becomes usable only with a playable song loaded, so this wait guarantees that the
    // second save has a source to take its format from.
    ASSERT_TRUE(test::waitUntil([&] { return enabled("saveButton"); }));
    window->saveTo(u("同原格式"), 0);
    EXPECT_EQ(window->lastSaveFormat(), u(".mp3"));
    // SetUp pointed HOME into the test's song folder, so the copy lands there. Its name is the
    // source's base name plus _432Hz and the lower-case extension.
    const QString copy = songs.path() + QStringLiteral("/home/Music/Track_432Hz.mp3");
    // The whole song has to be converted and written first, hence the two minutes. Only the
    // presence of the file is checked, not its sound.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(copy); }, 120000)) << "the copy lands in ~/Music";
}

} // namespace
} // namespace aurel
