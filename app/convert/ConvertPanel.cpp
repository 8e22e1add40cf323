/*
 * Turns a queue of songs into converted files while the window stays responsive. The list items
 * hold the queue itself, each with its full path as item data. start() copies the queue and the
 * chosen settings into a worker thread, and the thread's callbacks travel back through BatchLink
 * as queued calls that update the bar, the counter and the log. The page and the thread share the
 * link, and each holds its own reference, so either may finish first. A batch ends in one of two
 * ways: the thread's finished signal resets the page, or stopBatch cancels and waits a bounded
 * time.
 */
#include "app/convert/ConvertPanel.h"

#include "app/shell/Theme.h"
#include "core/library/AudioFileNames.h"
#include "core/save/BatchOutputFolders.h"
#include "core/save/Converter.h"
#include "core/save/SaveControl.h"
#include "core/save/SaveFormats.h"
#include "core/text/Utf8Text.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace aurel {
namespace {

// A block is one paragraph of the log view. appendLog writes one block per entry, so this counts
// entries, not visible lines.
constexpr int kLogBlocks = 500;
constexpr auto kQuitWait = std::chrono::milliseconds(2000); // the most quitting waits for a batch
constexpr int kFileListMaxHeight = 150;

// The style sheets are put together at compile time from the theme's colours. They are read
// through QLatin1String, so they must stay within Latin-1; texts with Chinese characters go
// through utf8() instead.
constexpr auto kTitleStyle = theme::join<"color:", theme::kAccent, "; font-size:14px; font-weight:bold;">;
constexpr auto kQueueButtonStyle = theme::join<
    "QPushButton{background:", theme::kFace, "; color:", theme::kText, "; border:1px solid ", theme::kFaceBorder,
    "; border-radius:6px;padding:7px 14px; "
    "font-size:13px;}QPushButton:hover{background:", theme::kFaceHover, "; border-color:", theme::kAccent, ";}",
    theme::kDisabledButton>;
constexpr auto kFileListStyle = theme::join<
    "QListWidget{background:", theme::kPane, "; border:1px solid ", theme::kFace, "; border-radius:6px; color:",
    theme::kListText, "; font-size:13px;}"
    "QListWidget::item{height:28px; padding-left:6px;}">;
constexpr auto kOutDirStyle = theme::join<
    "QLineEdit{background:", theme::kField, "; border:1px solid ", theme::kFaceHover, "; border-radius:6px; color:",
    theme::kText, "; padding:5px 8px;}">;
constexpr auto kBrowseButtonStyle = theme::join<
    "QPushButton{background:", theme::kFace, "; color:", theme::kText, "; border:1px solid ", theme::kFaceBorder,
    "; border-radius:6px; padding:5px 10px;}",
    theme::kDisabledButton>;
constexpr auto kStartButtonStyle = theme::join<
    "QPushButton{background:", theme::kAccent, "; color:", theme::kWhite,
    "; border:none; border-radius:6px;padding:9px 22px; font-size:14px; "
    "font-weight:bold;}QPushButton:hover{background:", theme::kAccentHover, ";}QPushButton:disabled{background:",
    theme::kFaceBorder, "; "
    "color:", theme::kMuted, ";}">;
constexpr auto kProgressStyle = theme::join<
    "QProgressBar{background:", theme::kField, "; border:1px solid ", theme::kFaceHover, "; border-radius:6px; color:",
    theme::kText, "; text-align:center; "
    "font-size:12px; height:18px;}QProgressBar::chunk{background:", theme::kAccent, "; border-radius:5px;}">;
constexpr auto kCountStyle = theme::join<"color:", theme::kMuted, "; font-size:13px; min-width:50px;">;
constexpr auto kLogStyle = theme::join<
    "QPlainTextEdit{background:#1c0f33; border:1px solid ", theme::kFace, "; border-radius:6px;color:#9c9; "
    "font-family:Consolas,monospace; font-size:12px;}">;

const char* const kFormatTooltip = "同原格式 = 输入什么格式就输出什么格式；ape 等无编码器格式自动回退 wav";
const char* const kBitrateTooltip = "智能：wav/flac 无损；有损格式按源码率跟进，源未知时用格式默认值";

struct BitrateChoice {
    const char* text;
    int bitsPerSecond; // 0: the pipeline chooses by the format and the source
};
// The number goes into the combo box as item data and start() reads it back from there, so a label
// can be reworded without changing the rate: "192 kbps" hands 192000 to the batch.
const BitrateChoice kBitrates[] = {
    {"智能（源码率跟进）", 0}, {"192 kbps", 192000}, {"256 kbps", 256000}, {"320 kbps", 320000}};

QLabel* fieldLabel(const char* text, QWidget* parent)
{
    auto* label = new QLabel(utf8(text), parent);
    label->setStyleSheet(QLatin1String(theme::kPageFieldLabel));
    return label;
}

QPushButton* queueButton(const char* text, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(QLatin1String(kQueueButtonStyle));
    return button;
}

// The file name of a path in either separator style; the whole path when it has none.
QString fileNameOf(const QString& path)
{
    // lastIndexOf gives -1 for a separator that is absent, so the maximum is the last separator of
    // either kind. In "C:\music/a.mp3" the backslash is at 2 and the slash at 8, which leaves
    // "a.mp3".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

} // namespace

// Shared by the page and its batch thread. `page` is guarded by `pageMutex`: the thread
// posts a report only while holding it and finding the page there, and the page clears
// it before it goes, so no report is ever posted to a page that is gone.
struct ConvertPanel::BatchLink {
    explicit BatchLink(ConvertPanel* page) : page(page) {}

