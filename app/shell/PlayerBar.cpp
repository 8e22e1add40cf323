#include "app/shell/PlayerBar.h"

#include "app/shell/Theme.h"
#include "core/save/SaveFormats.h"
#include "core/text/Utf8Text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace aurel {

namespace {

// The slider's resolution: its value is thousandths of the song.
constexpr int kSliderMax = 1000;
// Keeps the rounding of absurd inputs inside a long long (about 31700 years).
constexpr double kLongestTimeSeconds = 1e12;

const char* const kFormatTooltip = "同原格式 = 输入什么格式就输出什么格式";
const char* const kFormatTooltipWithSource = "同原格式 = 输入什么格式就输出什么格式（当前源 %1）";
const char* const kQualityTooltip =
    "音质档位说明：\n"
    "· 智能音质：自动采用源曲码率（源码率更高则同步跟进，不劣化）\n"
    "· 无损：原音质无损，体积≈时长×10MB/分（WAV）或×5MB/分（FLAC）\n"
    "· 320k：接近无损，人耳难辨，体积≈2.4MB/分\n"
    "· 256k：优秀音质，体积≈1.9MB/分\n"
    "· 192k：良好音质，体积≈1.4MB/分\n"
    "· 128k：一般音质，文件小，体积≈0.9MB/分\n"
    "选「无损」时格式将自动切换为 FLAC。";

// Quality item data: the bit rate in bit/s; 0 follows the source, -1 is lossless.
constexpr int kFollowSourceBitrate = 0;
constexpr int kLosslessBitrate = -1;
// What a lossless save asks for: 0, the same value as "follow the source".
constexpr int kNoBitrate = 0;
struct QualityItem {
    const char* text;
    int bitrate;
};
const QualityItem kQualityItems[] = {
    {"智能音质（跟源码率）", kFollowSourceBitrate},
    {"无损", kLosslessBitrate},
    {"320k 高保真", 320000},
    {"256k 优秀", 256000},
    {"192k 良好", 192000},
    {"128k 一般", 128000},
};

QPushButton* makeButton(QWidget* parent, const char* objectName, const char* label, const char* style)
{
    auto* button = new QPushButton(utf8(label), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

QLabel* makeTimeLabel(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    label->setObjectName(QLatin1String(objectName));
    label->setStyleSheet(QLatin1String(theme::kProgressLabel));
    return label;
}

// The previous and next buttons show a drawn icon: a bar and two triangles, pointing
// the way the button moves. The text glyphs "⏮" and "⏭" come out of the emoji font
// as small coloured squares at the bar's font size.
constexpr int kStepIconPx = 20;
constexpr int kStepIconScale = 2; // drawn at twice the size, sharp on high-density screens
const QColor kStepIconColour = theme::paintColour(theme::kTextBright); // as the buttons' text

QIcon stepIcon(bool forward)
{
    QPixmap pixmap(kStepIconPx * kStepIconScale, kStepIconPx * kStepIconScale);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kStepIconScale, kStepIconScale);
        if (!forward) {
            // The same shape, mirrored: the bar on the left, the triangles pointing left.
            painter.translate(kStepIconPx, 0);
            painter.scale(-1, 1);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(kStepIconColour);
        const double top = 4, bottom = 16, middle = 10;
        for (double left : {3.0, 9.0}) {
            QPainterPath triangle;
            triangle.moveTo(left, top);
            triangle.lineTo(left + 6.5, middle);
            triangle.lineTo(left, bottom);
            triangle.closeSubpath();
            painter.drawPath(triangle);
        }
        painter.drawRoundedRect(QRectF(15.5, top, 2.2, bottom - top), 0.8, 0.8);
    }
    pixmap.setDevicePixelRatio(kStepIconScale);
    return QIcon(pixmap);
}

QPushButton* makeStepButton(QWidget* parent, const char* objectName, bool forward, const char* tip)
{
    QPushButton* button = makeButton(parent, objectName, "", theme::kTransportButton);
    button->setIcon(stepIcon(forward));
    button->setIconSize(QSize(kStepIconPx, kStepIconPx));
    button->setToolTip(utf8(tip));
    button->setAccessibleName(utf8(tip));
    return button;
}

QString twoDigits(long long value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

PlayerBar::PlayerBar(QWidget* parent)
    : QWidget(parent)
{
    prevButton = makeStepButton(this, "prevButton", false, "上一首");
    playButton = makeButton(this, "playButton", "⏯ 播放", theme::kTransportButton);
    nextButton = makeStepButton(this, "nextButton", true, "下一首");
    modeButton = makeButton(this, "modeButton", "🎵 432Hz 变调", theme::kTransportButton);
    orderButton = makeButton(this, "orderButton", "🔁 顺序", theme::kTransportButton);

    seekSlider = new QSlider(Qt::Horizontal, this);
    seekSlider->setObjectName(QStringLiteral("seekSlider"));
    seekSlider->setRange(0, kSliderMax);
    seekSlider->setStyleSheet(QLatin1String(theme::kSeekSlider));
    positionLabel = makeTimeLabel(this, "positionLabel");
    durationLabel = makeTimeLabel(this, "durationLabel");

    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    formatCombo->addItem(utf8(kSameFormatChoice));
    for (const char* ext : kSaveFormats)
        formatCombo->addItem(QLatin1String(ext));
    formatCombo->setCurrentIndex(0);
    formatCombo->setStyleSheet(QLatin1String(theme::kSaveChoiceCombo));
    formatCombo->setToolTip(utf8(kFormatTooltip));

    qualityCombo = new QComboBox(this);
    qualityCombo->setObjectName(QStringLiteral("qualityCombo"));
    for (const QualityItem& item : kQualityItems)
        qualityCombo->addItem(utf8(item.text), item.bitrate);
    qualityCombo->setCurrentIndex(0);
    qualityCombo->setStyleSheet(QLatin1String(theme::kSaveChoiceCombo));
    qualityCombo->setToolTip(utf8(kQualityTooltip));

    saveButton = makeButton(this, "saveButton", "💾 保存 432Hz", theme::kSaveButton);
    openDirButton = makeButton(this, "openDirButton", "📂 打开保存目录", theme::kOpenDirButton);

    buildLayout();

    connect(playButton, &QPushButton::clicked, this, &PlayerBar::togglePlayRequested);
    connect(modeButton, &QPushButton::clicked, this, &PlayerBar::toggleModeRequested);
    connect(saveButton, &QPushButton::clicked, this, &PlayerBar::onSaveClicked);
    connect(prevButton, &QPushButton::clicked, this, &PlayerBar::prevRequested);
    connect(nextButton, &QPushButton::clicked, this, &PlayerBar::nextRequested);
    connect(orderButton, &QPushButton::clicked, this, &PlayerBar::modeCycleRequested);
    connect(openDirButton, &QPushButton::clicked, this, &PlayerBar::openSaveDirRequested);
    connect(seekSlider, &QSlider::sliderPressed, this, [this] { dragging = true; });
    connect(seekSlider, &QSlider::sliderMoved, this, &PlayerBar::onSliderMoved);
    connect(seekSlider, &QSlider::sliderReleased, this, &PlayerBar::onSliderReleased);

    // Nothing to seek in or save until a song with a known duration arrives.
    seekSlider->setEnabled(false);
    saveButton->setEnabled(false);
}

void PlayerBar::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(positionLabel);
    progressRow->addWidget(seekSlider, 1);
    progressRow->addWidget(durationLabel);
    column->addLayout(progressRow);

    auto* transportRow = new QHBoxLayout;
    transportRow->setSpacing(10);
    transportRow->addWidget(prevButton);
    transportRow->addWidget(playButton, 1);
    transportRow->addWidget(nextButton);
    transportRow->addWidget(modeButton);
    transportRow->addWidget(orderButton);
    column->addLayout(transportRow);

    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(formatCombo);
    saveRow->addWidget(qualityCombo);
    saveRow->addWidget(saveButton);
    saveRow->addWidget(openDirButton);
    saveRow->addStretch();
    column->addLayout(saveRow);
}

QString PlayerBar::selectedFormat() const
{
    return formatCombo->currentText();
}

void PlayerBar::setFormat(const QString& text)
{
    // Selecting "no item" would leave the save without a format.
    const int index = formatCombo->findText(text, Qt::MatchExactly);
    if (index >= 0)
        formatCombo->setCurrentIndex(index);
}

QString PlayerBar::fmtTime(double seconds)
{
    // Not a number or below zero: nothing has played yet.
    if (!(seconds >= 0))
        seconds = 0;
    const long long total = std::llround(std::min(seconds, kLongestTimeSeconds));
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long secs = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(secs));
    return QStringLiteral("%1:%2").arg(twoDigits(minutes), twoDigits(secs));
}

void PlayerBar::setPlayingState(bool playing)
{
    playButton->setText(utf8(playing ? "⏸ 暂停" : "⏯ 播放"));
}

void PlayerBar::setModeState(bool originalMode)
{
    modeButton->setText(utf8(originalMode ? "🔊 原样播放" : "🎵 432Hz 变调"));
}

void PlayerBar::setPlayModeText(const QString& text)
{
    orderButton->setText(text);
}

void PlayerBar::setProgress(double position, double duration)
{
    duration_ = duration;
    if (duration > 0) {
        seekSlider->setEnabled(true);
        if (dragging)
            return;
        // A position past the end (or a bad one) must not move the handle out of range.
        const double fraction = kSliderMax * position / duration;
        const int value = fraction >= 0 ? static_cast<int>(std::min<double>(fraction, kSliderMax)) : 0;
        {
            const QSignalBlocker blocker(seekSlider);
            seekSlider->setValue(value);
        }
        positionLabel->setText(fmtTime(position));
        durationLabel->setText(fmtTime(duration));
    } else {
        seekSlider->setEnabled(false);
        positionLabel->setText(QStringLiteral("00:00"));
        durationLabel->setText(utf8("未知"));
    }
}

void PlayerBar::setHasSong(bool has)
{
    seekSlider->setEnabled(has && duration_ > 0);
    saveButton->setEnabled(has);
}

void PlayerBar::setSourceExt(const QString& songPath)
{
    // Only a dot in the file name starts an extension: "/music/v1.0/track" has none.
    const qsizetype nameStart = songPath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = songPath.lastIndexOf(QLatin1Char('.'));
    sourceExt = dot >= nameStart ? songPath.mid(dot).toLower() : QStringLiteral(".wav");
    formatCombo->setToolTip(utf8(kFormatTooltipWithSource).arg(sourceExt));
}

void PlayerBar::onSaveClicked()
{
    QString format = formatCombo->currentText();
    const int bitrate = qualityCombo->currentData().toInt();
    if (bitrate == kLosslessBitrate) {
        // Lossless needs a lossless container; anything else (the source's own format
        // included) becomes FLAC, and the combo shows what will be written.
        if (format != QLatin1String(".flac") && format != QLatin1String(".wav")) {
            format = QStringLiteral(".flac");
            setFormat(format);
        }
        // No bit rate for a lossless container: the receiver goes by the format.
        emit saveRequested(format, kNoBitrate);
        return;
    }
    emit saveRequested(format, bitrate);
}

void PlayerBar::onSliderMoved(int value)
{
    if (duration_ > 0)
        positionLabel->setText(fmtTime(value * duration_ / kSliderMax));
}

void PlayerBar::onSliderReleased()
{
    dragging = false;
    if (duration_ > 0)
        emit seekRequested(seekSlider->value() * duration_ / kSliderMax);
}

} // namespace aurel
