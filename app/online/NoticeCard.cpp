/*
 * Builds a small card over its parent widget and shows one notice from a JSON object on it. The
 * constructor makes the widgets once; showNotice refills them, resizes the card and starts the
 * timer. From there the card ends in one of two ways: a button goes through dismiss, which emits
 * dismissed with the stored id, or the timer hides it without a signal. The position is separate,
 * as showNotice does not call moveToCorner.
 */
#include "app/online/NoticeCard.h"

#include "core/online/OnlineService.h"
#include "core/text/Utf8Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace aurel {

namespace {

constexpr int kCardWidth = 340;
constexpr int kButtonHeight = 26;
constexpr int kEdgeMin = 12;
constexpr int kRightGap = 18;
constexpr int kBottomGap = 116;

const char* const kCardStyle =
    "#noticeCard{background:#232429;border:1px solid #3a3b43;border-radius:12px;}QLabel{background:transparent;}";
// %1 is replaced by the tag's colour in showNotice.
const char* const kTagStyle = "color:%1;font-size:11px;";
const char* const kTitleStyle = "color:#f1f1f4;font-size:14px;font-weight:600;";
const char* const kBodyStyle = "color:#c2c3cb;font-size:12px;line-height:150%;";
const char* const kButtonStyle =
    "QPushButton{background:#2a2b31;color:#e8e8ee;border:1px solid #3c3d45;border-radius:13px;padding:0 12px;"
    "font-size:12px;}QPushButton:hover{background:#34353c;}";

struct Tag {
    const char* text;
    const char* colour;
};

// Levels and kinds are compared exactly: "Critical" is not "critical".
Tag tagFor(const QString& level, const QString& kind)
{
    // The level is tested before the kind, so an "ad" with level "critical" is tagged "紧急", not
    // "推广".
    if (level == QLatin1String("critical"))
        return {"紧急", "#ef6f6c"};
    if (level == QLatin1String("important"))
        return {"重要", "#e0a33a"};
    if (kind == QLatin1String("ad"))
        return {"推广", "#7aa2ff"};
    // Other levels and kinds, including missing ones, end here.
    return {"公告", "#7aa2ff"};
}

QLabel* plainLabel(const char* style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel's default format detects markup by itself: "<b>Hi</b>" would appear as a bold Hi. As
    // plain text the tags are shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

QPushButton* cardButton(const char* text, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(kButtonHeight);
    button->setStyleSheet(QLatin1String(kButtonStyle));
    return button;
}

} // namespace

NoticeCard::NoticeCard(QWidget* parent)
    : QWidget(parent)
{
    // Has to match the #noticeCard selector in kCardStyle, or the card loses its background and
    // border.
    setObjectName(QStringLiteral("noticeCard"));
    setFixedWidth(kCardWidth);
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::ArrowCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* headRow = new QHBoxLayout();
    headRow->setSpacing(6);
    tagLabel = plainLabel("color:#8a8b93;font-size:11px;", this);
    tagLabel->setObjectName(QStringLiteral("noticeTag"));
    headRow->addWidget(tagLabel);
    titleLabel = plainLabel(kTitleStyle, this);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    titleLabel->setWordWrap(true);
    headRow->addWidget(titleLabel, 1);
    column->addLayout(headRow);

    bodyLabel = plainLabel(kBodyStyle, this);
    bodyLabel->setObjectName(QStringLiteral("noticeBody"));
    bodyLabel->setWordWrap(true);
    column->addWidget(bodyLabel);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->addStretch();
    detailsButton = cardButton("查看详情", "noticeDetailsButton", this);
    buttonRow->addWidget(detailsButton);
    okButton = cardButton("知道了", "noticeOkButton", this);
    buttonRow->addWidget(okButton);
    column->addLayout(buttonRow);

    connect(okButton, &QPushButton::clicked, this, [this] { dismiss(false); });
    connect(detailsButton, &QPushButton::clicked, this, [this] { dismiss(true); });

    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(kAutoHideMs);
    // Not looked at is not seen: the notice may come again.
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);

    applyStyle();
    hide();
}

void NoticeCard::applyStyle()
{
    setStyleSheet(QLatin1String(kCardStyle));
}

void NoticeCard::showNotice(const QJsonObject& notice)
{
    // A missing field or one that is not a string reads as an empty string.
    noticeId = notice.value(QLatin1String("id")).toString();
    noticeUrl = notice.value(QLatin1String("url")).toString();
    const QString kind = notice.value(QLatin1String("kind")).toString();
    // "normal" matches none of the levels in tagFor, so without a level the kind picks the tag.
    const QString level = notice.value(QLatin1String("level")).toString(QStringLiteral("normal"));

    const Tag tag = tagFor(level, kind);
    tagLabel->setText(utf8(tag.text));
    tagLabel->setStyleSheet(QString::fromLatin1(kTagStyle).arg(QLatin1String(tag.colour)));
    titleLabel->setText(notice.value(QLatin1String("title")).toString());
    bodyLabel->setText(notice.value(QLatin1String("body")).toString());
    // A hidden label takes no room in the layout, so a notice without text gets a lower card. This
    // has to happen before adjustSize.
    bodyLabel->setVisible(!bodyLabel->text().isEmpty());
    // Only a web link is offered: "查看详情" never opens a file or a program.
    detailsButton->setVisible(online::isWebAddress(QUrl(noticeUrl, QUrl::TolerantMode)));
    // The dismissed signal carries the id but not the address; this dynamic property makes the
    // address readable from outside through property("url").
    setProperty("url", noticeUrl);

    // The width is fixed, so this changes the height, after the texts and the visible parts are
    // settled.
    adjustSize();
    raise();
    show();
    // Starting a running timer begins its interval again, so a notice that replaces another gets
    // the full time.
    hideTimer->start();
}

void NoticeCard::moveToCorner()
{
    // In a 1000 x 700 parent a card 160 high goes to x = 1000 - 340 - 18 = 642 and y = 700 - 160 -
    // 116 = 424. In a parent 350 wide x would be -8 and becomes 12. Since y depends on the card's
    // height, the position is right only for the height at the time of the call.
    const QWidget* window = parentWidget();
    if (!window)
        return;
    move(std::max(kEdgeMin, window->width() - width() - kRightGap),
         std::max(kEdgeMin, window->height() - height() - kBottomGap));
}

void NoticeCard::dismiss(bool opened)
{
    // The timer stops and the card hides before the signal goes out, so a receiver that shows
    // another notice at once does not have it hidden again here.
    hideTimer->stop();
    hide();
    emit dismissed(noticeId, opened);
}

} // namespace aurel
