#pragma once

#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>

namespace aurel {

// Paints the rows of the library list: the song's file name, its pitch tag
// ("[432.0Hz]"; for a song without one what is known of it, see pitchTagText) and a "＋"
// button at the right end that puts the song in the play queue. Reads the row's file
// name from Qt::DisplayRole, its path from Qt::UserRole, its pitch (Hz, -1 unknown) from
// Qt::UserRole + 2, its SongMark from Qt::UserRole + 3 and the user's reference from
// Qt::UserRole + 4 (see LibrarySongList). GUI thread.
class LibraryItemDelegate : public QStyledItemDelegate {
public:
    explicit LibraryItemDelegate(QObject* parent = nullptr);
    ~LibraryItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Every row is 32 px high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A left-button release on the "＋" button calls addCallback with the row's path and
    // is consumed, so the click neither selects nor opens the row.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The "＋" button of a row drawn in `row` (the row's visual rectangle).
    static QRectF addButtonRect(const QRect& row);
    // A mouse position lies on the "＋" button of `row`, compared in whole pixels.
    static bool onAddButton(const QRect& row, const QPointF& position);

    // Called with the row's path when its "＋" button is clicked.
    std::function<void(const QString&)> addCallback;
};

} // namespace aurel
