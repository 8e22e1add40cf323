#include "app/library/LibrarySongList.h"

#include "app/library/LibraryItemDelegate.h"
#include "app/library/PinyinInitials.h"
#include "app/shell/Theme.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace aurel {

namespace {

constexpr int kPitchRole = Qt::UserRole + 2;
constexpr int kMarkRole = Qt::UserRole + 3;
constexpr int kManualHzRole = Qt::UserRole + 4;
// A row's pitch changing by no more than this is not written, so unchanged rows are
// not touched.
constexpr double kPitchEpsilon = 0.001;

bool asciiOnly(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x7F; });
}

} // namespace

LibrarySongList::LibrarySongList(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("songList"));
    // Drops over the list are the panel's (dropEvent): the list itself takes none.
    setAcceptDrops(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    auto* delegate = new LibraryItemDelegate(this);
    delegate->addCallback = [this](const QString& path) { emit addToQueueClicked(path); };
    setItemDelegate(delegate);
    setStyleSheet(QLatin1String(theme::kLibraryList));
    // A double-click on a row's "＋" button is two clicks on the button, not a request to
    // play: the viewport is watched so that it never reaches itemDoubleClicked.
    viewport()->installEventFilter(this);
}

void LibrarySongList::showSongs(const QStringList& songs, const QString& search)
{
    const int scroll = verticalScrollBar()->value();
    setUpdatesEnabled(false);
    clear();

    const QString query = search.trimmed().toLower();
    // A query with a non-ASCII character is Chinese (or another script) typed as such:
    // only the name itself can match it.
    const bool keyQuery = !query.isEmpty() && asciiOnly(query);

    QStringList names;
    QStringList paths;
    QList<double> hz;
    for (const QString& path : songs) {
        const QString name = QFileInfo(path).fileName();
        if (!query.isEmpty() && !name.toLower().contains(query)
            && !(keyQuery && pinyinInitials(name).contains(query)))
            continue;
        names.append(name);
        paths.append(path);
        hz.append(pitchTags.tagFor(path));
    }

    const int first = count();
    insertItems(first, names);
    {
        // One rebuild, not one model notice per role of every row.
        const QSignalBlocker quiet(model());
        for (int i = 0; i < paths.size(); ++i) {
            QListWidgetItem* row = item(first + i);
            row->setData(Qt::UserRole, paths[i]);
            row->setData(kPitchRole, hz[i]);
            row->setData(kMarkRole, int(pitchTags.markOf(paths[i])));
            row->setData(kManualHzRole, pitchTags.manualHzOf(paths[i]));
            row->setData(Qt::ToolTipRole, paths[i]);
        }
    }

    verticalScrollBar()->setValue(scroll);
    setUpdatesEnabled(true);
    viewport()->update();
}

QStringList LibrarySongList::selectedPaths() const
{
    QStringList paths;
    const QList<QListWidgetItem*> items = selectedItems();
    for (const QListWidgetItem* row : items)
        paths.append(row->data(Qt::UserRole).toString());
    return paths;
}

void LibrarySongList::removeRowsOf(const QString& path)
{
    for (int row = count() - 1; row >= 0; --row) {
        if (item(row)->data(Qt::UserRole).toString() == path)
            delete takeItem(row);
    }
}

void LibrarySongList::setMeasuredPitches(const QList<QPair<QString, double>>& pitches)
{
    for (const auto& [path, hz] : pitches)
        pitchTags.set(path, hz);
    refreshHzLabels();
}

void LibrarySongList::refreshHzLabels()
{
    const int rows = count();
    for (int row = 0; row < rows; ++row) {
        QListWidgetItem* shown = item(row);
        const QString path = shown->data(Qt::UserRole).toString();
        if (!path.isEmpty())
            showTagOf(shown, path);
    }
    viewport()->update();
}

void LibrarySongList::setSongMarks(const QList<QPair<QString, SongMark>>& marks)
{
    for (const auto& [path, mark] : marks)
        pitchTags.setMark(path, mark);
    refreshHzLabels();
}

void LibrarySongList::setManualHz(const QString& path, double hz)
{
    pitchTags.setMark(path, hz > 0 ? SongMark::ManualHz : SongMark::None, hz);
    refreshHzLabels();
}

void LibrarySongList::showTagOf(QListWidgetItem* row, const QString& path)
{
    const double hz = pitchTags.tagFor(path);
    const QVariant current = row->data(kPitchRole);
    if (!current.isValid() || std::abs(current.toDouble() - hz) > kPitchEpsilon)
        row->setData(kPitchRole, hz);
    const int mark = int(pitchTags.markOf(path));
    if (row->data(kMarkRole).toInt() != mark)
        row->setData(kMarkRole, mark);
    const double manualHz = pitchTags.manualHzOf(path);
    if (std::abs(row->data(kManualHzRole).toDouble() - manualHz) > kPitchEpsilon)
        row->setData(kManualHzRole, manualHz);
}

bool LibrarySongList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()
            && LibraryItemDelegate::onAddButton(visualRect(index), mouse->position()))
            return true;
    }
    return QListWidget::eventFilter(watched, event);
}

} // namespace aurel
