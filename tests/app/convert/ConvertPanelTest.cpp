/*
 * Drives the batch conversion page through its own widgets, found by object name, and reads
 * results back from its log, counter, progress bar and output folder. Conversions run on worker
 * threads while the test keeps the event loop going, and the start button becoming enabled again
 * marks the end of a batch. Other tests destroy the page or its window in mid-batch and then look
 * for leftovers. The fixture gives each test its own folder and points TMPDIR into it, so
 * temporary files can be counted without those of other programs.
 */
#include "app/convert/ConvertPanel.h"

#include "app/MainWindow.h"
#include "core/save/BatchOutputFolders.h"
#include "core/save/Converter.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aurel {
namespace {

using test::ScopedEnv;
using test::ScopedSwitch;

constexpr int kRate = 44100;
constexpr double kSongSeconds = 10;
// Four minutes is the limit for a batch that hangs. The waits return as soon as their condition
// holds.
constexpr int kBatchTimeoutMs = 240000;
// A line break inside one log entry is stored in its text block as this character, not as "\n",
// which separates blocks.
const QChar kLineBreak(QChar::LineSeparator);

using test::u;

// Searches all descendants of the page by object name and type. Callers use the pointer unchecked,
// so a widget renamed in the page has to be renamed here as well.
template <class T>
T* child(const QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The log's entries, time stamps cut off ("HH:mm:ss ").
QStringList logEntries(const ConvertPanel& page)
{
    QStringList entries;
    const QTextDocument* doc = child<QPlainTextEdit>(page, "logView")->document();
    // Anchored at the start, so it removes the nine characters of "12:34:56 " and leaves any time
    // later in the entry alone. An empty log still has one empty block, which fails the stamp
    // check, so call this once something is logged.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        EXPECT_TRUE(stamp.match(text).hasMatch()) << text.toStdString();
        entries << text.remove(stamp);
    }
    return entries;
}

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// A row displays just the file name; the full path is kept in its user data and is what gets
// compared, in queue order.
QStringList queuedPaths(const ConvertPanel& page)
{
    QStringList paths;
    const auto* list = child<QListWidget>(page, "fileList");
    for (int i = 0; i < list->count(); ++i)
        paths << list->item(i)->data(Qt::UserRole).toString();
    return paths;
}

// Every regular file anywhere under `folder`.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Temporary files here begin with a dot, so without QDir::Hidden they would be passed over and
    // an "empty" result would mean nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Songs, output folder and the temporary folder of the test's own.
class ConvertPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder has to exist before TMPDIR points to it, or creating a temporary file there
        // would fail.
        QDir().mkpath(tmp());
        tmpdir.emplace("TMPDIR", tmp().toUtf8().constData());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString tmp() const { return path(QStringLiteral("tmp")); }

    // A music-like song at A4 = 440 Hz in the format of the name's extension.
    QString song(const QString& name)
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        EXPECT_TRUE(test::writeAudioFile(file.toStdString(), test::chordSignal(440, kRate, kSongSeconds, 2)))
            << name.toStdString();
        return file;
    }

    // Writes bytes that are no audio under an audio name. It does not create the parent folder, so
    // for "in/..." a call that does has to come first.
    QString brokenSong(const QString& name)
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(300000, 'x'));
        return file;
    }

    // Members are destroyed in reverse order, so the ScopedEnv goes before the folder it names. It
    // is optional because the path is known only after the folder has been created.
    QTemporaryDir dir;
    std::optional<ScopedEnv> tmpdir;
};

