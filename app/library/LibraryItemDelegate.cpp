/*
 * Draws each library row by hand and turns a click on its button into a callback. paint lays out
 * background, button, name and tag from the row's rectangle and the model's data roles.
 * editorEvent tests mouse releases against the same addButtonRect that paint draws, so the visible
 * and the clickable button coincide. No state is kept per row: what a row shows is read from the
 * model at each call.
 */
#include "app/library/LibraryItemDelegate.h"

#include "app/library/PitchTags.h"
#include "app/shell/Theme.h"

#include <QColor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace aurel {

namespace {

constexpr int kRowHeight = 32;            // px; the style sheet's item height does not apply to painted rows
constexpr int kButtonRightInset = 30;     // px from the row's right edge to the button's left
constexpr int kButtonWidth = 24;          // px
constexpr int kButtonMinHeight = 18;      // px
constexpr int kGlyphPixelSize = 13;
constexpr int kTextLeftInset = 8;         // px
// In a row 300 px wide at x = 0, right() is 299: the text area runs from 8 to 8 + 299 - 41 = 266,
// and the button starts at 299 - 30 = 269.
constexpr int kTextRightReserve = 41;     // px kept free for the button
constexpr int kMinNameWidth = 60;         // px

// The row colours of the library list's sheet (theme::kLibraryList), for the rows this
// delegate paints itself.
const QColor kSelectedFill = theme::paintColour(theme::kAccent);
const QColor kHoverFill = theme::paintColour(theme::kPaneHover);
const QColor kPlainFill = theme::paintColour(theme::kPane);
const QColor kButtonHoverFill = theme::paintColour(theme::kAccentHover);
const QColor kButtonFill = theme::paintColour(theme::kFaceRaised);
const QColor kGlyphHover = theme::paintColour(theme::kWhite);
const QColor kGlyph(0x7c, 0xff, 0xa0);
const QColor kTextSelected = theme::paintColour(theme::kWhite);
const QColor kText = theme::paintColour(theme::kText);
const QColor kTagUnmeasured = theme::paintColour(theme::kHint);
const QColor kTagMeasured = theme::paintColour(theme::kQueueMark);

} // namespace

LibraryItemDelegate::LibraryItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

LibraryItemDelegate::~LibraryItemDelegate() = default;

QRectF LibraryItemDelegate::addButtonRect(const QRect& row)
{
    // QRect::bottom() is top + height - 1, so a 32 px row at y = 0 gives a button height of 31 - 0
    // - 9 = 22 px, from 5 to 27. Below 28 px of row height the minimum of 18 px takes over.
    return QRectF(row.right() - kButtonRightInset, row.top() + 5, kButtonWidth,
                  std::max(kButtonMinHeight, row.bottom() - row.top() - 9));
}

bool LibraryItemDelegate::onAddButton(const QRect& row, const QPointF& position)
{
    // The position is rounded first: an x of 268.6 becomes 269 and counts as on a button that
    // starts at 269.
    return addButtonRect(row).contains(QPointF(position.toPoint()));
}

QSize LibraryItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width of 0 asks for no room for the text; paint shortens the name to whatever width the
    // row gets.
    return QSize(0, kRowHeight);
}

void LibraryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    painter->save();
    painter->fillRect(r, selected ? kSelectedFill : hovered ? kHoverFill : kPlainFill);

    const double hz = index.data(Qt::UserRole + 2).toDouble();
    const auto mark = SongMark(index.data(Qt::UserRole + 3).toInt());
    const QString tag = pitchTagText(hz, mark, index.data(Qt::UserRole + 4).toDouble());

    const QRectF button = addButtonRect(r);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(hovered ? kButtonHoverFill : kButtonFill);
    painter->drawRoundedRect(button, 6, 6);
    QFont font = option.font;
    font.setPixelSize(kGlyphPixelSize);
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(hovered ? kGlyphHover : kGlyph);
    painter->drawText(button, Qt::AlignCenter, QStringLiteral("＋"));

    font.setWeight(QFont::Normal);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const QRect textArea(r.left() + kTextLeftInset, r.top(), r.right() - r.left() - kTextRightReserve,
                         r.bottom() - r.top() + 1);
    // The tag is measured first and keeps its full text; the name gets what is left. With a text
    // area of 258 px and a tag of 60 px, the name is cut in the middle to fit 258 - 60 - 4 = 194
    // px, which keeps its beginning and its file extension.
    const int tagWidth = metrics.horizontalAdvance(tag);
    const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                            std::max(kMinNameWidth, textArea.width() - tagWidth - 4));
    painter->setPen(selected ? kTextSelected : kText);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, name);

    // The tag starts where the shortened name ends, so it follows the name directly instead of
    // standing in a column of its own.
    const QRect tagArea(textArea.left() + metrics.horizontalAdvance(name), textArea.top(), tagWidth + 6,
                        textArea.height());
    // Selection comes first, since the tag's own colours are meant for the unselected fills.
    painter->setPen(selected ? kTextSelected : pitchTagIsMeasured(hz, mark) ? kTagMeasured : kTagUnmeasured);
    painter->drawText(tagArea, Qt::AlignLeft | Qt::AlignVCenter, tag);
    painter->restore();
}

bool LibraryItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && onAddButton(option.rect, mouse->position())) {
            // The release is consumed even when no callback is set.
            if (addCallback)
                addCallback(index.data(Qt::UserRole).toString());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace aurel
