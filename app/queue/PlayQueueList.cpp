#include "app/queue/PlayQueueList.h"

#include "app/library/UserListMenu.h"
#include "app/queue/QueueItemDelegate.h"
#include "app/shell/Theme.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace aurel {

namespace {

constexpr int kPathRole = Qt::UserRole;
// The current-row flag of a row (1 on the playing song's row).
constexpr int kCurrentRole = Qt::UserRole + 1;
constexpr int kRowHeight = 30;
const char* const kEmptyHint = "队列还是空的：双击曲库里的歌，或选中几首点「▶ 播放选中」";
const QColor kEmptyHintColour = theme::paintColour(theme::kHint);
constexpr int kEmptyHintMargin = 12; // px on either side

bool mouseButtonHeld()
{
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

} // namespace

PlayQueueList::PlayQueueList(plist::Store& playlists, QWidget* parent) : QListWidget(parent), playlists(playlists)
{
    setObjectName(QStringLiteral("queueList"));
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setStyleSheet(QLatin1String(theme::kQueueList));
    setContextMenuPolicy(Qt::CustomContextMenu);

    auto* delegate = new QueueItemDelegate(this);
    // Posted: the receiver rebuilds every row while the list is still handling the
    // click on one of them.
    delegate->removeCallback = [this](const QString& path) {
        QTimer::singleShot(0, this, [this, path] { emit removeRequested(path); });
    };
    setItemDelegate(delegate);

    // A drag moves rows one model change at a time; the new order is read once the drop
    // has settled.
    connect(model(), &QAbstractItemModel::rowsMoved, this,
            [this] { QTimer::singleShot(0, this, [this] { emit rowsReordered(rowPaths()); }); });
    connect(this, &QListWidget::customContextMenuRequested, this, &PlayQueueList::showMenu);
    qApp->installEventFilter(this);
}

PlayQueueList::~PlayQueueList() = default;

void PlayQueueList::setPlayingEntrySource(std::function<int()> source)
{
    playingEntry = std::move(source);
}

void PlayQueueList::showSongs(const QStringList& paths)
{
    songs = paths;
    rebuild();
}

void PlayQueueList::rebuild()
{
    if (mouseButtonHeld()) {
        // Never rebuild under the user's hand: the event filter runs the rebuild when
        // the button is released.
        rebuildPending = true;
        return;
    }
    rebuildPending = false;
    const QScrollBar* bar = verticalScrollBar();
    const int scroll = bar ? bar->value() : 0;
    setUpdatesEnabled(false);
    clear();
    lastScrolledRow = -1;

    const int current = playingEntry ? playingEntry() : -1;
    for (int row = 0; row < songs.size(); ++row) {
        auto* item = new QListWidgetItem(this);
        item->setData(kPathRole, songs.at(row));
        item->setData(kCurrentRole, row == current ? 1 : 0);
        item->setData(Qt::ToolTipRole, songs.at(row));
        item->setData(Qt::SizeHintRole, QSize(0, kRowHeight));
    }
    setUpdatesEnabled(true);
    if (QScrollBar* after = verticalScrollBar())
        after->setValue(scroll);
}

QString PlayQueueList::emptyHint()
{
    return utf8(kEmptyHint);
}

void PlayQueueList::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    if (count() > 0)
        return;
    // An empty tab says what will be here and how it gets filled.
    QPainter painter(viewport());
    painter.setPen(kEmptyHintColour);
    const QRect area = viewport()->rect().adjusted(kEmptyHintMargin, 0, -kEmptyHintMargin, 0);
    painter.drawText(area, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(emptyHint(), Qt::ElideRight, area.width()));
}

bool PlayQueueList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && rebuildPending && !mouseButtonHeld()) {
        rebuildPending = false;
        QTimer::singleShot(0, this, &PlayQueueList::rebuild);
    }
    return QListWidget::eventFilter(watched, event);
}

