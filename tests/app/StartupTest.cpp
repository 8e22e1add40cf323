/*
 * Starts the player as a separate process, one fresh private user per scenario, and judges it from
 * outside: by its printed boot lines, its exit code, and the files and sockets it leaves behind.
 * Normal starts are awaited through the line printed on entering the event loop, since they run
 * until closed, while the developer switches have to end by themselves. Screenshots are checked by
 * size and then by a few pixels whose colours identify what was drawn. Two helpers serve the
 * lyrics pictures, and one naming rule is also called directly, without a process. Nearly all
 * steps need the process to have reached a known point first, so each wait comes before the checks
 * that rely on it.
 */
#include "app/dev/DevProbes.h"
#include "core/playlists/Store.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/online/DeviceCode.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

namespace aurel {
namespace {

// These lines are compared as exact text with the program's output, line end included, so a
// reworded boot message has to be changed here too. The two "ctor done" lines differ in the last
// digit alone, which tells a first instance from a duplicate.
const QString kWindowBuilt = QStringLiteral("[boot] ctor: post-connectSignals\n");
const QString kFirstInstance = QStringLiteral("[boot] main: ctor done, duplicate=0\n");
const QString kDuplicate = QStringLiteral("[boot] main: ctor done, duplicate=1\n");
const QString kEnteringExec = QStringLiteral("[boot] main: entering exec\n");

// The rows from `fromY` down that show the lyrics' highlight colour #b39dff: top and
// bottom, or bottom -1 when none does.
std::pair<int, int> highlightRows(const QImage& image, int fromY)
{
    // The range starts inverted, top below the image and bottom above it, so the first matching
    // pixel sets both through min and max. With no match in a 360-row image the result is {360,
    // -1}, which is why callers test bottom before they calculate with the pair.
    int top = image.height();
    int bottom = -1;
    for (int y = fromY; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by up to 11, so that smoothed glyph edges still count: red
            // 168 to 190, green 146 to 168, blue 244 to 255. The probe backgrounds are far darker
            // and never match.
            if (std::abs(c.red() - 0xb3) < 12 && std::abs(c.green() - 0x9d) < 12 && std::abs(c.blue() - 0xff) < 12) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

// Runs a screenshot switch of the program to its end, which must come by itself with
// code 0.
void runProbe(const test::PrivateUser& user, const QString& probeSwitch, const QString& shot)
{
    // A failed ASSERT in here returns from this helper alone. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on to read a screenshot that was not written.
    test::ProgramRun run(user.environment());
    run.start({probeSwitch, shot});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();
}

TEST(Startup, ArgumentsThatAreNoDeveloperSwitchStartTheWindowNormally)
{
    // A switch counts only as the first argument, in exact letter case and with its path behind
    // it. Each row breaks one of these conditions, or has no switch at all, and has to end in a
    // normal start.
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"no arguments", {}},
        {"a file name alone", {QStringLiteral("song.flac")}},
        {"an unknown switch with an argument", {QStringLiteral("--nope"), QStringLiteral("{shot}")}},
        {"a switch without its argument", {QStringLiteral("--main-probe")}},
        {"the settings probe without its argument", {QStringLiteral("--ui-probe")}},
        {"a switch in other letter case", {QStringLiteral("--Main-Probe"), QStringLiteral("{shot}")}},
        {"a switch behind another argument", {QStringLiteral("x"), QStringLiteral("--dialog-probe"), QStringLiteral("{shot}")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new user for each row keeps the rounds apart: with a shared one, an instance still
        // running would turn the next start into a duplicate.
        test::PrivateUser user;
        ASSERT_TRUE(user.isValid());
        const QString shot = user.root() + QStringLiteral("/x.png");
        // The rows are constant and the path is known only once this round's user exists, so the
        // placeholder is replaced in a copy. "{shot}" becomes the user's root followed by
        // "/x.png"; rows without it stay as they are.
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(QStringLiteral("{shot}"), shot);
        test::ProgramRun run(user.environment());
        run.start(arguments);
        // The output is read after this wait, because the boot lines checked below are printed on
        // the way to the event loop. Read earlier, the text could stop halfway through them.
        ASSERT_TRUE(run.waitForOutput(kEnteringExec)) << run.output().toStdString();
        const QString out = run.output();
        EXPECT_TRUE(out.startsWith(QStringLiteral("[boot] main: constructing MainWindow\n"))) << out.toStdString();
        EXPECT_TRUE(out.contains(kWindowBuilt));
        EXPECT_TRUE(out.contains(kFirstInstance));
        EXPECT_FALSE(out.contains(QStringLiteral("[play-test]")) || out.contains(QStringLiteral("[main-probe]")))
            << "no developer mode ran";
        EXPECT_TRUE(run.isRunning()) << "the player keeps running until it is closed";
        // Both names are checked because the switches write differently: the main probe saves to
        // the path itself, the dialog probe to the path with "_input.png" added.
        EXPECT_FALSE(QFileInfo::exists(shot) || QFileInfo::exists(shot + QStringLiteral("_input.png")));
    }
}

TEST(Startup, ASecondStartPrintsDuplicateShowsNothingAndEndsWhileTheFirstRunsOn)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    test::ProgramRun first(user.environment());
    first.start({});
    // The first instance has to be up before the second starts. Started side by side, either of
    // them could become the first.
    ASSERT_TRUE(first.waitForOutput(kEnteringExec)) << first.output().toStdString();

    // The same user environment is what makes this a duplicate; a private user of its own would
    // give it a window.
    test::ProgramRun second(user.environment());
    second.start({});
    ASSERT_TRUE(second.waitForExit()) << "a second start must end by itself: " << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    const QString out = second.output();
    EXPECT_TRUE(out.contains(kDuplicate)) << out.toStdString();
    // A duplicate prints this line as well, so the line alone does not prove that a window is
    // open. The duplicate digit and the absent setup line make the difference.
    EXPECT_TRUE(out.contains(kEnteringExec));
    EXPECT_FALSE(out.contains(QStringLiteral("[boot] ctor: pre-setupUi"))) << "a duplicate builds no window";
    EXPECT_TRUE(first.isRunning());

    // A third start after that is a duplicate too: the first instance still answers.
    test::ProgramRun third(user.environment());
    // This start carries a file name, so a duplicate is also shown to end by itself when it was
    // given something to open.
    third.start({QStringLiteral("another.flac")});
    ASSERT_TRUE(third.waitForExit());
    EXPECT_TRUE(third.output().contains(kDuplicate)) << third.output().toStdString();
}

TEST(Startup, ALogoutOrCtrlCEndsTheWindowThroughItsOwnQuit)
{
    // Each signal gets its own user and process, so a socket left by the first round cannot affect
    // the second.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        test::PrivateUser user;
        ASSERT_TRUE(user.isValid());
        test::ProgramRun run(user.environment());
        run.start({});
        // The signal is sent once the event loop is about to run, so the test covers quitting a
        // started player and not an interrupted start.
        ASSERT_TRUE(run.waitForOutput(kEnteringExec)) << run.output().toStdString();
        run.sendSignal(signal);
        // Killed by the signal, the run would end with a crash exit and leave its
        // instance socket behind.
        ASSERT_TRUE(run.waitForExit()) << "ended by its own quit, not by the signal: " << run.output().toStdString();
        EXPECT_EQ(run.exitCode(), 0);
        // On Unix, sockets are listed only with QDir::System. Without that flag the list would be
        // empty even if the socket were still there, and the check would prove nothing.
        EXPECT_TRUE(QDir(user.runtimeDir()).entryList({QStringLiteral("AurelPlayer.SingleInstance*")}, QDir::System).isEmpty())
            << "the single-instance socket is closed on the way out";
    }
}

TEST(Startup, UiProbeSavesTheSettingsPageAloneAt940By1500)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString shot = user.root() + QStringLiteral("/u.png");
    test::ProgramRun run(user.environment());
    run.start({QStringLiteral("--ui-probe"), shot});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains(QStringLiteral("[boot]"))) << "no main window is built";