TEST_F(ConvertPanelTest, ThePageOffersItsQueueFolderFormatsAndBitRates)
{
    ConvertPanel page;
    EXPECT_EQ(child<QLabel>(page, "title")->text(), u("🎼 批量转换：自动检测每首歌的调律 → 变调到 432Hz → 回读校验"));
    const char* buttons[][2] = {{"addFilesButton", "➕ 添加文件"},
                                {"addFolderButton", "➕ 添加文件夹"},
                                {"removeButton", "➖ 移除选中"},
                                {"browseButton", "📂"},
                                {"startButton", "🚀 开始转换"}};
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(child<QPushButton>(page, name)->text(), u(text)) << name;

    EXPECT_EQ(page.outputDir(), QDir::homePath() + QStringLiteral("/Music"));
    auto* formats = child<QComboBox>(page, "formatCombo");
    EXPECT_EQ(comboTexts(formats), QStringList({u("同原格式"), ".wav", ".m4a", ".mp3", ".flac", ".ogg", ".aac",
                                                ".opus", ".wma"}));
    EXPECT_EQ(formats->currentText(), u("同原格式"));
    EXPECT_EQ(formats->toolTip(), u("同原格式 = 输入什么格式就输出什么格式；ape 等无编码器格式自动回退 wav"));
    auto* bitrates = child<QComboBox>(page, "bitrateCombo");
    EXPECT_EQ(comboTexts(bitrates), QStringList({u("智能（源码率跟进）"), "192 kbps", "256 kbps", "320 kbps"}));
    // Listed in the order of the combo box, in bits per second. The 0 belongs to the first entry,
    // which follows the source's rate instead of setting one.
    const int bitsPerSecond[] = {0, 192000, 256000, 320000};
    for (int i = 0; i < bitrates->count(); ++i)
        EXPECT_EQ(bitrates->itemData(i).toInt(), bitsPerSecond[i]) << i;
    EXPECT_EQ(bitrates->currentIndex(), 0);

    EXPECT_EQ(child<QLabel>(page, "countLabel")->text(), "0 / 0");
    EXPECT_EQ(child<QProgressBar>(page, "progressBar")->value(), 0);
    EXPECT_TRUE(child<QPushButton>(page, "startButton")->isEnabled());
    EXPECT_TRUE(child<QPlainTextEdit>(page, "logView")->isReadOnly());
}

// Adding checks each path: a file joins once, a folder or a missing file not at all.
// Removing takes the selected rows out; the counter follows the queue.
TEST_F(ConvertPanelTest, OnlyExistingFilesJoinTheQueueEachOnce)
{
    // The content does not matter here: adding looks at whether a path is an existing file, not at
    // whether it can be decoded.
    const QString a = brokenSong(QStringLiteral("a.mp3"));
    const QString b = brokenSong(QStringLiteral("b.flac"));
    ConvertPanel page;
    // Five paths leave two rows: the repeated a.mp3, the absent file and the folder are dropped,
    // and the order of the rest is kept.
    page.addFiles({a, a, path(QStringLiteral("missing.mp3")), dir.path(), b});
    EXPECT_EQ(queuedPaths(page), QStringList({a, b}));
    auto* list = child<QListWidget>(page, "fileList");
    EXPECT_EQ(list->item(0)->text(), "a.mp3") << "a row shows the file's name";
    // Outside a batch the left number is the length of the queue; during one the label reads
    // finished / total.
    EXPECT_EQ(child<QLabel>(page, "countLabel")->text(), "2 / 0");

    // The first call covered a repeat within one list; this one covers a file that is already
    // queued from before.
    page.addFiles({b});
    EXPECT_EQ(queuedPaths(page), QStringList({a, b}));

    list->item(0)->setSelected(true);
    page.removeSelected();
    EXPECT_EQ(queuedPaths(page), QStringList({b}));
    EXPECT_EQ(child<QLabel>(page, "countLabel")->text(), "1 / 0");
}

TEST_F(ConvertPanelTest, AFolderGivesItsAudioFilesButNotWhatIsInItsSubFolders)
{
    const QString folder = path(QStringLiteral("music"));
    QDir().mkpath(folder + "/inner");
    // A folder with an audio extension: a choice by name alone would take it for a song.
    QDir().mkpath(folder + "/folder.mp3");
    // The files are created empty, so only their names can decide. "b.MP3" is in to show that
    // letter case is ignored, "noext" and "notes.txt" that other names are left out.
    for (const char* name : {"b.MP3", "a.flac", "c.aiff", "notes.txt", "d.wv", "e.caf", "inner/f.mp3", "noext"})
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    // The expected list is in name order, so the result does not depend on the order in which the
    // file system returns entries.
    EXPECT_EQ(detail::convertibleFilesIn(folder),
              QStringList({folder + "/a.flac", folder + "/b.MP3", folder + "/c.aiff", folder + "/e.caf"}));
}

TEST_F(ConvertPanelTest, StartingWithAnEmptyQueueSaysSoAndStaysReady)
{
    ConvertPanel page;
    page.start();
    // Read right after start() without an event loop in between, so both messages have to be
    // logged by the call itself.
    EXPECT_EQ(logEntries(page), QStringList({u("▶ 已响应开始转换（队列 0 首）"), u("⚠️ 队列为空，先添加文件")}));
    EXPECT_TRUE(child<QPushButton>(page, "startButton")->isEnabled());
}

