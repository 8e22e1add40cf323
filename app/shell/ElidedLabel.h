#pragma once

#include <QLabel>

namespace aurel {

// A one-line label for text that comes from outside (a file name, a path, a status
// message) and may be of any length. The layout gives it its width, never the text:
// it asks for no more width than a few characters, and a text too long for the width
// it got is drawn elided (in the middle for names and paths, so that the extension and
// a counter after it stay readable; at the end for messages), with the whole text as
// its tool tip. text() is always the whole text. Plain text only, never markup.
//
// GUI thread only, like every widget.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as drawn at the current width: text() itself when it fits, with line
    // breaks shown as spaces.
    QString shownText() const;
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString oneLine() const;

    Qt::TextElideMode elideMode;
};

} // namespace aurel
