#include "app/queue/QueueItemDelegate.h"

#include "app/shell/Theme.h"

#include <QColor>
#include <QFontMetrics>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace aurel {

namespace {

constexpr int kRowHeight = 30;        // px; painted rows ignore the style sheet's item padding
constexpr int kButtonRightInset = 26; // px from the row's right edge to the button's left
constexpr int kButtonWidth = 22;      // px
constexpr int kButtonTopInset = 4;    // px
constexpr int kButtonHeightLoss = 7;  // px less than the row's inclusive height span
constexpr int kGlyphPixelSize = 13;
constexpr int kTextLeftInset = 8;     // px
constexpr int kTextRightReserve = 32; // px kept free for the button

// The row colours of the queue list's sheet (theme::kQueueList), for the rows this
// delegate paints itself.
const QColor kSelectedFill = theme::paintColour(theme::kAccent);
const QColor kHoverFill = theme::paintColour(theme::kFace);
const QColor kPlainFill = theme::paintColour(theme::kWindow);
const QColor kButtonFill = theme::paintColour(theme::kFaceRaised);
const QColor kGlyph = theme::paintColour(theme::kRemoveMark);
const QColor kTextSelected = theme::paintColour(theme::kWhite);
const QColor kTextCurrent = theme::paintColour(theme::kAccent);
const QColor kText = theme::paintColour(theme::kText);

constexpr int kPathRole = Qt::UserRole;
constexpr int kCurrentRole = Qt::UserRole + 1;

} // namespace

QueueItemDelegate::QueueItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QueueItemDelegate::~QueueItemDelegate() = default;

QRectF QueueItemDelegate::removeButtonRect(const QRect& row)
{
    // QRect's right() and bottom() are inclusive edges.
    return QRectF(row.right() - kButtonRightInset, row.top() + kButtonTopInset, kButtonWidth,
                  row.bottom() - row.top() - kButtonHeightLoss);
}

QString QueueItemDelegate::rowText(const QString& name, bool current, const QFontMetrics& metrics, int width)
{
    // A long name is cut in its middle, so that its extension and the "current" mark
    // stay readable and nothing runs under the "－" button.
    if (!current)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    const QString before = QStringLiteral("▶ ");
    const QString after = QStringLiteral("（当前）");
    const int room = width - metrics.horizontalAdvance(before + after);
    return before + metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)) + after;
}

bool QueueItemDelegate::onRemoveButton(const QRect& row, const QPointF& position)
{
    return removeButtonRect(row).contains(QPointF(position.toPoint()));
}

QSize QueueItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(0, kRowHeight);
}

void QueueItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool current = index.data(kCurrentRole).toInt() == 1;

    painter->fillRect(r, selected ? kSelectedFill : hovered ? kHoverFill : kPlainFill);

    const QString name = QFileInfo(index.data(kPathRole).toString()).fileName();

    const QRectF button = removeButtonRect(r);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kButtonFill);
    painter->drawRoundedRect(button, 6, 6);

    QFont font = option.font;
    font.setPixelSize(kGlyphPixelSize);
    font.setWeight(current ? QFont::Bold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(kGlyph);
    painter->drawText(button, Qt::AlignCenter, QStringLiteral("－"));

    painter->setPen(selected ? kTextSelected : current ? kTextCurrent : kText);
    const QRect textArea(QPoint(r.left() + kTextLeftInset, r.top()), QPoint(r.right() - kTextRightReserve, r.bottom()));
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, rowText(name, current, painter->fontMetrics(),
                                                                          textArea.width()));
    painter->restore();
}

bool QueueItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && onRemoveButton(option.rect, mouse->position())) {
            if (removeCallback)
                removeCallback(index.data(kPathRole).toString());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace aurel
