/*
 * Gathers songs from paths, drops and dialogs into batches and adds each batch to the library. The
 * entry points lead to takeIn, which either adds plain files on the spot or puts the batch in
 * waitingAdds for a folder walk. startNextScan, onScanFinished and addFound then work through that
 * queue one batch at a time, with the current one held in walking. A finished walk starts the
 * next, so the order of the batches is kept.
 */
#include "app/library/LibraryAdder.h"

#include "core/library/AudioFileNames.h"
#include "core/library/LibraryFiles.h"
#include "core/library/LibraryScan.h"
#include "core/library/SongWalk.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace aurel {

namespace {

// The status texts of an add. The numbers go in through cformat (C locale).
const char* const kScanProgress = "⏳ 正在扫描文件夹…已找到 %d 首";
const char* const kScanDone = "✅ 扫描完成：新增 %d 首";
const char* const kUnreadableNames =
    "⚠ 新增 %d 首；已跳过 %d 个文件名无法识别的文件（非 UTF-8 编码，常见于 Windows 压缩包），改名后可再添加";

} // namespace

LibraryAdder::LibraryAdder(LibraryFiles& files, QWidget* panel) : QObject(panel), files(files), panel(panel)
{
    scan = new LibraryScan(this);
    connect(scan, &LibraryScan::progress, this, &LibraryAdder::showScanProgress);
    connect(scan, &LibraryScan::finished, this, &LibraryAdder::onScanFinished);
    scanNoticeTimer = new QTimer(this);
    scanNoticeTimer->setSingleShot(true);
    scanNoticeTimer->setInterval(kScanNoticeDelayMs);
    // The first text comes as soon as the delay has passed, with the count so far; until scanShown
    // is set here, the walk's own progress reports are swallowed by showScanProgress.
    connect(scanNoticeTimer, &QTimer::timeout, this, [this] {
        scanShown = true;
        showScanProgress(scan->found());
    });
}

LibraryAdder::~LibraryAdder()
{
    // A walk still running stops and its thread ends before the adder it reports to
    // is taken apart.
    delete scan;
    scan = nullptr;
}

void LibraryAdder::addPaths(const QStringList& paths)
{
    takeIn({paths, false, 0});
}

void LibraryAdder::addPathsNotify(const QStringList& paths)
{
    takeIn({paths, true, 0});
}

void LibraryAdder::addDroppedUrls(const QList<QUrl>& urls)
{
    PendingAdd batch;
    batch.notify = true;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        // Only a path that is not found is tested for an unreadable name: three existing files and
        // one broken name give three paths and a count of 1.
        if (QFileInfo::exists(path))
            batch.paths.append(path);
        else if (isUnreadableName(path))
            ++batch.unreadableNames;
    }
    takeIn(batch);
}

bool LibraryAdder::scanning() const
{
    return scan->running() || !waitingAdds.isEmpty();
}

void LibraryAdder::takeIn(const PendingAdd& batch)
{
    // A batch with nothing but unreadable names goes on, because its notice still has to be shown.
    if (batch.paths.isEmpty() && batch.unreadableNames == 0)
        return;
    const bool hasFolder =
        std::any_of(batch.paths.begin(), batch.paths.end(), [](const QString& path) { return QFileInfo(path).isDir(); });
    // While a walk runs or waits, plain files queue too; added at once, they would overtake the
    // batches before them.
    if (!hasFolder && !scanning()) {
        // Files alone cost one look each: added at once.
        addFound(batch, walkSongs(batch.paths).songs, batch.unreadableNames, false);
        return;
    }
    waitingAdds.append(batch);
    startNextScan();
}

void LibraryAdder::startNextScan()
{
    if (scan->running() || waitingAdds.isEmpty())
        return;
    walking = waitingAdds.takeFirst();
    scanShown = false;
    scan->start(walking.paths);
    scanNoticeTimer->start();
}

void LibraryAdder::showScanProgress(int found)
{
    if (scanShown && scan->running())
        emit statusNotice(QString::fromStdString(cformat(kScanProgress, found)));
}

void LibraryAdder::onScanFinished(const SongWalkResult& result)
{
    scanNoticeTimer->stop();
    // The batch is taken out of walking before addFound emits: a receiver may hand in another
    // folder, and startNextScan would then overwrite walking.
    const PendingAdd batch = walking;
    walking = {};
    addFound(batch, result.songs, batch.unreadableNames + result.unreadableNames, scanShown);
    scanShown = false;
    startNextScan();
}

void LibraryAdder::addFound(const PendingAdd& batch, const QStringList& songs, int unreadableNames, bool walkShown)
{
    const QStringList added = files.addSongs(songs);
    if (!added.isEmpty()) {
        emit songsAdded(added);
        // The measurement gets songs only: a dropped folder stands for the songs under
        // it, and a song the library held already was queued for measurement with the
        // library.
        if (batch.notify)
            emit filesAdded(added);
    }
    // Counts the songs that were new: 10 found of which 4 were held already gives 6. The
    // unreadable-name notice carries this number too, so it replaces the closing text of a walk.
    const int count = int(added.size());
    if (unreadableNames > 0)
        emit statusNotice(QString::fromStdString(cformat(kUnreadableNames, count, unreadableNames)));
    else if (walkShown)
        emit statusNotice(QString::fromStdString(cformat(kScanDone, count)));
}

void LibraryAdder::pickFiles()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(panel, utf8("选择音乐文件"), QDir::homePath(),
                                                             audioFileFilter());
    // A cancelled dialog gives an empty list, which takeIn drops.
    addPathsNotify(chosen);
}

void LibraryAdder::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(panel, utf8("选择文件夹"), QDir::homePath(),
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty string here; wrapped in a list it would pass takeIn's empty test,
    // so it is stopped now.
    if (!folder.isEmpty())
        addPathsNotify({folder});
}

} // namespace aurel