// An entry of two lines is one block of the log: the oldest entries drop off whole.
TEST_F(ConvertPanelTest, TheLogKeepsTheLatest500EntriesWhole)
{
    ConvertPanel page;
    // arg() replaces both places of %1, so the two lines of an entry carry the same number and a
    // torn entry would show.
    for (int i = 1; i <= 600; ++i)
        page.appendLog(QStringLiteral("entry %1\n    /music/song%1.flac").arg(i));
    const QStringList entries = logEntries(page);
    ASSERT_EQ(entries.size(), 500);
    // Of 600 entries the oldest 100 are dropped, which leaves 101 to 600.
    EXPECT_EQ(entries.first(), QStringLiteral("entry 101") + kLineBreak + "    /music/song101.flac");
    EXPECT_EQ(entries.last(), QStringLiteral("entry 600") + kLineBreak + "    /music/song600.flac");
    auto* log = child<QPlainTextEdit>(page, "logView");
    // 500 line breaks inside the entries plus 499 between them make 999. toPlainText() turns both
    // kinds into "\n".
    EXPECT_EQ(log->toPlainText().count(QLatin1Char('\n')), 999) << "each entry shows on two lines";
}

// The user's batch on the page: every song's start and result show in the log, the
// results in the order they came with the counter and the bar following, the broken
// file with its reason and without a landing pitch; the page is ready again at the end.
TEST_F(ConvertPanelTest, ABatchShowsOneEntryPerSongInOrderAndEndsReady)
{
    // A braced list is evaluated from left to right, so the first song has created the "in" folder
    // by the time the broken file is written there.
    const QStringList songs = {song(QStringLiteral("in/one.flac")), song(QStringLiteral("in/two.mp3")),
                               brokenSong(QStringLiteral("in/broken.mp3")), song(QStringLiteral("in/three.m4a"))};
    ConvertPanel page;
    page.addFiles(songs);
    // The folder is not created here; the batch has to do that itself.
    const QString out = path(QStringLiteral("out"));
    child<QLineEdit>(page, "outDirEdit")->setText(out);
    child<QComboBox>(page, "formatCombo")->setCurrentText(".mp3");
    child<QComboBox>(page, "bitrateCombo")->setCurrentIndex(3);

    struct Seen {
        bool ok;
        QString message;
        QString counter;
        int progress;
        bool onGuiThread;
    };
    std::vector<Seen> seen;
    // With the page as context the lambda runs in the page's thread, so it may read widgets and
    // fill the vector without a lock. It records label and bar at the moment of the signal, so
    // they have to be updated by then.
    QObject::connect(&page, &ConvertPanel::convertedOne, &page, [&](bool ok, const QString& message) {
        seen.push_back({ok, message, child<QLabel>(page, "countLabel")->text(),
                        child<QProgressBar>(page, "progressBar")->value(), QThread::currentThread() == qApp->thread()});
    });

    auto* startButton = child<QPushButton>(page, "startButton");
    startButton->click();
    // Checked before waiting: if the button were still enabled, the wait below would return at
    // once, with nothing converted.
    EXPECT_FALSE(startButton->isEnabled()) << "no second batch while one runs";
    ASSERT_TRUE(test::waitUntil([&] { return startButton->isEnabled(); }, kBatchTimeoutMs));

    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[size_t(i)].counter, QStringLiteral("%1 / 4").arg(i + 1));
        // Four songs make 25 percent each: 25, 50, 75, 100. The broken one advances the bar like
        // the others.
        EXPECT_EQ(seen[size_t(i)].progress, (i + 1) * 25);
        EXPECT_TRUE(seen[size_t(i)].onGuiThread);
    }

    const QStringList entries = logEntries(page);
    // Three opening entries, four starts, four results and the closing one: twelve. It is fatal
    // because the fixed positions below depend on it.
    ASSERT_EQ(entries.size(), 3 + 4 + 4 + 1) << entries.join("\n").toStdString();
    EXPECT_EQ(entries[0], u("▶ 已响应开始转换（队列 4 首）"));
    EXPECT_EQ(entries[1], u("开始批量转换：4 首 → %1（格式 .mp3，码率 320 kbps，本机并行 %2 路）")
                              .arg(out)
                              .arg(ConvertWorkers()));
    // Worked out with the program's own functions, so the expected text fits a machine with any
    // number of cores.
    const int fast = ConvertFastCores();
    EXPECT_EQ(entries[2], u("并行说明：性能核 %1 个，已为 UI/播放预留 %2 个；播放中自动降到 2 路")
                              .arg(fast)
                              .arg(detail::convertReserve(fast)));
    EXPECT_EQ(entries.last(), u("🎉 全部完成"));

    QStringList started;
    int nextDone = 1;
    // Entries 3 to 10 hold starts and results mixed, since several songs may convert at once.
    // Starts are collected for later, while results have to be numbered 1 to 4 in the order they
    // appear.
    for (const QString& entry : entries.mid(3, 8)) {
        if (entry.startsWith(u("⏳ "))) {
            started << entry;
            continue;
        }
        SCOPED_TRACE(entry.toStdString());
        // "<mark> [done/4] <landing><message>", then the source on an indented line.
        const QStringList lines = entry.split(kLineBreak);
        ASSERT_EQ(lines.size(), 2);
        // The n-th result entry belongs to the n-th signal. The report is taken before the next
        // line advances nextDone; the other way round it would be that of the following song.
        const Seen& report = seen[size_t(nextDone - 1)];
        const QString head = QStringLiteral(" [%1/4] ").arg(nextDone++);
        ASSERT_TRUE(lines[0].startsWith(u(report.ok ? "✅" : "⚠️") + head));
        EXPECT_TRUE(lines[0].endsWith(report.message));
        const QString source = lines[1].mid(4);
        EXPECT_EQ(lines[1].left(4), "    ");
        EXPECT_TRUE(songs.contains(source)) << source.toStdString();
        // What lies between the counter and the message is the landing pitch: the text after the
        // head, shortened by the length of the message.
        const QString landing = lines[0].mid(lines[0].indexOf(head) + head.size()).chopped(report.message.size());
        if (source.endsWith("broken.mp3")) {
            EXPECT_FALSE(report.ok);
            EXPECT_EQ(report.message, u("未定（证据不足，原样播放），无法转存 432（原文件未改动）"));
            EXPECT_TRUE(landing.isEmpty()) << "no copy, no landing pitch";
        } else {
            EXPECT_TRUE(report.ok) << report.message.toStdString();
            // The prefix "43" accepts 431.9 as well as 432.1, since the measured pitch of a
            // converted song need not be exactly 432.
            EXPECT_TRUE(landing.startsWith(u("（落点 43"))) << landing.toStdString();
            EXPECT_TRUE(landing.endsWith(u("Hz）"))) << landing.toStdString();
        }
    }
    EXPECT_EQ(nextDone, 5);
    // Workers may log their starts in any order. Sorting puts them back in queue order, because
    // the entries first differ in their number.
    started.sort();
    EXPECT_EQ(started, QStringList({u("⏳ [1/4] 开始处理：one.flac"), u("⏳ [2/4] 开始处理：two.mp3"),
                                    u("⏳ [3/4] 开始处理：broken.mp3"), u("⏳ [4/4] 开始处理：three.m4a")}));

    QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    // Three copies from four songs, in alphabetical order: the broken file produces none.
    EXPECT_EQ(written, QStringList({"one_432Hz.mp3", "three_432Hz.mp3", "two_432Hz.mp3"}));
    EXPECT_EQ(queuedPaths(page), songs) << "the queue stays as it was";
}

