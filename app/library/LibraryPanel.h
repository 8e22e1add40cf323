#pragma once

#include "app/library/PitchTags.h"
#include "core/cache/CacheEntry.h"
#include "core/files/WriteFailureLatch.h"
#include "core/playlists/DamagedCopy.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPoint;
class QTimer;
class QUrl;

namespace aurel {

class FailedSongList;
class LibraryFiles;
struct LibraryStores;

namespace plist {
class Store;
}

class FailedSongBanner;
class LibraryAdder;
class LibrarySongList;
class LibrarySongView;
class SongExistenceCheck;
class UserListTabs;

// The library panel on the left of the main window. It shows the whole library or one
// user playlist as a list of songs with a search box (plain text, or the pinyin
// initials of Chinese names) and their measured pitch tags, the buttons that add songs
// and fill the play queue, the play-queue label, the failed-song banner, the tabs that
// choose between the library and the user playlists, and a hint line.
//
// It shows the library and the persistent play queue (LibraryFiles: "library.json",
// "queue.json"), the failed-song list (FailedSongList) and the user playlists of the
// LibraryStores it is built over, reads the first two when it is built, changes them
// and announces their changes; it reaches the main window only through its signals. All paths are
// absolute and compared case-sensitively.
//
// The panel composes its parts and wires them: the songs with their search keys and
// pitch tags (LibrarySongList) and the list view of them (LibrarySongView), the
// playlist tabs, which keep the list shown (UserListTabs), the adding of songs with its
// walks (LibraryAdder) and the failed-song banner (FailedSongBanner). Each talks to the panel through its signals; the panel writes the
// list files and announces the changes.
//
// GUI thread only. Its menus and questions run nested event loops, during which the
// search timer may rebuild the rows: what they act on is kept as paths, never as rows.
class LibraryPanel : public QWidget {
    Q_OBJECT

public:
    // `stores`: the lists the panel shows and changes; they outlive the panel.
    explicit LibraryPanel(LibraryStores& stores, QWidget* parent = nullptr);
    ~LibraryPanel() override;

    // Shows the rows of the shown list (the library, or the user playlist the tabs show,
    // whose rows are made anew from the store) that the search box's text matches. The
    // library's rows are kept from one search to the next: a search only chooses which
    // of them show. A row's pitch tag comes from the pitches the rows already follow
    // (refreshHzLabels), not from a new read of the measurement cache.
    void refreshFilter();

    // Copies of the library (in the order songs were added) and of the play queue.
    QStringList allFiles() const;
    QStringList queue() const;
    // The path of every selected row, in the order the selection holds them.
    QStringList selectedPaths() const;

    // Adding songs, through the panel's LibraryAdder.
    // Adds files and folders (folders recursively, each real folder once) as one batch:
    // at most one refresh, one write of library.json and one libraryChanged, and only
    // when something was added. Emits no filesAdded. Files alone are added at once; a
    // batch with a folder is walked on a thread of its own (LibraryScan) and added when
    // the walk ends, so a big folder does not hold the window still. A batch that comes
    // while another is being walked waits for it: batches are added in the order given.
    // A walk that lasts longer than LibraryAdder::kScanNoticeDelayMs shows its progress
    // (statusNotice).
    void addPaths(const QStringList& paths);
    // addPaths, then filesAdded with the songs it added, when it added any.
    void addPathsNotify(const QStringList& paths);
    // The local files and folders among dropped URLs that exist, in drop order, through
    // addPathsNotify; other URLs are skipped, and those whose names were not text (see
    // isUnreadableName) are counted in the batch's notice. For drops on the panel and on
    // the window.
    void addDroppedUrls(const QList<QUrl>& urls);
    // A batch is being walked or waits for one.
    bool scanning() const;
    // The songs of the lists read at start are being looked for on disk: until then the
    // lists show them as stored, missing ones too (see SongExistenceCheck).
    bool checkingSongs() const;

    // Writes library.json and queue.json when their last write failed. For the quit:
    // returns what is still refused.
    QList<WriteFailure> writePendingLists();
    // The list files found damaged when the panel read them (see LibraryFiles::damage).
    QList<ListDamage> listDamage() const;

    // The play queue. Each change writes queue.json, updates the label and emits
    // queueChanged, except setQueueOrder.
    // Appends the song unless it is queued already (the row's "＋" button).
    void addToQueue(const QString& path);
    // Removes every occurrence of the song.
    void removeFromQueue(const QString& path);
    void clearQueue();
    // "🗑 清空队列": asks first, with the number of queued songs, and empties the queue
    // only when the user confirms; "取消" (the default) keeps it. Nothing to ask for an
    // empty queue.
    void askClearQueue();
    // Takes this order (existing audio files only, each once) without emitting
    // queueChanged: the caller has already brought the player in line with it.
    void setQueueOrder(const QStringList& paths);