    // Queues `report` to run on the page's thread, unless the page has gone.
    template <class Report>
    void post(Report report)
    {
        // The lock covers both the check and the posting, so stopBatch cannot clear the page
        // between them. The report itself runs later, without the lock.
        const std::lock_guard<std::mutex> lock(pageMutex);
        // Queued, not blocking: stopBatch holds the GUI thread while it waits for the batch, and a
        // worker waiting there for its report to run would hold up both.
        if (page)
            QMetaObject::invokeMethod(page, std::move(report), Qt::QueuedConnection);
    }

    // Atomic because the GUI thread sets it while the batch reads it, without taking the mutex.
    std::atomic<bool> stop{false}; // the page asks for no further song
    SaveControl saves;             // the songs in progress, cancelled when the program quits
    std::mutex pageMutex;
    // Set from the start, and cleared only when stopBatch gives up waiting for the thread.
    ConvertPanel* page;
};

ConvertPanel::ConvertPanel(QWidget* parent)
    : QWidget(parent)
{
    buildLayout();
}

ConvertPanel::~ConvertPanel()
{
    // The batch's workers post to this page until their thread ends.
    stopBatch();
}

// Runs once, from the constructor, and sets the member pointers the other methods use without a
// null check. The pointers own nothing: the widgets are children of the page, and the row layouts
// pass to it through addLayout.
void ConvertPanel::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(10);