    QString why;
    // The size is asserted before pixels are read, so the coordinates below lie inside the image.
    // The helper puts its reason for a refusal into why, which becomes the failure text.
    ASSERT_TRUE(test::isRealScreenshot(shot, 940, 1500, &why)) << why.toStdString();
    const QImage image(shot);
    EXPECT_EQ(image.pixelColor(2, 2).name().toStdString(), "#1a1030") << "the probe's own background";
    // The page's groups are drawn on #241543 near the top, below the first group title.
    bool groupDrawn = false;
    // Scans the middle column downwards through the top 200 rows and stops at the first match. A
    // range is used because the exact row depends on the height of the title above the group.
    for (int y = 0; y < 200 && !groupDrawn; ++y)
        groupDrawn = image.pixelColor(image.width() / 2, y).name() == QStringLiteral("#241543");
    EXPECT_TRUE(groupDrawn) << "the settings page fills the probe";
}

TEST(Startup, MainProbeSavesTheWindowAndItsLyricsTabAsTwoFullScreenshots)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString shot = user.root() + QStringLiteral("/out.png");
    test::ProgramRun run(user.environment());
    run.start({QStringLiteral("--main-probe"), shot});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();

    const QString lyricsShot = user.root() + QStringLiteral("/out_lyrics.png");
    QString why;
    EXPECT_TRUE(test::isRealScreenshot(shot, 1240, 860, &why)) << why.toStdString();
    EXPECT_TRUE(test::isRealScreenshot(lyricsShot, 1240, 860, &why)) << why.toStdString();
    // QImage compares pixel content, so two shots of the same tab would be equal here even though
    // they are separate files.
    EXPECT_NE(QImage(shot), QImage(lyricsShot)) << "the second screenshot shows the lyrics tab";
    EXPECT_TRUE(QFileInfo(user.tempDir() + QStringLiteral("/aurel_probe_appdata/AurelPlayer")).isDir());

    // The two sample playlists, in the throw-away folder's playlists.json.
    const plist::Store samples(user.tempDir() + QStringLiteral("/aurel_probe_appdata/AurelPlayer/playlists.json"));
    // The count is asserted, not just expected, because the lines below index both lists and would
    // read past the end of a shorter one.
    ASSERT_EQ(samples.lists.size(), 2);
    EXPECT_EQ(samples.lists[0].name, detail::sampleListName());
    EXPECT_EQ(samples.lists[0].songs, QStringList({user.tempDir() + QStringLiteral("/demo1.flac"),
                                                   user.tempDir() + QStringLiteral("/demo2.flac")}));
    EXPECT_EQ(samples.lists[1].songs, QStringList{user.tempDir() + QStringLiteral("/demo3.flac")});
    // The program ran as this user, so a probe that used the normal data folder would have left
    // its samples here.
    EXPECT_FALSE(QFileInfo::exists(user.dataDir() + QStringLiteral("/playlists.json")))
        << "the samples went into the caller's own data folder";

    // The library panel (the left third of the window) shows the first playlist in the
    // second screenshot: the panel differs, not only the lyrics tab on the right.
    const QRect panel(16, 160, 380, 600);
    EXPECT_NE(QImage(shot).copy(panel), QImage(lyricsShot).copy(panel))
        << "the second screenshot shows the library as the first one does";
}

