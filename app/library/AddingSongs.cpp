// The library panel's ways of taking songs in: files and folders picked, dropped or
// handed over, walked off the GUI thread when a folder is among them (LibraryScan) and
// added batch by batch in the order they came, with the walk's progress and what could
// not be taken in the status line. Members of PlaylistView; GUI thread only.

#include "app/library/PlaylistView.h"

#include "core/library/AudioFileNames.h"
#include "core/library/SongWalk.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace aurel {

namespace {

// The status texts of an add. The numbers go in through cformat (C locale).
const char* const kScanProgress = "⏳ 正在扫描文件夹…已找到 %d 首";
const char* const kScanDone = "✅ 扫描完成：新增 %d 首";
const char* const kUnreadableNames =
    "⚠ 新增 %d 首；已跳过 %d 个文件名无法识别的文件（非 UTF-8 编码，常见于 Windows 压缩包），改名后可再添加";

} // namespace

void PlaylistView::connectAdding()
{
    scan = new LibraryScan(this);
    connect(scan, &LibraryScan::progress, this, &PlaylistView::showScanProgress);
    connect(scan, &LibraryScan::finished, this, &PlaylistView::onScanFinished);
    scanNoticeTimer = new QTimer(this);
    scanNoticeTimer->setSingleShot(true);
    scanNoticeTimer->setInterval(kScanNoticeDelayMs);
    connect(scanNoticeTimer, &QTimer::timeout, this, [this] {
        scanShown = true;
        showScanProgress(scan->found());
    });
}

void PlaylistView::addPaths(const QStringList& paths)
{
    takeIn({paths, false, 0});
}

void PlaylistView::addPathsNotify(const QStringList& paths)
{
    takeIn({paths, true, 0});
}

void PlaylistView::addDroppedUrls(const QList<QUrl>& urls)
{
    PendingAdd batch;
    batch.notify = true;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (QFileInfo::exists(path))
            batch.paths.append(path);
        else if (isUnreadableName(path))
            ++batch.unreadableNames;
    }
    takeIn(batch);
}

bool PlaylistView::scanning() const
{
    return scan->running() || !waitingAdds.isEmpty();
}

void PlaylistView::takeIn(const PendingAdd& batch)
{
    if (batch.paths.isEmpty() && batch.unreadableNames == 0)
        return;
    const bool hasFolder =
        std::any_of(batch.paths.begin(), batch.paths.end(), [](const QString& path) { return QFileInfo(path).isDir(); });
    if (!hasFolder && !scanning()) {
        // Files alone cost one look each: added at once.
        addFound(batch, walkSongs(batch.paths).songs, batch.unreadableNames, false);
        return;
    }
    waitingAdds.append(batch);
    startNextScan();
}

void PlaylistView::startNextScan()
{
    if (scan->running() || waitingAdds.isEmpty())
        return;
    walking = waitingAdds.takeFirst();
    scanShown = false;
    scan->start(walking.paths);
    scanNoticeTimer->start();
}

void PlaylistView::showScanProgress(int found)
{
    if (scanShown && scan->running())
        emit statusNotice(QString::fromStdString(cformat(kScanProgress, found)));
}

void PlaylistView::onScanFinished(const SongWalkResult& result)
{
    scanNoticeTimer->stop();
    const PendingAdd batch = walking;
    walking = {};
    addFound(batch, result.songs, batch.unreadableNames + result.unreadableNames, scanShown);
    scanShown = false;
    startNextScan();
}

void PlaylistView::addFound(const PendingAdd& batch, const QStringList& songs, int unreadableNames, bool walkShown)
{
    const QStringList added = files.addSongs(songs);
    if (!added.isEmpty()) {
        refreshFilter();
        files.saveLibrary();
        emit libraryChanged();
        // The measurement gets songs only: a dropped folder stands for the songs under
        // it, and a song the library held already was queued for measurement with the
        // library.
        if (batch.notify)
            emit filesAdded(added);
    }
    const int count = int(added.size());
    if (unreadableNames > 0)
        emit statusNotice(QString::fromStdString(cformat(kUnreadableNames, count, unreadableNames)));
    else if (walkShown)
        emit statusNotice(QString::fromStdString(cformat(kScanDone, count)));
}

QList<WriteFailure> PlaylistView::writePendingLists()
{
    return files.writePending();
}

QList<ListDamage> PlaylistView::listDamage() const
{
    return files.damage();
}

void PlaylistView::pickFiles()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(this, utf8("选择音乐文件"), QDir::homePath(),
                                                             audioFileFilter());
    addPathsNotify(chosen);
}

void PlaylistView::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, utf8("选择文件夹"), QDir::homePath(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        addPathsNotify({folder});
}

void PlaylistView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PlaylistView::dropEvent(QDropEvent* event)
{
    addDroppedUrls(event->mimeData()->urls());
    event->acceptProposedAction();
}

} // namespace aurel
