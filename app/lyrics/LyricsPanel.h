#pragma once

#include "core/lyrics/LyricsText.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace aurel {

// A song's lyrics as a scrolling list: the line being sung is highlighted (bold, in the
// accent colour) and kept in the middle of the view while the song plays, and a click
// on a timed line asks to jump there. Without lines it shows a hint text instead of
// the list. Below it a quiet button asks for the lyrics feedback menu. The panel owns
// its style.
//
// GUI thread only. setPosition comes with every published play state (about five a
// second): it costs a binary search, and the list is touched only when the highlighted
// line changes.
class LyricsPanel : public QWidget {
    Q_OBJECT

public:
    explicit LyricsPanel(QWidget* parent = nullptr);
    ~LyricsPanel() override;

    // Shows a new set of lines (sorted by time, as the LRC parser gives them) and
    // clears the highlight. No lines: the hint, or the default empty text for an empty
    // hint.
    void setLines(const std::vector<lyrics::Line>& lines, const QString& emptyHint);
    // Highlights the last line that starts at or before the play position. Untimed
    // lyrics are never highlighted; a position before the first line, or one that is
    // not a number of seconds a song can have (NaN, negative, beyond 2^31 ms), changes
    // nothing.
    void setPosition(double seconds);
    // The lyric font size, clamped to 10 to 40 (used as a point size).
    void setFontPx(int px);

signals:
    // A timed line was clicked: its start in milliseconds.
    void lineActivated(int timeMs);
    // The feedback button was clicked (wrong lyrics, wrong timing, or an upload).
    void feedbackRequested();

private:
    // Moves the highlight to `row` (-1: none), centring it in view when `scroll` is set.
    void applyCurrent(int row, bool scroll);
    void onItemClicked(QListWidgetItem* item);

    QListWidget* list = nullptr;
    QLabel* emptyLabel = nullptr;
    QPushButton* feedbackButton = nullptr;
    // A copy of the lines shown; index = list row.
    std::vector<lyrics::Line> lines;
    // At least one line starts after 0 ms.
    bool timed = false;
    // The highlighted row, -1 for none.
    int current = -1;
    int fontPx = 14;
};

} // namespace aurel
