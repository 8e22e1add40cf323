#include "app/MainWindow.h"
#include "app/convert/ConvertPanel.h"
#include "app/services/lyrics/LyricsOffers.h"
#include "app/settings/SettingsPanel.h"
#include "app/share/ShareBar.h"
#include "app/shell/PlayerBar.h"
#include "core/lan/LanServer.h"
#include "platform/settings/Settings.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PopupScript.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"
#include "tests/support/WindowUnderTest.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace aurel {
namespace {

using test::u;

// The sound server the test command provides, or one of the test's own.
const QByteArray& givenPulseServer()
{
    static const QByteArray given = qgetenv("PULSE_SERVER");
    return given;
}

// The settings page's defaults and switches as the user meets them in the window: the
// real services, the real controller and LAN service, on settings, a data folder and a
// home folder of the test's own. Windows are made by the
// test, so that one can be closed and the next one started over the same settings, as
// a restart of the program does.
class SettingsInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsFolder.emplace();
        ASSERT_TRUE(settingsFolder->isValid());
        ASSERT_TRUE(songs.isValid());
        data.emplace("AUREL_DATA_DIR", QFile::encodeName(songs.path() + QStringLiteral("/data")).constData());
        ASSERT_TRUE(QDir().mkpath(homePath() + QStringLiteral("/Music")));
        home.emplace("HOME", QFile::encodeName(homePath()).constData());
    }
    void TearDown() override { window.reset(); }

    // A sound server the test plays into alone (for recording it), or the given one.
    void useSoundServer(bool ownServer)
    {
        if (pulse || (!ownServer && !givenPulseServer().isEmpty()))
            return;
        pulse = std::make_unique<test::PrivatePulseServer>();
        ASSERT_TRUE(pulse->running()) << pulse->log();
        pulse->useForThisProcess();
    }
    // Closes the window that runs (its services stop and write what they keep) and
    // starts the next one.
    void startWindow()
    {
        window.reset();
        window = std::make_unique<test::WindowUnderTest>();
        ASSERT_FALSE(window->isDuplicate());
        settings = window->findChild<SettingsPanel*>();
        bar = window->findChild<PlayerBar*>();
        convert = window->findChild<ConvertPanel*>();
        ASSERT_TRUE(settings && bar && convert);
    }
    QString homePath() const { return songs.path() + QStringLiteral("/home"); }
    QString tone(const char* name, double seconds)
    {
        const QString path = songs.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(test::writeToneFile(path.toStdString(), 440, seconds, 44100, 2));
        return path;
    }
    template <class T>
    T* child(QWidget* parent, const char* name) const
    {
        T* found = parent->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString windowText(const char* name) const
    {
        if (auto* label = window->findChild<QLabel*>(QLatin1String(name)))
            return label->text();
        if (auto* button = window->findChild<QPushButton*>(QLatin1String(name)))
            return button->text();
        ADD_FAILURE() << "no widget " << name;
        return {};
    }
    // The three format choices: the settings page's default, the player bar's and the
    // batch page's.
    QStringList formatChoices() const
    {
        return {settings->defaultSaveFormat(), child<QComboBox>(bar, "formatCombo")->currentText(),
                child<QComboBox>(convert, "formatCombo")->currentText()};
    }
    // The user picks `format` on the settings page with the keyboard, as the combo box
    // hands each step on: every entry passed on the way is a choice of its own.
    void pickDefaultFormat(const QString& format)
    {
        auto* combo = child<QComboBox>(settings, "defaultFormatCombo");
        const int target = combo->findText(format, Qt::MatchExactly);
        ASSERT_GE(target, 0) << format.toStdString();
        combo->setFocus();
        while (combo->currentIndex() != target)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }

    // Declared before the window, so they outlive it.
    std::optional<test::PrivateSettingsFolder> settingsFolder;
    std::unique_ptr<test::PrivatePulseServer> pulse;
    QTemporaryDir songs;
    std::optional<test::ScopedEnv> home;
    std::optional<test::ScopedSwitch> data;
    std::unique_ptr<test::WindowUnderTest> window;
    SettingsPanel* settings = nullptr;
    PlayerBar* bar = nullptr;
    ConvertPanel* convert = nullptr;
};

