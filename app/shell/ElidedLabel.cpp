#include "app/shell/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace aurel {

namespace {

// The width the label asks for, in average characters: enough to show that something
// is there, never enough to push the window wider.
constexpr int kHintCharacters = 8;

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), elideMode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Takes the width the layout offers, and any less.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    const QSize least = minimumSizeHint();
    return QSize(least.width() + QFontMetrics(font()).averageCharWidth() * kHintCharacters, least.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int frame = 2 * margin();
    return QSize(margins.left() + margins.right() + frame,
                 QFontMetrics(font()).height() + margins.top() + margins.bottom() + frame);
}

QString ElidedLabel::oneLine() const
{
    // A line break in a name would make a second line the label has no room for.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width() - 2 * margin();
    return QFontMetrics(font()).elidedText(oneLine(), elideMode, width);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    // As QLabel paints plain text (the style sheet's background is drawn before this),
    // with the elided line in place of the text.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // A cut text shows itself whole as the tool tip, unless the owner set a tip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

bool ElidedLabel::isElided() const
{
    return shownText() != oneLine();
}

} // namespace aurel