TEST(Startup, MainProbeNamesItsSecondScreenshotByTheFinalSuffixOnly)
{
    // The suffix starts at the last dot of the file name, not of the whole path. In "/a.png.d/out"
    // the dots belong to the folder, so "_lyrics" goes to the end; in "out.png.jpg" only ".jpg"
    // moves behind it. Letter case is kept.
    const struct {
        const char* shot;
        const char* second;
    } cases[] = {
        {"/a/out.png", "/a/out_lyrics.png"},
        {"/a/out.jpg", "/a/out_lyrics.jpg"},
        {"/a.png.d/out.png", "/a.png.d/out_lyrics.png"},
        {"/a.png.d/out", "/a.png.d/out_lyrics"},
        {"out.png.jpg", "out.png_lyrics.jpg"},
        {"/a/out.PNG", "/a/out_lyrics.PNG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::lyricsShotPath(QString::fromUtf8(c.shot)).toStdString(), c.second) << c.shot;

    // A run with a ".jpg" path in a folder whose name holds ".png" keeps both shots.
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    // The folder name contains ".png" on purpose: replacing that text anywhere in the path would
    // send the second shot to a folder that does not exist.
    const QString folder = user.root() + QStringLiteral("/shots.png.d");
    ASSERT_TRUE(QDir().mkdir(folder));
    test::ProgramRun run(user.environment());
    run.start({QStringLiteral("--main-probe"), folder + QStringLiteral("/main.jpg")});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
    QString why;
    EXPECT_TRUE(test::isRealScreenshot(folder + QStringLiteral("/main.jpg"), 1240, 860, &why)) << why.toStdString();
    EXPECT_TRUE(test::isRealScreenshot(folder + QStringLiteral("/main_lyrics.jpg"), 1240, 860, &why))
        << why.toStdString();
}

TEST(Startup, MainProbeRemovesALinkInTheTemporaryFolderWithoutTouchingItsTarget)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString victim = user.root() + QStringLiteral("/precious");
    ASSERT_TRUE(QDir().mkdir(victim));
    // The file has to be in place before the run, since its survival shows that the clean-up did
    // not follow the link.
    QFile keep(victim + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();
    const QString planted = user.tempDir() + QStringLiteral("/aurel_probe_appdata");
    // The first argument is the target and the second the name of the new link, so the probe's own
    // folder name now leads to the user's folder.
    ASSERT_TRUE(QFile::link(victim, planted));

    test::ProgramRun run(user.environment());
    run.start({QStringLiteral("--main-probe"), user.root() + QStringLiteral("/out.png")});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0);

    EXPECT_TRUE(QFileInfo::exists(victim + QStringLiteral("/keep.txt"))) << "the link's target was emptied";
    // The first check would still pass if the probe had kept the link and written through it; its
    // data folder would then appear here.
    EXPECT_FALSE(QFileInfo::exists(victim + QStringLiteral("/AurelPlayer")));
    const QFileInfo folder(planted);
    // isDir() follows links and would also be true for the old link to a folder, so isSymLink() is
    // needed to tell the two apart.
    EXPECT_TRUE(folder.isDir() && !folder.isSymLink()) << "the probe folder is a real folder now";
    EXPECT_TRUE(QFileInfo(planted + QStringLiteral("/AurelPlayer")).isDir());
}

TEST(Startup, LyricsProbeSavesAPanelWithTheFifthLineHighlightedInTheMiddle)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString shot = user.root() + QStringLiteral("/lyrics.png");
    ASSERT_NO_FATAL_FAILURE(runProbe(user, QStringLiteral("--lyrics-probe"), shot));

    QString why;
    ASSERT_TRUE(test::isRealScreenshot(shot, 480, 360, &why)) << why.toStdString();
    const QImage image(shot);
    EXPECT_EQ(image.pixelColor(3, 3).name().toStdString(), "#1a1030") << "the probe's own background at the edge";
    // The highlight colour #b39dff is drawn by the current line only, which the panel
    // keeps in the middle of the view.
    const auto [top, bottom] = highlightRows(image, 0);
    // This has to be fatal. With no highlight the pair is {360, -1}: the height is -361, below 40,
    // and the middle is 179, next to 180, so both checks below would pass on a picture without a
    // highlighted line.
    ASSERT_GE(bottom, 0) << "a line is highlighted";
    EXPECT_LT(bottom - top, 40) << "one line only";
    // The view is 360 high, so the middle of the line may lie from 140 to 220. The allowance
    // leaves room for font metrics and for the line's own height.
    EXPECT_NEAR((top + bottom) / 2, image.height() / 2, 40) << "the current line is centred";
}