void PlayQueueList::markPlaying(const QString& path, int index, int listSize)
{
    if (listSize <= 0 || path.isEmpty())
        return;
    const int rows = count();
    int target = -1;
    if (listSize == 1) {
        // A single song outside the controller's list: its queue row is found by path.
        for (int row = 0; row < rows && target < 0; ++row) {
            const QFileInfo stored(item(row)->data(kPathRole).toString());
            if (stored.fileName() == path || stored.absoluteFilePath() == path)
                target = row;
        }
    } else if (index >= 0 && index < rows) {
        target = index;
    }

    // Flags are written only where they change, so a snapshot of the same song costs
    // no repaint.
    bool changed = false;
    for (int row = 0; row < rows; ++row) {
        QListWidgetItem* rowItem = item(row);
        const int wanted = row == target ? 1 : 0;
        if (rowItem->data(kCurrentRole).toInt() != wanted) {
            rowItem->setData(kCurrentRole, wanted);
            changed = true;
        }
    }
    // Never scroll under the user's hand (a row being dragged): a later snapshot does.
    if (target >= 0 && target != lastScrolledRow && !mouseButtonHeld()) {
        scrollToItem(item(target), QAbstractItemView::EnsureVisible);
        lastScrolledRow = target;
    }
    if (changed)
        viewport()->update();
}

void PlayQueueList::markPicked(int row)
{
    for (int i = 0; i < count(); ++i)
        item(i)->setData(kCurrentRole, i == row ? 1 : 0);
    if (QListWidgetItem* picked = item(row)) {
        setCurrentRow(row);
        scrollToItem(picked, QAbstractItemView::EnsureVisible);
    }
    viewport()->update();
}

void PlayQueueList::selectHead()
{
    if (count() == 0)
        return;
    setCurrentRow(0);
    viewport()->update();
}

QStringList PlayQueueList::rowPaths() const
{
    QStringList paths;
    for (int row = 0; row < count(); ++row) {
        const QString path = item(row)->data(kPathRole).toString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void PlayQueueList::showMenu(const QPoint& position)
{
    const QListWidgetItem* clicked = itemAt(position);
    if (!clicked)
        return;
    const QString clickedPath = clicked->data(kPathRole).toString();
    QStringList chosen;
    for (const QListWidgetItem* selected : selectedItems()) {
        const QString path = selected->data(kPathRole).toString();
        if (!path.isEmpty() && !chosen.contains(path))
            chosen.append(path);
    }
    if (chosen.isEmpty() || !chosen.contains(clickedPath))
        chosen = QStringList{clickedPath};

    // The songs are kept as paths: a state snapshot may rebuild the rows while the menu
    // runs its own event loop. The menu belongs to the window, as its dialogs do, so
    // that it takes none of the style sheets of the widgets around the list.
    QMenu menu(window());
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    addUserListSubmenu(
        &menu, playlists, chosen, [this, chosen](const QString& listId) { addToUserList(listId, chosen); },
        [this, chosen] { addToNewUserList(chosen); });
    menu.exec(viewport()->mapToGlobal(position));
}

void PlayQueueList::addToUserList(const QString& listId, const QStringList& chosen)
{
    const int added = playlists.addSongs(listId, chosen);
    if (added > 0) {
        emit userListsEdited();
        emit statusMessage(utf8("✅ 已加入歌单 %1 首").arg(added));
    } else {
        emit statusMessage(utf8("这些歌已经在歌单里了"));
    }
}

void PlayQueueList::addToNewUserList(const QStringList& chosen)
{
    QString typed;
    if (createUserListFor(window(), playlists, chosen, &typed).isEmpty())
        return;
    emit userListsEdited();
    // One arg call: the typed name is user text ("100%2" stays "100%2").
    emit statusMessage(utf8("✅ 已新建歌单「%1」并加入 %2 首").arg(typed, QString::number(chosen.size())));
}

} // namespace aurel
