#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

class QPoint;

namespace aurel {

namespace plist {
class Store;
}

// The main window's play-queue list (the "🎵 播放队列" tab): one row per song of the
// window's play queue, the playing song's row flagged, rows reordered by dragging, a
// "－" button on every row (QueueItemDelegate paints the rows) and a context menu that
// adds the clicked or selected songs to a user playlist. A row holds the song's path in
// Qt::UserRole and the current-row flag (1 on the playing song's row) in Qt::UserRole + 1;
// it stores no display text.
//
// It owns its rows, their painting, its menu and its style, and never changes a queue
// itself: a new order, a removal and a status text go to the window as signals.
// Its rows are never rebuilt under the user's hand: while any mouse button is held (a
// row may be being dragged) a rebuild waits until the last button is released, which it
// watches as an event filter on the application.
//
// GUI thread only.
class PlayQueueList : public QListWidget {
    Q_OBJECT

public:
    // `playlists` is the store the playlist menu offers and adds to; it outlives the list.
    explicit PlayQueueList(plist::Store& playlists, QWidget* parent = nullptr);
    ~PlayQueueList() override;

    // Asked at every rebuild for the row to flag: the entry the controller plays when
    // it plays a list of two or more, else -1. Until it is set no row is flagged.
    void setPlayingEntrySource(std::function<int()> source);

    // Shows these songs, in order: the rows are rebuilt at once with the scroll position
    // kept, or, while a mouse button is held, once it is released.
    void showSongs(const QStringList& paths);

    // One snapshot of the controller: flags the playing song's row (for a single song,
    // listSize 1, the first row with that path or file name; otherwise the row at
    // `index`, none when outside the rows) and scrolls it into view when it is a new
    // target and no mouse button is held. Flags are written only where they change, and
    // the rows are repainted only then. Nothing for an empty path or list.
    void markPlaying(const QString& path, int index, int listSize);
    // The user picked the song at `row`: only that row is flagged, it becomes the
    // current row and is scrolled into view.
    void markPicked(int row);
    // A song was put at the head of the queue: the first row becomes the current row.
    void selectHead();

    // The paths of the rows from top to bottom, rows without a path left out.
    QStringList rowPaths() const;

    // The line an empty list shows in its middle, saying how songs get here.
    static QString emptyHint();

signals:
    // The rows were dragged; `order` is rowPaths() once the drop has settled (it may be
    // the order as it was, when a row was dropped where it came from).
    void rowsReordered(const QStringList& order);
    // The "－" button of the song's row was clicked. Emitted after the click has been
    // handled, so the receiver may rebuild the rows.
    void removeRequested(const QString& path);
    // A confirmation for the status line: what the playlist menu did.
    void statusMessage(const QString& text);
    // The playlist menu changed the user playlists (songs added, a playlist created).
    void userListsEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    // The context menu at `position` (viewport coordinates) for the clicked row, or for
    // the selection when the clicked row is part of it.
    void showMenu(const QPoint& position);
    void addToUserList(const QString& listId, const QStringList& songs);
    void addToNewUserList(const QStringList& songs);

    plist::Store& playlists;
    std::function<int()> playingEntry;
    // The songs last given to showSongs, which the next rebuild shows.
    QStringList songs;
    // A rebuild waits for the mouse buttons to be released.
    bool rebuildPending = false;
    // The row last scrolled into view by markPlaying; -1 after every rebuild.
    int lastScrolledRow = -1;
};

} // namespace aurel
