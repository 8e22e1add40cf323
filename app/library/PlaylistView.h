#pragma once

#include "app/library/PitchTags.h"
#include "app/library/SongListFile.h"

#include <QList>
#include <QPair>
#include <QSet>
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

class LibraryItemDelegate;

// The library panel on the left of the main window. It shows the whole library or one
// user playlist as a list of songs with a search box (plain text, or the pinyin
// initials of Chinese names), the buttons that add songs and fill the play queue, the
// play-queue label, and a hint line.
//
// It owns the library ("library.json"), the persistent play queue ("queue.json", called
// "playlist" in its interface) and the user playlists' view; it reaches the main window
// only through its signals. All paths are absolute and compared case-sensitively.
//
// GUI thread only. Its menus and questions run nested event loops, during which the
// search timer may rebuild the rows: what they act on is kept as paths, never as rows.
class PlaylistView : public QWidget {
    Q_OBJECT

public:
    explicit PlaylistView(QWidget* parent = nullptr);
    ~PlaylistView() override;

    // Rebuilds every row from the shown list (the library, or the user playlist
    // activeListId names) and the search box's text.
    void refreshFilter();

    // Copies of the library (in the order songs were added) and of the play queue.
    QStringList allFiles() const;
    QStringList playlist() const;
    // The path of every selected row, in the order QListWidget::selectedItems gives.
    QStringList selectedPaths() const;

    // Adds files and folders (folders recursively, each real folder once) as one batch:
    // at most one refresh, one write of library.json and one playlistChanged, and only
    // when something was added. Emits no filesAdded.
    void addPaths(const QStringList& paths);
    // addPaths, then filesAdded with the paths exactly as given (whether or not anything
    // was new). For files and folders dropped on the window outside the panel.
    void addPathsNotify(const QStringList& paths);
    // Adds one audio file that is not yet in the library; outside a batch it refreshes,
    // writes library.json and emits playlistChanged.
    void addAudioFile(const QString& path);
    // Adds an existing file, or every audio file under an existing folder in name order.
    void addPathRecursive(const QString& path);

    // The play queue. Each change writes queue.json, updates the label and emits
    // playlistChanged, except setPlaylistOrder.
    // Appends the song unless it is queued already (the row's "＋" button).
    void addToPlaylistOne(const QString& path);
    // Removes every occurrence of the song.
    void removeFromPlaylist(const QString& path);
    void clearPlaylist();
    // Takes this order (existing audio files only, each once) without emitting
    // playlistChanged: the caller has already brought the player in line with it.
    void setPlaylistOrder(const QStringList& paths);

    // Shows the library, or the user playlist with this identifier (the library when
    // the store has no such playlist). Clears the search box.
    void switchToLibrary();
    void switchToUserList(const QString& id);

    // Pitch tags: the engine's trusted pitch of each song that changed (0 or less: none
    // any more), then refreshHzLabels.
    void setMeasuredPitches(const QList<QPair<QString, double>>& pitches);
    // Every row's pitch is set from the tags, a row only when its pitch changed by more
    // than 0.001 Hz.
    void refreshHzLabels();

    // The failed-song list: absolute paths in the order they failed, each once, kept in
    // the settings value "hardSongs" (written whole and flushed on every change).
    QStringList hardSongs() const;
    // Lists the song unless it is listed already, and clears its "hardTried212_" mark so
    // that the next automatic re-measurement pass takes it again.
    void addHardSong(const QString& path);
    // Unlists the song; its other per-song values stay.
    void removeHardSong(const QString& path);
    // Shows the banner with the count and a tool tip naming every listed song (with the
    // reason its last re-measurement failed); hides it while the list is empty.
    void refreshHardLabel();
    // Why the song's last full re-measurement failed ("hardReason_"), empty when unknown.
    QString hardReason(const QString& path) const;

public slots:
    void pickFiles();
    void pickFolder();
    void onSearchChanged(const QString& text);
    void onSelectAll();
    void onAddToPlaylist();
    void onPlaySelected();
    void onClearLibrary();

signals:
    // Play this song: a row was double-clicked outside a user playlist, or its song is
    // no longer in the playlist shown.
    void songSelected(const QString& path);
    // "▶ 播放选中" made the selection the new queue; play it from its first song.
    void playSelectedRequested(const QStringList& paths);
    // Files were chosen, dropped or handed to addPathsNotify (as given, not expanded).
    void filesAdded(const QStringList& paths);
    // The play queue or the library changed.
    void playlistChanged();
    // The failed-song banner's menu: re-measure every listed song; ask for the song's
    // reference pitch; play the song unshifted from now on. Emitted after the menu has
    // closed, so the receiver may open dialogs and change the list.
    void hardRetryRequested();
    void hardManualSetRequested(const QString& path);
    void hardIgnoreRequested(const QString& path);
    // A row of a user playlist was double-clicked: play the whole playlist from there.
    void userListPlayRequested(const QStringList& paths, int startIndex);
    void userListsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void loadLibrary();
    void loadPlaylist();
    void saveLibrary();
    void savePlaylist();
    void syncAllSet();
    void updatePlaylistLabel();
    void addPathRecursive(const QString& path, QSet<QString>& visitedFolders);
    void onItemDoubleClicked(QListWidgetItem* item);
    void showListMenu(const QPoint& position);
    void askRemoveFromLibrary(const QString& path);
    void askClearLibrary();
    void clearLibraryRows();
    void writeHardSongs();
    void showHardMenu();
    // Songs of the user playlist shown, or of the library when none is.
    QStringList shownSongs() const;

    QListWidget* listWidget = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* queueLabel = nullptr;
    QLabel* hardLabel = nullptr;
    // Failed songs, in the order they failed, each once (see hardSongs).
    QStringList hardList;
    PitchTags pitchTags;
    // Library paths in the order they were added, each once; librarySet holds the
    // same paths for membership tests.
    QStringList libraryFiles;
    QSet<QString> librarySet;
    // The persistent play queue, each path once.
    QStringList queueFiles;
    // While set, addAudioFile neither refreshes, writes nor signals: addPaths does it
    // once for the whole batch.
    bool batchAdding = false;
    // Created at the first keystroke: rows are rebuilt 180 ms after the last one.
    QTimer* searchTimer = nullptr;
    QTabBar* listTabs = nullptr;
    QLabel* hintLabel = nullptr;
    // The user playlist shown; empty: the library.
    QString activeListId;

    LibraryItemDelegate* delegate = nullptr;
    SongListFile libraryFile{QStringLiteral("library.json")};
    SongListFile queueFile{QStringLiteral("queue.json")};
};

} // namespace aurel
