#pragma once

#include "app/library/PitchTags.h"

#include <QList>
#include <QListWidget>
#include <QPair>
#include <QString>
#include <QStringList>

namespace aurel {

// The song rows of the library panel: one row per song of the list shown that the
// search matches, in the list's order, each with its file name, its pitch tag and a "＋"
// button that queues it (LibraryItemDelegate). A row keeps its song's absolute path in
// Qt::UserRole (also its tool tip), the pitch it shows in Qt::UserRole + 2, and what is
// known of a song without a pitch (SongMark, as an int) in Qt::UserRole + 3 with the
// user's reference for SongMark::ManualHz in Qt::UserRole + 4.
//
// The rows follow the pitches the engine trusts (setMeasuredPitches), never a read of
// the measurement cache. What a double-click, the menu or a selection does is the
// panel's; the rows only say which songs they hold. GUI thread only.
class LibrarySongList : public QListWidget {
    Q_OBJECT

public:
    explicit LibrarySongList(QWidget* parent);

    // Rebuilds every row from `songs` and the search text: the songs whose file name
    // contains the text (trimmed, in any case), or, for a text all in ASCII, whose
    // pinyin initials do; every song for an empty text. Keeps the scroll position.
    void showSongs(const QStringList& songs, const QString& search);
    // The path of every selected row, in the order QListWidget::selectedItems gives.
    QStringList selectedPaths() const;
    // Removes every row of the song.
    void removeRowsOf(const QString& path);

    // The engine's trusted pitch of each song that changed (0 or less: none any more),
    // then refreshHzLabels.
    void setMeasuredPitches(const QList<QPair<QString, double>>& pitches);
    // Every row's pitch is set from the tags, a row only when its pitch changed by more
    // than 0.001 Hz.
    void refreshHzLabels();
    // What is known of each song beside a pitch (SongMark::None forgets it); the song's
    // rows follow, each only when its mark changed.
    void setSongMarks(const QList<QPair<QString, SongMark>>& marks);
    void setManualHz(const QString& path, double hz);

signals:
    // The "＋" button of the song's row was clicked.
    void addToQueueClicked(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the row's pitch and mark roles from the tags, each only when it changed.
    void showTagOf(QListWidgetItem* row, const QString& path);

    // The pitch the engine trusts for each song, as the rows show it.
    PitchTags pitchTags;
};

} // namespace aurel