// The user quits while a batch converts, one song at a time: the window cancels the
// song in progress, starts no further one, and leaves only whole copies behind (of a
// song that was done before the quit), no temporary file in the output folder or the
// temporary folder.
TEST_F(ConvertPanelTest, QuittingDuringABatchCancelsTheSongInProgressAndLeavesNoTemporaryFile)
{
    // With several workers more than one song could be finished at the quit, and the limit of one
    // copy below would not hold. The assertion after it confirms that the setting took effect.
    const ScopedSwitch oneWorker("AUREL_CONVERT_WORKERS", "1");
    ASSERT_EQ(ConvertWorkers(), 1);
    QStringList songs;
    for (const char* name : {"in/a.flac", "in/b.flac", "in/c.flac", "in/d.flac"})
        songs << song(QLatin1String(name));
    const QString out = path(QStringLiteral("out"));

    // The whole window is built here, not just the page, so that the order in which the window
    // takes its parts down is tested too.
    auto window = std::make_unique<test::WindowUnderTest>();
    auto* page = window->findChild<ConvertPanel*>();
    ASSERT_NE(page, nullptr);
    page->addFiles(songs);
    child<QLineEdit>(*page, "outDirEdit")->setText(out);
    child<QPushButton>(*page, "startButton")->click();
    // Waiting for the first start entry makes the quit fall into a running batch, not before it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return logEntries(*page).contains(u("⏳ [1/4] 开始处理：a.flac")); }, kBatchTimeoutMs));

    // Destroys the page along with the window, so the page pointer must not be used after this.
    window.reset();

    const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // The first song may just have been finished when the window went, so one copy is allowed; a
    // second would mean that the batch went on.
    EXPECT_LE(written.size(), 1) << "a further song was started";
    for (const QString& name : written) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.startsWith(".tmp_"));
        test::Pcm copy;
        // Decoded in full because a truncated copy could still have a proper name. Its length has
        // to be within 9.85 to 10.15 seconds.
        ASSERT_TRUE(test::decodeAll((out + "/" + name).toStdString(), copy));
        EXPECT_NEAR(copy.seconds(), kSongSeconds, 0.15) << "a whole copy";
    }
    EXPECT_EQ(filesUnder(tmp()), QStringList());
    // The batch's last reports were queued to a page that is gone: they are dropped.
    QCoreApplication::processEvents();
}

