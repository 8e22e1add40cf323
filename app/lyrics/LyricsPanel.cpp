/*
 * Turns lyric lines into rows of a QListWidget and keeps at most one row highlighted. setLines
 * rebuilds the rows and decides through timed whether positions and clicks mean anything;
 * setPosition then maps a play time to a row, and applyCurrent restyles the list. The vector, the
 * list rows and current share one index, so they have to be replaced together. The highlight's
 * weight lives in the item fonts and its colour in the foreground brushes, so a font change has to
 * look at current to keep the bold row.
 */
#include "app/lyrics/LyricsPanel.h"

#include "app/shell/Theme.h"
#include "core/text/Utf8Text.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace aurel {

namespace {

constexpr auto kListStyle = theme::join<
    "QListWidget{background:", theme::kWindow, "; border:1px solid ", theme::kFace, "; border-radius:8px; color:",
    theme::kSoftText, ";"
    "padding:10px 6px;}QListWidget::item{padding:5px 10px; border-radius:6px;}"
    "QListWidget::item:hover{background:", theme::kField, ";}">;
constexpr auto kEmptyLabelStyle = theme::join<"color:", theme::kHint, "; font-size:13px; padding:24px;">;
constexpr auto kFeedbackButtonStyle = theme::join<
    "QPushButton{border:none; background:transparent; color:", theme::kHint, ";font-size:12px; text-align:center; "
    "padding:4px 2px;}QPushButton:hover{color:", theme::kHeading, ";}">;

const char* const kInitialEmptyText = "这首歌暂时没有歌词";
const char* const kDefaultEmptyText = "这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）";
const char* const kFeedbackWithLines = "歌词不对？点这里反馈 / 上传正确歌词";
const char* const kFeedbackWithoutLines = "上传这首的正确歌词 / 反馈歌词问题";

constexpr int kMinFontPx = 10;
constexpr int kMaxFontPx = 40;
constexpr int kDefaultFontPx = 14;
constexpr int kItemSpacing = 2;

// Works on a copy of the item's font, so the size chosen in setLines or setFontPx survives a
// change of weight.
void setWeight(QListWidgetItem* item, QFont::Weight weight)
{
    QFont font = item->font(); // a default font when the item has none of its own
    font.setWeight(weight);
    item->setFont(font);
}

} // namespace