TEST_F(SettingsInWindowTest, PlayUnshiftedByDefaultIsHeardOnTheSinkAlsoAfterARestart)
{
    useSoundServer(true);
    constexpr int kSinkRate = 48000;
    const struct {
        const char* name;
        const char* stored; // "plainPlayDefault"
        double heardHz;     // the 440 Hz song on the sink once its reference is known
        const char* modeButton;
        const char* statusOnceMeasured; // the status line once the reference is known
    } cases[] = {
        {"ticked: played as recorded", "1", 440.0, "🔊 原样播放", "🔊 原样播放（实测 "},
        {"unticked: re-tuned", "0", 432.0, "🎵 432Hz 变调", "→432Hz"},
    };
    for (const auto& c : cases) {
        openSettings()->clear();
        openSettings()->setValue(QStringLiteral("plainPlayDefault"), QString::fromLatin1(c.stored));
        const QString song = tone((std::string("song") + c.stored + ".wav").c_str(), 12);
        for (const char* run : {"first start", "after a restart"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + run);
            startWindow();
            EXPECT_EQ(child<QCheckBox>(settings, "plainPlayCheck")->isChecked(), c.stored[0] == '1');
            // Before any song plays, the player bar's switch shows how songs will start.
            EXPECT_TRUE(test::waitUntil([&] { return windowText("modeButton") == u(c.modeButton); }))
                << windowText("modeButton").toStdString();

            test::SinkRecorder recorder(*pulse, kSinkRate, 2);
            ASSERT_TRUE(recorder.start());
            window->playSong(song);
            ASSERT_TRUE(test::waitUntil([&] { return windowText("statusLabel").contains(u(c.statusOnceMeasured)); },
                                        60000))
                << windowText("statusLabel").toStdString();
            EXPECT_EQ(windowText("modeButton"), u(c.modeButton));
            // What the sink plays from half a second after the reference is known: the
            // shift (if any) has been handed to the play thread and come out of the sink.
            const long long known = recorder.recordedFrames();
            const long long from = known + kSinkRate / 2;
            const long long to = from + kSinkRate;
            ASSERT_TRUE(test::waitUntil([&] { return recorder.recordedFrames() >= to; }, 20000));
            const std::vector<float> recorded = recorder.stop();
            ASSERT_GE(recorded.size(), size_t(to) * 2);
            std::vector<float> heard;
            for (long long frame = from; frame < to; ++frame)
                heard.push_back(recorded[size_t(frame) * 2]);
            EXPECT_NEAR(test::toneFrequency(heard, kSinkRate, 0), c.heardHz, 0.5);
        }
        window.reset();
    }
}

TEST_F(SettingsInWindowTest, TickingTheBoxWhileNothingPlaysShowsOnThePlayerBarAtOnce)
{
    startWindow();
    ASSERT_TRUE(test::waitUntil([&] { return windowText("modeButton") == u("🎵 432Hz 变调"); }));
    auto* check = child<QCheckBox>(settings, "plainPlayCheck");
    check->setChecked(true);
    EXPECT_TRUE(test::waitUntil([&] { return windowText("modeButton") == u("🔊 原样播放"); }));
    EXPECT_TRUE(window->application().controller().state().originalMode);
    check->setChecked(false);
    EXPECT_TRUE(test::waitUntil([&] { return windowText("modeButton") == u("🎵 432Hz 变调"); }));
    EXPECT_FALSE(window->application().controller().state().originalMode);
}

TEST_F(SettingsInWindowTest, TheDefaultFormatIsWhatAPlayerBarSaveAndABatchUseAndStaysPicked)
{
    useSoundServer(false);
    startWindow();
    EXPECT_EQ(formatChoices(), QStringList({u("同原格式"), u("同原格式"), u("同原格式")})) << "nothing stored";

    pickDefaultFormat(QStringLiteral(".flac"));
    EXPECT_EQ(formatChoices(), QStringList({".flac", ".flac", ".flac"}));
    EXPECT_EQ(openSettings()->value(QStringLiteral("defaultFormat")).toString(), QStringLiteral(".flac"));

    // A save from the player bar writes the default's format.
    // The song is paused, so that it is still loaded for the second save however long
    // the first one takes.
    window->playSong(tone("Track.wav", 6));
    auto* save = child<QPushButton>(bar, "saveButton");
    ASSERT_TRUE(test::waitUntil([&] { return save->isEnabled(); }));
    child<QPushButton>(bar, "playButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return window->application().controller().state().state == PlayState::Paused; }));
    save->click();
    const QString flacCopy = homePath() + QStringLiteral("/Music/Track_432Hz.flac");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(flacCopy); }, 120000)) << "the copy is a FLAC";
    window->onStateChanged(window->application().controller().state());
    EXPECT_EQ(formatChoices(), QStringList({".flac", ".flac", ".flac"})) << "a save leaves the default as it is";

    // Another format picked on the player bar is for that bar only: the default and the
    // batch page keep the user's default through the save and its snapshots.
    // The copy is there before its read-back check ends; the next save is taken once
    // the song shows playing again, and it is paused once more.
    child<QComboBox>(bar, "formatCombo")->setCurrentText(QStringLiteral(".mp3"));
    ASSERT_TRUE(test::waitUntil([&] { return window->application().controller().state().state == PlayState::Playing; },
                                60000));
    child<QPushButton>(bar, "playButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return window->application().controller().state().state == PlayState::Paused; }));
    save->click();
    ASSERT_TRUE(test::waitUntil(
        [&] { return QFileInfo::exists(homePath() + QStringLiteral("/Music/Track_432Hz.mp3")); }, 120000))
        << windowText("statusLabel").toStdString() << " | " << child<QComboBox>(bar, "formatCombo")->currentText().toStdString()
        << " | " << QDir(homePath() + QStringLiteral("/Music")).entryList().join(QLatin1Char(' ')).toStdString();
    window->onStateChanged(window->application().controller().state());
    EXPECT_EQ(settings->defaultSaveFormat(), QStringLiteral(".flac"));
    EXPECT_EQ(child<QComboBox>(convert, "formatCombo")->currentText(), QStringLiteral(".flac"));
    window->application().controller().stop();

    // A batch writes the default's format too.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    convert->addFiles({tone("Batch.wav", 4)});
    child<QLineEdit>(convert, "outDirEdit")->setText(out.path());
    child<QPushButton>(convert, "startButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !QDir(out.path()).entryList({QStringLiteral("*.flac")}).isEmpty(); },
                                120000))
        << QDir(out.path()).entryList().join(QLatin1Char(' ')).toStdString();

    // The next start offers the same default everywhere.
    startWindow();
    EXPECT_EQ(formatChoices(), QStringList({".flac", ".flac", ".flac"})) << "after a restart";
}