    auto* title = new QLabel(utf8("🎼 批量转换：自动检测每首歌的调律 → 变调到 432Hz → 回读校验"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QLatin1String(kTitleStyle));
    column->addWidget(title);

    auto* queueRow = new QHBoxLayout();
    QPushButton* addFilesButton = queueButton("➕ 添加文件", "addFilesButton", this);
    QPushButton* addFolderButton = queueButton("➕ 添加文件夹", "addFolderButton", this);
    QPushButton* removeButton = queueButton("➖ 移除选中", "removeButton", this);
    queueRow->addWidget(addFilesButton);
    queueRow->addWidget(addFolderButton);
    queueRow->addWidget(removeButton);
    queueRow->addStretch();
    column->addLayout(queueRow);

    fileList = new QListWidget(this);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setStyleSheet(QLatin1String(kFileListStyle));
    fileList->setMaximumHeight(kFileListMaxHeight);
    // Lets several rows be selected, which removeSelected then deletes together.
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    column->addWidget(fileList, 1);

    auto* outputRow = new QHBoxLayout();
    outputRow->addWidget(fieldLabel("输出目录:", this));
    // Only a starting text: the folder is neither created nor checked here, and start() passes on
    // whatever the field then holds.
    outDirEdit = new QLineEdit(QDir::homePath() + QStringLiteral("/Music"), this);
    outDirEdit->setObjectName(QStringLiteral("outDirEdit"));
    outDirEdit->setStyleSheet(QLatin1String(kOutDirStyle));
    outputRow->addWidget(outDirEdit, 1);
    auto* browseButton = new QPushButton(utf8("📂"), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setStyleSheet(QLatin1String(kBrowseButtonStyle));
    outputRow->addWidget(browseButton);
    outputRow->addWidget(fieldLabel("格式:", this));
    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    // The entry's text is itself the value: start() gives the current text to the batch as the
    // format, and setFormat finds entries by it.
    formatCombo->addItem(utf8(kSameFormatChoice));
    for (const char* format : kSaveFormats)
        formatCombo->addItem(utf8(format));
    formatCombo->setCurrentIndex(0);
    formatCombo->setToolTip(utf8(kFormatTooltip));
    formatCombo->setStyleSheet(QLatin1String(theme::kPageCombo));
    outputRow->addWidget(formatCombo);
    outputRow->addWidget(fieldLabel("码率:", this));
    bitrateCombo = new QComboBox(this);
    bitrateCombo->setObjectName(QStringLiteral("bitrateCombo"));
    for (const BitrateChoice& choice : kBitrates)
        bitrateCombo->addItem(utf8(choice.text), choice.bitsPerSecond);
    bitrateCombo->setCurrentIndex(0);
    bitrateCombo->setToolTip(utf8(kBitrateTooltip));
    bitrateCombo->setStyleSheet(QLatin1String(theme::kPageCombo));
    outputRow->addWidget(bitrateCombo);
    column->addLayout(outputRow);

    auto* runRow = new QHBoxLayout();
    startButton = new QPushButton(utf8("🚀 开始转换"), this);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setStyleSheet(QLatin1String(kStartButtonStyle));
    runRow->addWidget(startButton);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // The bar runs in percent, whatever the number of songs; showItem does the conversion.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QLatin1String(kProgressStyle));
    runRow->addWidget(progressBar, 1);
    countLabel = new QLabel(QStringLiteral("0 / 0"), this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setStyleSheet(QLatin1String(kCountStyle));
    runRow->addWidget(countLabel);
    column->addLayout(runRow);

    logView = new QPlainTextEdit(this);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setMaximumBlockCount(kLogBlocks);
    logView->setStyleSheet(QLatin1String(kLogStyle));
    // The log has two shares of the spare height to the list's one. The list stops growing at its
    // maximum height and the log takes what is left.
    column->addWidget(logView, 2);

    connect(addFilesButton, &QPushButton::clicked, this, &ConvertPanel::pickFiles);
    connect(addFolderButton, &QPushButton::clicked, this, &ConvertPanel::pickFolder);
    connect(removeButton, &QPushButton::clicked, this, &ConvertPanel::removeSelected);
    connect(browseButton, &QPushButton::clicked, this, &ConvertPanel::browseOutput);
    connect(startButton, &QPushButton::clicked, this, &ConvertPanel::start);
}

QString ConvertPanel::outputDir() const
{
    return outDirEdit->text();
}

void ConvertPanel::setFormat(const QString& text)
{
    const int index = formatCombo->findText(text, Qt::MatchExactly);
    if (index >= 0)
        formatCombo->setCurrentIndex(index);
}

void ConvertPanel::setRunning(bool running)
{
    // Only the button follows the batch. The queue and the output fields can still be edited
    // meanwhile; start() has copied them, so such edits count for the next batch.
    startButton->setEnabled(!running);
}

void ConvertPanel::appendLog(const QString& text)
{
    QString entry = QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text;
    // A newline would make appendPlainText begin another block. The Unicode line separator breaks
    // the line on screen but keeps the block whole, so the two-line entry of showItem counts once
    // towards the limit.
    entry.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    logView->appendPlainText(entry);
    QScrollBar* bar = logView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConvertPanel::addFiles(const QStringList& paths)
{
    // Paths are compared as plain text, so two spellings of one file, such as "/a/x.mp3" and
    // "/a/./x.mp3", are both queued.
    QSet<QString> queued;
    for (int i = 0; i < fileList->count(); ++i)
        queued.insert(fileList->item(i)->data(Qt::UserRole).toString());
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || queued.contains(path))
            continue;
        // Creating the item with the list as its parent appends it. The row shows the bare file
        // name, so songs from different folders can look alike; the path set below tells them
        // apart.
        auto* item = new QListWidgetItem(info.fileName(), fileList);
        item->setData(Qt::UserRole, path);
        // Catches a path that occurs twice within the same call, too.
        queued.insert(path);
    }
    // The queue's length takes the left place: five songs read "5 / 0" until the first finished
    // song of a batch turns it into "1 / 5".
    showCounter(fileList->count(), 0);
}

void ConvertPanel::stopBatch()
{
    if (!batchThread)
        return;
    // Raised before the cancelling, so that a worker freed from its cancelled song finds the flag
    // set and does not begin another.
    batchLink->stop = true;
    // A song in the middle of its measurement does not look at the flag: its thread is
    // not waited for beyond the bound, and its temporary file goes all the same.
    const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
    batchLink->saves.cancelAndWait(kQuitWait);
    // Both waits share one limit: if cancelling took 700 ms, the thread gets the remaining 1300
    // ms. An overrun is clamped to 0, which only asks whether the thread has ended; a negative
    // time must not reach QDeadlineTimer, where -1 means no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!batchThread->wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)))) {
        {
            const std::lock_guard<std::mutex> lock(batchLink->pageMutex);
            batchLink->page = nullptr;
        }
        // Left to end on its own: not deleted with the page while it runs.
        batchThread->disconnect(this);
        // Destroying a QThread that still runs aborts the program, so the thread has to leave the
        // page's children before the page goes. Its deleteLater connection has the thread itself
        // as receiver and survives the disconnect above.
        batchThread->setParent(nullptr);
    }
    batchThread = nullptr;
    // Drops the page's reference only. A thread still running keeps the link alive through the one
    // it captured.
    batchLink.reset();
}

void ConvertPanel::pickFiles()
{
    // A cancelled dialog returns an empty list, and addFiles then only refreshes the counter.
    addFiles(QFileDialog::getOpenFileNames(this, utf8("选择要转换的音乐"), QDir::homePath(), audioFileFilter()));
}

void ConvertPanel::pickFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, utf8("选择文件夹"), QDir::homePath(), QFileDialog::ShowDirsOnly);
    // The dialog was cancelled. Going on would list the current directory, which is what QDir
    // takes an empty path for.
    if (folder.isEmpty())
        return;
    addFiles(detail::convertibleFilesIn(folder));
}

