#pragma once

#include "app/library/PinyinInitials.h"
#include "app/library/PitchTags.h"
#include "core/cache/CacheEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace aurel {

// The songs of the library panel as a model: every song of the library, in the order
// added, and the songs of the user playlist shown, each a row with what a search and a
// paint need, made once when the song enters the list: its path, where its file name
// starts, its lower-cased name and pinyin initials (the search key), and the pitch tag
// it shows (the engine's trusted pitch, or what is known of a song without one).
//
// The model's rows are the songs of the list shown (the library, or the user playlist
// given by showUserList) that the search matches, in the list's order. A search changes
// which rows are shown, never the songs held; a pitch or mark change rewrites the rows
// of its songs and says so with dataChanged for those rows alone.
//
// Roles of a row: Qt::DisplayRole the file name; Qt::UserRole (PathRole) the absolute
// path, also its tool tip; PitchRole the pitch shown (Hz, -1: none); MarkRole what is
// known of a song without a pitch (SongMark, as an int); ManualHzRole the user's
// reference for SongMark::ManualHz.
//
// GUI thread only.
class LibrarySongList : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int PitchRole = Qt::UserRole + 2;
    static constexpr int MarkRole = Qt::UserRole + 3;
    static constexpr int ManualHzRole = Qt::UserRole + 4;

    explicit LibrarySongList(QObject* parent = nullptr);
    ~LibrarySongList() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // ---- The library's songs (shown or not) -----------------------------------------
    // The library becomes `songs`, in their order.
    void setLibrary(const QStringList& songs);
    // Songs appended to the library, in their order; shown at once where they match.
    void appendToLibrary(const QStringList& songs);
    // Every row of the song leaves the library. The other rows, their selection and
    // the scroll position stay.
    void removeFromLibrary(const QString& path);
    // Every row of these songs leaves the library, in one pass (a look at the disk found
    // them missing). The rows are made anew for the view.
    void removeFromLibrary(const QStringList& paths);
    qsizetype librarySize() const { return qsizetype(library_.songs.size()); }

    // ---- The list shown ------------------------------------------------------------
    void showLibrary();
    // Shows a user playlist's songs, made into rows anew.
    void showUserList(const QStringList& songs);
    bool showsLibrary() const { return shown_ == &library_; }

    // The songs whose file name contains the text (trimmed, in any case), or, for a text
    // all in ASCII, whose pinyin initials do; every song for an empty text.
    void setSearch(const QString& text);

    // The path of a row shown (empty outside the rows).
    QString pathAt(int row) const;

    // ---- Pitch tags ----------------------------------------------------------------
    // What the engine's cache now holds for each song that changed (of one path the
    // later change counts): a trusted pitch shows as such, a measurement without one as
    // failed, an erased entry as measuring again.
    void setMeasurements(const std::vector<MeasuredPitch>& changes);
    // The engine's trusted pitch of each song that changed (0 or less: none any more),
    // none of them measured without a usable reference.
    void setMeasuredPitches(const QList<QPair<QString, double>>& pitches);
    // What is known of each song beside a pitch (SongMark::None forgets it).
    void setSongMarks(const QList<QPair<QString, SongMark>>& marks);
    // The user typed the song's reference (0: none any more).
    void setManualHz(const QString& path, double hz);
    // Every row's tag is set from the tags again; rows whose tag did not change are not
    // touched.
    void refreshHzLabels();

private:
    struct Song {
        QString path;
        QString searchName; // the file name, lower-cased
        QString initials;   // pinyin initials of the file name (PinyinInitials)
        int nameStart = 0;  // the file name is path.mid(nameStart)
        double hz = -1;     // the pitch shown, -1: none
        SongMark mark = SongMark::None;
        double manualHz = 0;
    };
    struct Songs {
        std::vector<Song> songs;
    };

    Song makeSong(const QString& path);
    // Sets the song's tag from the tags; true when it changed.
    bool takeTag(Song& song) const;
    bool matches(const Song& song) const;
    // Which songs of the list shown the search matches (all: filtered_ false).
    void filterShown();
    // The row that shows song `index` of the list shown; -1 when the search hides it.
    int rowOfSong(int index) const;
    // Re-tags the songs for which `affected` is true in both lists, and tells the view of
    // the rows shown that changed.
    template <typename Affected>
    void retag(Affected&& affected);
    void announceChanged(std::vector<int>& rows);

    Songs library_;
    Songs userList_;
    Songs* shown_ = &library_;
    // The search, trimmed and lower-cased; whether it may match through the initials.
    QString query_;
    bool keyQuery_ = false;
    // While a search narrows the list: the indices of the matching songs, ascending.
    bool filtered_ = false;
    std::vector<int> matching_;

    PinyinInitials initials_;
    PitchTags tags_;
};

} // namespace aurel
