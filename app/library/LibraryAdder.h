#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class QUrl;
class QWidget;

namespace aurel {

class LibraryFiles;
class LibraryScan;
struct SongWalkResult;

// Takes songs into the library panel's library: files and folders picked, dropped or
// handed over. A batch with a folder is walked off the GUI thread (LibraryScan), and
// batches are added one by one in the order they came; a walk that lasts shows its
// progress, and the end of an add says what could not be taken (names that were not
// text). The songs go into the panel's LibraryFiles; the panel is told of every batch
// that added songs (songsAdded), shows the rows and writes the library.
//
// GUI thread only. The walk reports to this object through the event loop; the
// destructor ends a walk still running before anything it reports to goes.
class LibraryAdder : public QObject {
    Q_OBJECT

public:
    // How long a walk runs before its progress is shown, in ms.
    static constexpr int kScanNoticeDelayMs = 1000;

    // `files`: the library the songs go into; it outlives the adder. `panel`: the parent,
    // over which the file dialogs open.
    LibraryAdder(LibraryFiles& files, QWidget* panel);
    ~LibraryAdder() override;

    // Adds files and folders (folders recursively, each real folder once) as one batch:
    // the songs found that the library does not hold yet, in one songsAdded, when there
    // are any. Files alone are added at once; a batch with a folder is walked on a thread
    // of its own and added when the walk ends. A batch that comes while another is being
    // walked waits for it: batches are added in the order given. A walk that lasts
    // longer than kScanNoticeDelayMs shows its progress (statusNotice).
    void addPaths(const QStringList& paths);
    // addPaths, then filesAdded with the songs it added, when it added any.
    void addPathsNotify(const QStringList& paths);
    // The local files and folders among dropped URLs that exist, in drop order, through
    // addPathsNotify; other URLs are skipped, and those whose names were not text (see
    // isUnreadableName) are counted in the batch's notice.
    void addDroppedUrls(const QList<QUrl>& urls);
    // A batch is being walked or waits for one.
    bool scanning() const;

    // Ask for files or a folder ("选择音乐文件", "选择文件夹") and add them through
    // addPathsNotify.
    void pickFiles();
    void pickFolder();

signals:
    // A batch added these songs to the library, in the order they were added: each new
    // to it, never a folder. Not emitted for a batch that added none.
    void songsAdded(const QStringList& added);
    // The same songs, right after songsAdded, for a batch from addPathsNotify (a pick or
    // a drop too): for their measurement.
    void filesAdded(const QStringList& added);
    // A text for the status line: the progress of a long walk, its end, and the names
    // that could not be taken. The end of a batch is told after its songsAdded.
    void statusNotice(const QString& text);

private:
    // One batch: the paths, whether filesAdded follows, and the dropped names that were
    // not text.
    struct PendingAdd {
        QStringList paths;
        bool notify = false;
        int unreadableNames = 0;
    };
    void takeIn(const PendingAdd& batch);
    void startNextScan();
    void onScanFinished(const SongWalkResult& result);
    // Adds the songs found for `batch` and tells what the user should hear of it.
    void addFound(const PendingAdd& batch, const QStringList& songs, int unreadableNames, bool walkShown);
    void showScanProgress(int found);

    LibraryFiles& files;
    QWidget* const panel;
    // The walk of the batch being walked (a child; destroyed first by the destructor, so
    // that its thread has ended before anything it reports to goes), that batch, the
    // batches waiting behind it in order, the timer after which the walk's progress
    // shows, and whether it shows.
    LibraryScan* scan = nullptr;
    PendingAdd walking;
    QList<PendingAdd> waitingAdds;
    QTimer* scanNoticeTimer = nullptr;
    bool scanShown = false;
};

} // namespace aurel
