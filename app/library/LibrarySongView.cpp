#include "app/library/LibrarySongView.h"

#include "app/library/LibraryItemDelegate.h"
#include "app/library/LibrarySongList.h"
#include "app/shell/Theme.h"

#include <QMouseEvent>

namespace aurel {

LibrarySongView::LibrarySongView(LibrarySongList& songList, QWidget* parent) : QListView(parent), songs(songList)
{
    setObjectName(QStringLiteral("songList"));
    // Drops over the list are the panel's (dropEvent): the list itself takes none.
    setAcceptDrops(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the delegate's height: the view lays out 100 000 rows without
    // asking each for its size.
    setUniformItemSizes(true);
    setModel(&songs);
    auto* delegate = new LibraryItemDelegate(this);
    delegate->addCallback = [this](const QString& path) { emit addToQueueClicked(path); };
    setItemDelegate(delegate);
    setStyleSheet(QLatin1String(theme::kLibraryList));
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit songDoubleClicked(index.data(Qt::UserRole).toString());
    });
    // A double-click on a row's "＋" button is two clicks on the button, not a request to
    // play: the viewport is watched so that it never reaches doubleClicked.
    viewport()->installEventFilter(this);
}

QStringList LibrarySongView::selectedPaths() const
{
    QStringList paths;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    paths.reserve(rows.size());
    for (const QModelIndex& row : rows)
        paths.append(row.data(Qt::UserRole).toString());
    return paths;
}

QString LibrarySongView::pathAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    return index.isValid() ? index.data(Qt::UserRole).toString() : QString();
}

bool LibrarySongView::isSelectedAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    return index.isValid() && selectionModel()->isSelected(index);
}

bool LibrarySongView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()
            && LibraryItemDelegate::onAddButton(visualRect(index), mouse->position()))
            return true;
    }
    return QListView::eventFilter(watched, event);
}

} // namespace aurel
