#pragma once

#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>

class QFontMetrics;

namespace aurel {

// Paints the rows of the main window's play-queue list: the song's file name (on the
// playing song's row "▶ name（当前）", bold and in the accent colour) and a "－" button at
// the right end that takes the song out of the persistent queue. Reads the row's path
// from Qt::UserRole and the current-row flag (1: the playing song) from
// Qt::UserRole + 1; the rows store no display text. GUI thread.
class QueueItemDelegate : public QStyledItemDelegate {
public:
    explicit QueueItemDelegate(QObject* parent = nullptr);
    ~QueueItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Every row is 30 px high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A left-button release on the "－" button calls removeCallback with the row's path
    // and is consumed (also without a callback), so it neither selects nor plays the row.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The "－" button of a row drawn in `row` (the row's visual rectangle).
    static QRectF removeButtonRect(const QRect& row);
    // A mouse position lies on the "－" button of `row`, compared in whole pixels.
    static bool onRemoveButton(const QRect& row, const QPointF& position);
    // The text of a row for the song `name`, "▶ name（当前）" on the playing song's row,
    // with the name cut in its middle so that the text fits `width` pixels in `metrics`.
    static QString rowText(const QString& name, bool current, const QFontMetrics& metrics, int width);

    // Called with the row's path when its "－" button is clicked.
    std::function<void(const QString&)> removeCallback;
};

} // namespace aurel