TEST(Startup, LyricsWindowProbeSavesTheFloatingWindowWithOneLineHighlighted)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString shot = user.root() + QStringLiteral("/w.png");
    ASSERT_NO_FATAL_FAILURE(runProbe(user, QStringLiteral("--lyrics-win-probe"), shot));

    QString why;
    ASSERT_TRUE(test::isRealScreenshot(shot, 560, 330, &why)) << why.toStdString();
    const QImage image(shot);
    EXPECT_EQ(image.pixelColor(3, 3).name().toStdString(), "#150d26") << "the window's own background";
    // The song name in the top row is drawn in the accent colour too; below it only the
    // current line is.
    const auto [top, bottom] = highlightRows(image, 45);
    ASSERT_GE(bottom, 0) << "a line is highlighted";
    EXPECT_LT(bottom - top, 40) << "one line only";
}

// A whole contribution in the program: the song plays, after three seconds its local
// lyrics are probed for and uploaded to the lyrics service on 127.0.0.1, and the run
// ends by itself.
TEST(Startup, LyricContribTestSharesThePlayingSongsLocalLyricsAndEndsAfterFifteenSeconds)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    // Declared before the process object and so destroyed after it: the sound server outlives the
    // player that uses it.
    std::unique_ptr<test::PrivatePulseServer> pulse;
    QProcessEnvironment environment = user.environment();
    // A private server is started only if the variable is unset or empty; otherwise the test
    // relies on the one already named there.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        pulse = std::make_unique<test::PrivatePulseServer>();
        ASSERT_TRUE(pulse->running()) << pulse->log();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse->address()));
    }
    // A GET is answered with "found": false, so the service appears not to have the lyrics and the
    // program goes on to upload them. Any other method gets a plain success.
    test::LoopbackHttpServer service([](const test::HttpRequest& request, QTcpSocket* socket) {
        const QByteArray body = request.method == "GET" ? R"({"probe":true,"found":false})" : R"({"ok":true})";
        test::LoopbackHttpServer::respond(socket, 200, "OK", body, "application/json");
    });
    ASSERT_TRUE(service.listening());
    const QString ini = user.configDir() + QStringLiteral("/AurelPlayer/AurelPlayer.ini");
    // QFile creates the file but not its folders, so the path has to exist before the settings are
    // written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).path()));
    {
        // Sharing is off and never asked about: the switch turns it on.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, which flushes it before the program starts
        // and reads it. The base address is the loopback service's own, so the requests arrive at
        // this test.
        file.write("[General]\nlyricContrib=0\nlyricsBase=" + service.url(QString()).toString().toUtf8() + "\n");
    }
    // The recording and the .lrc file share the base name "sung", by which the lyrics are found
    // and which is later expected as the title. The tone lasts 5 seconds, the duration expected in
    // the upload.
    const QString song = user.root() + QStringLiteral("/sung.wav");
    ASSERT_TRUE(test::writeToneFile(song.toStdString(), 440, 5, 44100, 2));
    const QByteArray lrc = "[00:00.50]Sung line one\n[00:02.00]Sung line two\n";
    {
        QFile file(user.root() + QStringLiteral("/sung.lrc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lrc);
    }

    QElapsedTimer clock;
    // Started before the process, so the measured time includes its whole life and a full run
    // cannot come out shorter than 15000 ms.
    clock.start();
    test::ProgramRun run(environment);
    run.start({QStringLiteral("--lyric-contrib-test"), song});
    // Ninety seconds is the limit for a run that hangs; the fifteen-second length is checked
    // separately below.
    ASSERT_TRUE(run.waitForExit(90000)) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();
    EXPECT_GE(clock.elapsed(), 15000) << "the run lasts its fifteen seconds";

    // Exactly two requests, the probe first and the upload second. The count is fatal because both
    // are indexed below.
    ASSERT_EQ(service.requests().size(), 2u) << run.output().toStdString();
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, "/lyric?title=sung&probe=1");
    const test::HttpRequest& upload = service.requests()[1];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.target, "/lyric/feedback");
    const QJsonObject body = QJsonDocument::fromJson(upload.body).object();
    // Compared as bytes with the text written to disk, so time stamps and line ends have to arrive
    // unchanged.
    EXPECT_EQ(body.value(QStringLiteral("lrc")).toString().toUtf8(), lrc);
    EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("sung"));
    EXPECT_EQ(body.value(QStringLiteral("duration")).toInt(), 5);
    // The code is worked out in this process and compared with the one the program sent from its
    // private environment, so it must not depend on the user's folders.
    EXPECT_EQ(body.value(QStringLiteral("dc")).toString(), deviceCode()) << "the same computer, the same code";

    QFile stored(ini);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Split into lines so that whole entries are compared: a search in the full text would accept
    // "lyricContribN=10" for "lyricContribN=1".
    const QList<QByteArray> lines = stored.readAll().split('\n');
    for (const char* line : {"lyricContrib=1", "lyricContribAsked=1",
                             "lyricContribN=1"})
        EXPECT_TRUE(lines.contains(QByteArray(line))) << line;
    // The key is built with an empty second part because the song has a title only, as the probe
    // request above shows. Another value would name a different marker file.
    const QString marker = user.dataDir() + QStringLiteral("/lyrics/") +
                           lyrics::lyricsCacheKey(QStringLiteral("sung"), QString()) + QStringLiteral(".probe");
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the song is not offered again";
}

TEST(Startup, DialogProbeSavesTheDarkPromptAndTheDarkQuestion)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString shot = user.root() + QStringLiteral("/d.png");
    test::ProgramRun run(user.environment());
    run.start({QStringLiteral("--dialog-probe"), shot});
    ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();

    // The given path is only a prefix: "/d.png" leads to "/d.png_input.png" and "/d.png_msg.png".
    for (const QString& saved : {shot + QStringLiteral("_input.png"), shot + QStringLiteral("_msg.png")}) {
        const QImage image(saved);
        ASSERT_FALSE(image.isNull()) << saved.toStdString();
        QString why;
        // The dialogs have no fixed size, so the image's own width and height are passed in and
        // only the helper's other conditions can fail.
        EXPECT_TRUE(test::isRealScreenshot(saved, image.width(), image.height(), &why)) << why.toStdString();
        // The dark dialog style: the corner shows the dialog background #1a0a2e.
        EXPECT_EQ(image.pixelColor(2, image.height() - 3).name().toStdString(), "#1a0a2e") << saved.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(shot)) << "P itself is not written";
}

} // namespace
} // namespace aurel