// Quitting in the middle of a long song's conversion returns (the wait is bounded) and
// leaves neither the copy nor its hidden temporary file.
TEST_F(ConvertPanelTest, QuittingDuringALongConversionRemovesItsTemporaryFile)
{
    const QString source = path(QStringLiteral("in/long.wav"));
    QDir().mkpath(path(QStringLiteral("in")));
    // Two minutes of audio, twelve times the usual song, so that the conversion is still writing
    // when its temporary file is noticed.
    ASSERT_TRUE(test::writeAudioFile(source.toStdString(), test::chordSignal(440, kRate, 120, 2)));
    const QString out = path(QStringLiteral("out"));
    // Gives an empty list while the output folder does not exist yet, so it can be polled from the
    // very start of the batch.
    const auto temporaries = [&] {
        return QDir(out).entryList({QStringLiteral(".tmp_*")}, QDir::Files | QDir::Hidden | QDir::System);
    };

    // The page stands alone here, so its own destructor has to stop the conversion without help
    // from a window.
    auto page = std::make_unique<ConvertPanel>();
    page->addFiles({source});
    child<QLineEdit>(*page, "outDirEdit")->setText(out);
    child<QPushButton>(*page, "startButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !temporaries().isEmpty(); }, kBatchTimeoutMs)) << "the batch never began";

    page.reset(); // what quitting does to the page

    EXPECT_EQ(temporaries(), QStringList());
    // An empty folder shows both that the hidden file is gone and that the song was not simply
    // finished while the destructor waited.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the song was converted to its end";
    QCoreApplication::processEvents();
}

// A batch names its output folder to the next start before it writes anything there, so
// that a run killed mid-batch has its temporary files swept from that folder.
TEST_F(ConvertPanelTest, ABatchRemembersItsOutputFolderForTheNextStartsSweep)
{
    // The space in the name checks that the remembered path comes back whole.
    const QString out = path(QStringLiteral("batch out"));
    ConvertPanel page;
    page.addFiles({brokenSong(QStringLiteral("broken.mp3"))});
    child<QLineEdit>(page, "outDirEdit")->setText(out);
    auto* startButton = child<QPushButton>(page, "startButton");
    startButton->click();
    // Read directly after the click, before events are processed, so the folder has to be
    // remembered by the click itself and not by a later report. value(0) gives an empty string for
    // an empty list, which fails the comparison without a crash.
    EXPECT_EQ(rememberedBatchOutputFolders().value(0), out);
    // Lets the batch end before the page is destroyed, so this test does not turn into one about
    // quitting.
    ASSERT_TRUE(test::waitUntil([&] { return startButton->isEnabled(); }, kBatchTimeoutMs));
}

} // namespace
} // namespace aurel