TEST_F(SettingsInWindowTest, BothShareButtonsNameWhatAPressDoesAndAlwaysAgree)
{
    startWindow();
    auto* shareBar = window->findChild<ShareBar*>(QStringLiteral("shareBar"));
    ASSERT_NE(shareBar, nullptr);
    auto* barButton = child<QPushButton>(shareBar, "barToggleButton");
    auto* pageButton = child<QPushButton>(settings, "shareToggleButton");
    LanServer& server = window->application().lanServer();
    ASSERT_TRUE(server.isRunning()) << "sharing starts with the window";

    const QString barStop = u("⏹ 停止收歌"), barStart = u("▶ 开启收歌");
    const QString pageStop = u("⏹ 停止收歌服务"), pageStart = u("▶ 开启收歌服务");
    auto expectShown = [&](bool running, const char* what) {
        EXPECT_EQ(server.isRunning(), running) << what;
        EXPECT_EQ(barButton->text(), running ? barStop : barStart) << what;
        EXPECT_EQ(pageButton->text(), running ? pageStop : pageStart) << what;
        EXPECT_EQ(barButton->isChecked(), running) << what;
        EXPECT_EQ(pageButton->isChecked(), running) << what;
        EXPECT_EQ(windowText("shareStatusLabel"), running ? u("状态：已开启（手机端「电脑歌曲」即可发现）") : u("状态：未开启"))
            << what;
    };
    expectShown(true, "at start");

    const struct {
        const char* name;
        QPushButton* pressed;
        bool runsAfter;
    } presses[] = {
        {"the page's stop", pageButton, false}, {"the bar's start", barButton, true},
        {"the bar's stop", barButton, false},   {"the page's start", pageButton, true},
    };
    for (const auto& p : presses) {
        p.pressed->click();
        expectShown(p.runsAfter, p.name);
    }
}

TEST_F(SettingsInWindowTest, ANoToTheLyricSharingQuestionUnticksTheSettingsSwitch)
{
    const QByteArray missing = R"({"probe":true,"found":false})";
    test::LoopbackHttpServer service([&](const test::HttpRequest& request, QTcpSocket* socket) {
        test::LoopbackHttpServer::respond(socket, request.method == "GET" ? 200 : 500, "X", missing,
                                          "application/json");
    });
    ASSERT_TRUE(service.listening());
    openSettings()->setValue(QStringLiteral("lyricsBase"), service.url(QString()).toString());
    startWindow();
    auto* check = child<QCheckBox>(settings, "lyricShareCheck");
    ASSERT_TRUE(check->isChecked()) << "sharing is on until the user says no";

    const QString song = songs.path() + u("/晴天.mp3");
    {
        QFile file(song);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio");
    }
    test::PopupScript script({[](QWidget* popup) {
        auto* box = qobject_cast<QMessageBox*>(popup);
        ASSERT_NE(box, nullptr) << "the first-time question";
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == u("不用了")) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button 不用了";
        box->reject();
    }});
    window->application().lyricsOffers().offer(song, u("[00:01.00]故事的小黄花\n[00:04.00]从出生那年就飘着\n"));
    ASSERT_TRUE(test::waitUntil([&] { return script.done(); }, 20000));
    EXPECT_EQ(openSettings()->value(QStringLiteral("lyricContrib")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(check->isChecked()) << "the page shows the answer";

    startWindow();
    EXPECT_FALSE(child<QCheckBox>(settings, "lyricShareCheck")->isChecked()) << "and so does the next start";
}

} // namespace
} // namespace aurel