LyricsPanel::LyricsPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("lyricsList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setWordWrap(true);
    list->setUniformItemSizes(false);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(QLatin1String(kListStyle));
    column->addWidget(list, 1);

    emptyLabel = new QLabel(utf8(kInitialEmptyText), this);
    emptyLabel->setObjectName(QStringLiteral("lyricsEmpty"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setStyleSheet(QLatin1String(kEmptyLabelStyle));
    column->addWidget(emptyLabel, 1);

    feedbackButton = new QPushButton(this);
    feedbackButton->setObjectName(QStringLiteral("lyricsFeedbackButton"));
    feedbackButton->setCursor(Qt::PointingHandCursor);
    feedbackButton->setFlat(true);
    feedbackButton->setStyleSheet(QLatin1String(kFeedbackButtonStyle));
    column->addWidget(feedbackButton, 0);
    connect(feedbackButton, &QPushButton::clicked, this, &LyricsPanel::feedbackRequested);

    connect(list, &QListWidget::itemClicked, this, &LyricsPanel::onItemClicked);

    setFontPx(kDefaultFontPx);
    // Starts in the empty state: list hidden, hint visible and the button text for a song without
    // lines.
    setLines({}, QString());
}

LyricsPanel::~LyricsPanel() = default;

void LyricsPanel::setLines(const std::vector<lyrics::Line>& newLines, const QString& emptyHint)
{
    lines = newLines;
    // An old row number would point into the new lines and make setPosition skip a highlight that
    // is due, so it is dropped with the old rows.
    current = -1;
    list->clear();
    timed = false;

    if (lines.empty()) {
        list->hide();
        emptyLabel->setText(emptyHint.isEmpty() ? utf8(kDefaultEmptyText) : emptyHint);
        emptyLabel->show();
        feedbackButton->setText(utf8(kFeedbackWithoutLines));
        // timed stays false here, so positions are ignored until new lines arrive.
        return;
    }
    // Start times of 0, 0, 0 count as untimed text; 0, 1200 count as timed, because one start
    // after 0 is enough.
    timed = std::any_of(lines.begin(), lines.end(), [](const lyrics::Line& line) { return line.timeMs > 0; });
    emptyLabel->hide();
    list->show();
    feedbackButton->setText(utf8(kFeedbackWithLines));

    // The items carry fonts of their own, so the size is set on them here and setFontPx has to
    // visit them again.
    QFont itemFont = font();
    itemFont.setPointSize(fontPx);
    for (const lyrics::Line& line : lines) {
        auto* item = new QListWidgetItem(QString::fromStdString(line.text), list);
        item->setFont(itemFont);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // No row is highlighted until the next position arrives.
}

void LyricsPanel::setPosition(double seconds)
{
    if (!timed || lines.empty())
        return;
    // A position the engine cannot have (NaN, negative, past what a millisecond count
    // holds) would highlight a line that is not being sung.
    if (!std::isfinite(seconds) || seconds < 0 || seconds * 1000.0 >= double(INT_MAX))
        return;
    // The range check above keeps this conversion within int32_t. The fraction of a millisecond is
    // cut off.
    const auto ms = int32_t(seconds * 1000.0);
    // The last line that starts at or before ms (lines are sorted by time).
    const auto after = std::upper_bound(lines.begin(), lines.end(), ms,
                                        [](int32_t at, const lyrics::Line& line) { return at < line.timeMs; });
    // With starts 1000, 4000, 4000, 9000 and ms = 4000, upper_bound stops at index 3 and row is 2,
    // the later of the two equal starts. At ms = 500 row is -1, and the highlight stays as it was.
    const int row = int(after - lines.begin()) - 1;
    if (row >= 0 && row != current)
        applyCurrent(row, true);
}

void LyricsPanel::applyCurrent(int row, bool scroll)
{
    if (row == current)
        return;
    // With no highlight current is -1, for which item() returns null.
    if (QListWidgetItem* previous = list->item(current))
        setWeight(previous, QFont::Normal);
    current = row;
    QListWidgetItem* item = list->item(row);
    if (!item)
        return;
    setWeight(item, QFont::Bold);
    item->setForeground(QBrush(theme::paintColour(theme::kHeading)));
    if (scroll)
        list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // Brings the former row back to the soft colour, and gives it to rows that had no brush of
    // their own yet. The loop covers the whole list but runs only when the highlight moves.
    const QBrush other(theme::paintColour(theme::kSoftText));
    for (int i = 0; i < list->count(); ++i) {
        if (i != row)
            list->item(i)->setForeground(other);
    }
}

void LyricsPanel::setFontPx(int px)
{
    fontPx = std::clamp(px, kMinFontPx, kMaxFontPx);
    QFont listFont = font();
    listFont.setPointSize(fontPx);
    list->setFont(listFont);
    for (int i = 0; i < list->count(); ++i) {
        QFont itemFont = listFont;
        // listFont has the normal weight, so the highlighted row gets its bold back here.
        itemFont.setWeight(i == current ? QFont::Bold : QFont::Normal);
        list->item(i)->setFont(itemFont);
    }
    list->setSpacing(kItemSpacing);
}

void LyricsPanel::onItemClicked(QListWidgetItem* item)
{
    // Untimed lyrics have nowhere to jump to.
    const int row = list->row(item);
    // The list row doubles as the index into lines, hence the bounds check before the lookup.
    if (timed && row >= 0 && row < int(lines.size()))
        emit lineActivated(lines[size_t(row)].timeMs);
}

} // namespace aurel