void ConvertPanel::removeSelected()
{
    // Deleting an item is what takes it out of the list: its destructor removes the row.
    // selectedItems returns a separate list, so the deletions do not disturb the loop.
    qDeleteAll(fileList->selectedItems());
    showCounter(fileList->count(), 0);
}

void ConvertPanel::browseOutput()
{
    const QString folder = QFileDialog::getExistingDirectory(this, utf8("选择输出目录"), outDirEdit->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        outDirEdit->setText(folder);
}

// Everything the batch needs is read from the widgets here, on the GUI thread, before the thread
// exists. The songs stay in the list afterwards, so another start converts them again.
void ConvertPanel::start()
{
    const int queued = fileList->count();
    appendLog(utf8("▶ 已响应开始转换（队列 %1 首）").arg(queued));
    if (queued == 0) {
        appendLog(utf8("⚠️ 队列为空，先添加文件"));
        return;
    }
    // The button is disabled while a batch runs; one batch at a time.
    if (batchThread)
        return;

    std::vector<std::string> files;
    files.reserve(size_t(queued));
    for (int i = 0; i < queued; ++i)
        files.push_back(fileList->item(i)->data(Qt::UserRole).toString().toStdString());
    const std::string folder = outDirEdit->text().toStdString();
    // Before any file is written: should this run be killed mid-batch, the next start
    // looks for its temporary files there.
    rememberBatchOutputFolder(outDirEdit->text());
    const std::string format = formatCombo->currentText().toStdString();
    const long bitrate = bitrateCombo->currentData().toInt();

    setRunning(true);
    // All values go in with a single arg call, which replaces the placeholders in one pass. With
    // chained calls, a folder named "mix %3" would have its own "%3" replaced by the next value.
    appendLog(utf8("开始批量转换：%1 首 → %2（格式 %3，码率 %4，本机并行 %5 路）")
                  .arg(QString::number(queued), outDirEdit->text(), formatCombo->currentText(),
                       bitrateCombo->currentText(), QString::number(ConvertWorkers())));
    const int fast = ConvertFastCores();
    appendLog(utf8("并行说明：性能核 %1 个，已为 UI/播放预留 %2 个；播放中自动降到 2 路")
                  .arg(QString::number(fast), QString::number(detail::convertReserve(fast))));

    // The workers touch no widget: each report is copied into a call queued to this
    // page, so the page shows them on its own thread in the order they were made.
    ConvertPanel* page = this;
    const std::shared_ptr<BatchLink> link = std::make_shared<BatchLink>(page);
    batchLink = link;
    // Everything is captured by value, the known estimates included, so the batch works on the
    // state at this moment and a later setKnownEstimates does not reach it.
    QThread* thread = QThread::create([page, link, files, folder, format, bitrate, known = knownEstimates] {
        const Converter::StartCallback onStart = [page, link](int index, int total, const std::string& path) {
            const QString source = QString::fromStdString(path);
            // The thread only carries the page pointer along and does not follow it. The call has
            // the page as its receiver, so Qt discards it if the page is destroyed first.
            link->post([page, index, total, source] { page->showStart(index, total, source); });
        };
        const Converter::ItemCallback onItem = [page, link](int done, int total, const Converter::ItemResult& item) {
            // The values follow the declaration order of ItemReport. Two strings and two doubles
            // stand side by side there, so swapping such fields would still compile and mix up the
            // report.
            const ItemReport report{item.ok,        QString::fromStdString(item.src),
                                    QString::fromStdString(item.out), item.landingHz,
                                    item.outHz,     QString::fromStdString(item.message)};
            link->post([page, done, total, report] { page->showItem(done, total, report); });
        };
        // An exception that left the thread's function would end the whole program; here it
        // becomes a log entry, and the thread finishes normally.
        try {
            Converter::runBatch(files, folder, format, onItem, onStart, bitrate, &link->stop, {}, &link->saves, known);
        } catch (const std::exception& e) {
            // Copied now, because the exception is gone by the time the queued call runs.
            const QString reason = QString::fromUtf8(e.what());
            link->post([page, reason] { page->appendLog(utf8("⚠️ 批量转换中断：") + reason); });
        }
    });
    // A child of the page, so a batch still referenced at the page's end goes with it
    // (after stopBatch has waited for it); otherwise it deletes itself when done.
    thread->setParent(this);
    batchThread = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // However the batch ended, the page is ready for the next one. Queued behind every
    // report the batch posted.
    connect(thread, &QThread::finished, this, [this] {
        batchThread = nullptr;
        batchLink.reset();
        setRunning(false);
    });
    // Last, once the connections exist: a very short batch could otherwise finish unheard and
    // leave the start button disabled.
    thread->start();
}

void ConvertPanel::showCounter(int done, int total)
{
    countLabel->setText(QStringLiteral("%1 / %2").arg(QString::number(done), QString::number(total)));
}

// Only logs. The bar and the counter follow finished songs, since several may be in progress at
// once.
void ConvertPanel::showStart(int index, int total, const QString& path)
{
    appendLog(utf8("⏳ [%1/%2] 开始处理：%3").arg(QString::number(index), QString::number(total), fileNameOf(path)));
}

void ConvertPanel::showItem(int done, int total, const ItemReport& item)
{
    // Multiplied before dividing, as these are integers: 2 of 3 songs give 200 / 3 = 66, while 2 /
    // 3 alone would be 0. A total of 0 shows as 0 instead of dividing by it.
    progressBar->setValue(total > 0 ? done * 100 / total : 0);
    showCounter(done, total);
    const QString mark = utf8(item.ok ? "✅" : "⚠️");
    // Left out when there is no positive output pitch; otherwise given with two decimals, so 432
    // appears as "432.00".
    const QString landing =
        item.outHz > 0 ? utf8("（落点 %1Hz）").arg(QString::number(item.outHz, 'f', 2)) : QString();
    appendLog(QStringLiteral("%1 [%2/%3] %4%5\n    %6")
                  .arg(mark, QString::number(done), QString::number(total), landing, item.message, item.src));
    // Comes after the bar, counter and log are updated, so a connected slot finds the page already
    // showing this song.
    emit convertedOne(item.ok, item.message);
    // Depends on the count alone, so a batch broken off by an exception before its last report
    // ends without this line.
    if (done == total)
        appendLog(utf8("🎉 全部完成"));
}

namespace detail {

QStringList convertibleFilesIn(const QString& folder)
{
    // Fewer formats than a picked file may have (audioFileFilter): a folder given to
    // this page contributes only these.
    static const QSet<QString> kConvertible = {
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("m4a"),
        QStringLiteral("ogg"), QStringLiteral("aac"), QStringLiteral("wma"),  QStringLiteral("ape"),
        QStringLiteral("opus"), QStringLiteral("mp4"), QStringLiteral("aiff"), QStringLiteral("caf")};
    QStringList files;
    // Hidden files are not listed, as the filter does not ask for them. A folder that does not
    // exist gives an empty list, and so no files.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // suffix() is the part after the last dot, so "song.live.MP3" counts as "mp3". The test on
        // the entry itself drops a folder that happens to be named like a song.
        if (entry.isFile() && kConvertible.contains(entry.suffix().toLower()))
            files.append(entry.absoluteFilePath());
    }
    return files;
}

} // namespace detail
} // namespace aurel
