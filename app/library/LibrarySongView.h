#pragma once

#include <QListView>
#include <QString>
#include <QStringList>

namespace aurel {

class LibrarySongList;

// The song rows of the library panel: a list view over the panel's LibrarySongList,
// painted by LibraryItemDelegate (file name, pitch tag, a "＋" button that queues the
// song). Several rows can be selected. What a double-click, the menu or a selection
// does is the panel's; the view only says which songs its rows show.
//
// GUI thread only.
class LibrarySongView : public QListView {
    Q_OBJECT

public:
    LibrarySongView(LibrarySongList& songs, QWidget* parent);

    // The path of every selected row, in the order the selection model gives.
    QStringList selectedPaths() const;
    // The path of the row at a viewport position; empty where there is no row.
    QString pathAt(const QPoint& position) const;
    // Whether the row at a viewport position is selected.
    bool isSelectedAt(const QPoint& position) const;

signals:
    // The "＋" button of the song's row was clicked.
    void addToQueueClicked(const QString& path);
    // A row was double-clicked (not on its "＋" button).
    void songDoubleClicked(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LibrarySongList& songs;
};

} // namespace aurel