    // Shows the library, or the user playlist with this identifier (the library when
    // the store has no such playlist). Clears the search box; the shown list's tab is
    // selected.
    void switchToLibrary();
    void switchToUserList(const QString& id);

    // Rebuilds the playlist tabs from the store (UserListTabs::rebuild). Emits
    // userListsChanged once, also when nothing changed.
    void rebuildListTabs();
    // The playlists were changed outside the panel (the play-queue list's menu): the tabs
    // and the rows of a shown playlist follow.
    void followUserListChanges();

    // Pitch tags: the engine's trusted pitch of each song that changed (0 or less: none
    // any more), then refreshHzLabels.
    void setMeasuredPitches(const QList<QPair<QString, double>>& pitches);
    // What the engine's cache now holds for each song that changed: its trusted pitch,
    // or a measurement without a usable reference, which the row shows as failed
    // ("  [检测失败]") rather than as still measuring.
    void setMeasurements(const std::vector<MeasuredPitch>& changes);
    // Every row's pitch is set from the tags, a row only when its pitch changed by more
    // than 0.001 Hz.
    void refreshHzLabels();

    // What a row says about a song without a trusted pitch (see SongMark): its
    // measurement failed, its file cannot be decoded, it plays as recorded. None: it is
    // measured or waits for it. At start the marks come from the failed-song list and
    // the per-song settings; then the failed-song handling sets them.
    void setSongMark(const QString& path, SongMark mark);
    // The user typed the song's reference (0: none any more).
    void setManualHz(const QString& path, double hz);

    // The failed-song list (see FailedSongList): paths in the order they failed.
    QStringList failedSongs() const;
    // Lists the song unless it is listed already (clearing its retry-pass mark).
    void addFailedSong(const QString& path);
    // Unlists the song; its other per-song values stay.
    void removeFailedSong(const QString& path);
    // Shows the banner with the count and a tool tip naming every listed song with its
    // recorded reason; hides it while the list is empty.
    void refreshFailedSongBanner();
    // Unlists every failed song the user no longer has: one that is neither in the
    // library, nor in the play queue, nor in a user playlist. Runs at start and after
    // every change of those lists.
    void keepFailedSongsTheUserHas();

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
    // The playlist tabs were rebuilt.
    void userListsChanged();
    // A text for the status line about an add: the progress of a long walk, its end, and
    // the names that could not be taken.
    void statusNotice(const QString& text);
    // library.json or queue.json (or the data folder) could not be written, for a reason
    // not told yet: the path and the system's reason. The change stays in memory and is
    // written again with the next change or at quit. Queued, so that a refusal during
    // construction reaches the window too.
    void listWriteFailed(const QString& path, const QString& reason);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The adder put songs into the library: the rows, library.json, libraryChanged.
    void onSongsAdded(const QStringList& added);
    // The rows shown become those of the search box's text (the search timer's end).
    void applySearch();
    // The queue changed: queue.json, the label, queueChanged.
    void queueEdited();
    void updateQueueLabel();
    void onSongDoubleClicked(const QString& path);
    void showListMenu(const QPoint& position);
    void askRemoveFromLibrary(const QString& path);
    void askClearLibrary();
    void clearLibraryRows();
    // Songs of the user playlist shown, or of the library when none is.
    QStringList shownSongs() const;
    // The search placeholder and the hint of the list shown.
    void showListTexts();
    // Tells the tabs how many songs the library holds, for the library tab's tool tip.
    void countLibraryForTabs();
    // The look at the disk after the lists were read: the songs it found missing leave
    // the lists in memory (the files keep them until their next write) and the rows.
    void dropMissingSongs(const QStringList& missing);
    // The rows' marks as the last run left them: the failed songs, the ignored ones and
    // those with a reference typed by hand.
    void loadSongMarks();

    LibraryFiles& files;
    FailedSongList& failedSongList;
    plist::Store& playlists;
    // The songs, with their search keys and the pitch tags they show, and their rows.
    LibrarySongList* songs = nullptr;
    LibrarySongView* songList = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* queueLabel = nullptr;
    FailedSongBanner* failedSongBanner = nullptr;
    // Created at the first keystroke: rows are rebuilt 180 ms after the last one.
    QTimer* searchTimer = nullptr;
    // The tabs that choose the list shown, and keep which one it is.
    UserListTabs* listTabs = nullptr;
    QLabel* hintLabel = nullptr;

    // Looks for the songs of the lists read at start on disk, off the GUI thread.
    SongExistenceCheck* existenceCheck = nullptr;
    // Takes songs into `files` (a child; destroyed first by the destructor, so that a
    // walk it runs has ended before anything it reports to goes).
    LibraryAdder* adder = nullptr;
};

} // namespace aurel
