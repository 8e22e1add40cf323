#pragma once

#include "core/library/FailedSongList.h"
#include "core/library/LibraryFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPoint;
class QTabBar;
class QTimer;

namespace aurel {

class FailedSongBanner;
class LibraryItemDelegate;

// The library panel on the left of the main window. It shows the whole library or one
// user playlist as a list of songs with a search box (plain text, or the pinyin
// initials of Chinese names) and their measured pitch tags, the buttons that add songs
// and fill the play queue, the play-queue label, the failed-song banner and a hint line.
//
// It holds the library and the persistent play queue (LibraryFiles: "library.json",
// "queue.json") and the failed-song list (FailedSongList), shows them and announces
// their changes; it reaches the main window only through its signals. All paths are
// absolute and compared case-sensitively.
//
// GUI thread only. Its menus and questions run nested event loops, during which the
// search timer may rebuild the rows: what they act on is kept as paths, never as rows.
class PlaylistView : public QWidget {
    Q_OBJECT

public:
    explicit PlaylistView(QWidget* parent = nullptr);
    ~PlaylistView() override;

    // Rebuilds every row from the shown list (the library, or the user playlist
    // activeListId names) and the search box's text. A row's pitch tag comes from the
    // pitches the rows already follow (refreshHzLabels), not from a new read of the
    // measurement cache.
    void refreshFilter();

    // Copies of the library (in the order songs were added) and of the play queue.
    QStringList allFiles() const;
    QStringList queue() const;
    // The path of every selected row, in the order QListWidget::selectedItems gives.
    QStringList selectedPaths() const;

    // Adds files and folders (folders recursively, each real folder once) as one batch:
    // at most one refresh, one write of library.json and one libraryChanged, and only
    // when something was added. Returns the songs added; emits no filesAdded.
    QStringList addPaths(const QStringList& paths);
    // addPaths, then filesAdded with the songs it added, when it added any. For files
    // and folders dropped on the window outside the panel.
    void addPathsNotify(const QStringList& paths);

    // The play queue. Each change writes queue.json, updates the label and emits
    // queueChanged, except setQueueOrder.
    // Appends the song unless it is queued already (the row's "＋" button).
    void addToQueue(const QString& path);
    // Removes every occurrence of the song.
    void removeFromQueue(const QString& path);
    void clearQueue();
    // Takes this order (existing audio files only, each once) without emitting
    // queueChanged: the caller has already brought the player in line with it.
    void setQueueOrder(const QStringList& paths);

    // Shows the library, or the user playlist with this identifier (the library when
    // the store has no such playlist). Clears the search box.
    void switchToLibrary();
    void switchToUserList(const QString& id);

    // Pitch tags: reads the measurement cache file and sets every row's pitch from it, a
    // row only when its pitch changed by more than 0.001 Hz. The poll timer calls it
    // whenever the file's stamp changed.
    void refreshHzLabels();

    // The failed-song list (see FailedSongList): paths in the order they failed.
    QStringList failedSongs() const;
    // Lists the song unless it is listed already (clearing its retry-pass mark).
    void addFailedSong(const QString& path);
    // Unlists the song; its other per-song values stay.
    void removeFailedSong(const QString& path);
    // Shows the banner with the count and a tool tip naming every listed song with its
    // recorded reason; hides it while the list is empty.
    void refreshFailedSongBanner();

public slots:
    void pickFiles();
    void pickFolder();
    void onSearchChanged(const QString& text);
    void onSelectAll();
    void onAddToQueue();
    void onPlaySelected();
    void onClearLibrary();

signals:
    // Play this song: a row was double-clicked outside a user playlist, or its song is
    // no longer in the playlist shown.
    void songSelected(const QString& path);
    // "▶ 播放选中" made the selection the new queue; play it from its first song.
    void playSelectedRequested(const QStringList& paths);
    // Songs entered the library from files or folders the user chose, dropped or handed
    // to addPathsNotify: the songs themselves (folders expanded, never a folder), each
    // new to the library, for their measurement.
    void filesAdded(const QStringList& paths);
    // The play queue changed (not by setQueueOrder).
    void queueChanged();
    // Songs were added to or removed from the library (a batch add, its menu, "🧹 清空").
    void libraryChanged();
    // The failed-song banner's menu: re-measure every listed song; ask for the song's
    // reference pitch; play the song unshifted from now on. Emitted after the menu has
    // closed, so the receiver may open dialogs and change the list.
    void failedSongsRetryRequested();
    void failedSongManualHzRequested(const QString& path);
    void failedSongIgnoreRequested(const QString& path);
    // A row of a user playlist was double-clicked: play the whole playlist from there.
    void userListPlayRequested(const QStringList& paths, int startIndex);
    void userListsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The queue changed: queue.json, the label, queueChanged.
    void queueEdited();
    void updateQueueLabel();
    void onItemDoubleClicked(QListWidgetItem* item);
    void showListMenu(const QPoint& position);
    void askRemoveFromLibrary(const QString& path);
    void askClearLibrary();
    void clearLibraryRows();
    // One poll tick: refreshHzLabels when the cache file's stamp changed.
    void pollDetectCache();
    // Songs of the user playlist shown, or of the library when none is.
    QStringList shownSongs() const;

    QListWidget* listWidget = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* queueLabel = nullptr;
    FailedSongBanner* failedSongBanner = nullptr;
    FailedSongList failedSongList;
    // The measurement cache file's last seen stamp: its modification time in ms since
    // the epoch plus its size in bytes, -1 while it does not exist.
    qint64 detectCacheStamp = -1;
    // Every 3 s it compares the cache file's stamp (metadata only, no parse).
    QTimer* detectCacheTimer = nullptr;
    // File name to measured pitch as the rows show it: read from the cache file at
    // construction and by refreshHzLabels, used by every rebuild of the rows.
    QHash<QString, double> rowPitches;
    LibraryFiles files;
    // Created at the first keystroke: rows are rebuilt 180 ms after the last one.
    QTimer* searchTimer = nullptr;
    QTabBar* listTabs = nullptr;
    QLabel* hintLabel = nullptr;
    // The user playlist shown; empty: the library.
    QString activeListId;

    LibraryItemDelegate* delegate = nullptr;
};

} // namespace aurel
