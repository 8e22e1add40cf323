#pragma once

// The library panel's song rows as a test reads and works them: the list view named
// "songList" over the panel's songs, row by row, as the user sees them.

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace aurel::test {

class SongRows {
public:
    explicit SongRows(const QWidget* root) : view(root->findChild<QListView*>(QStringLiteral("songList"))) {}

    bool found() const { return view != nullptr; }
    int count() const { return view->model()->rowCount(); }
    QVariant data(int row, int role) const { return view->model()->index(row, 0).data(role); }
    QString name(int row) const { return data(row, Qt::DisplayRole).toString(); }
    QString path(int row) const { return data(row, Qt::UserRole).toString(); }
    QStringList names() const
    {
        QStringList all;
        for (int row = 0; row < count(); ++row)
            all << name(row);
        return all;
    }
    QStringList paths() const
    {
        QStringList all;
        for (int row = 0; row < count(); ++row)
            all << path(row);
        return all;
    }
    // The first row of the song; -1 when none shows it.
    int rowOf(const QString& song) const { return int(paths().indexOf(song)); }
    // The pitch a song's row shows (-1: none); `missing` when no row shows the song.
    double pitchOf(const QString& song, double missing = -2) const
    {
        const int row = rowOf(song);
        return row < 0 ? missing : data(row, Qt::UserRole + 2).toDouble();
    }
    QRect rect(int row) const { return view->visualRect(view->model()->index(row, 0)); }
    QPoint centre(int row) const { return rect(row).center(); }
    QWidget* viewport() const { return view->viewport(); }
    // Exactly these songs' rows are selected.
    void select(const QStringList& songs) const
    {
        view->clearSelection();
        for (const QString& song : songs)
            view->selectionModel()->select(view->model()->index(rowOf(song), 0), QItemSelectionModel::Select);
    }

    QListView* view;
};

} // namespace aurel::test
