/*
 * Wraps a LyricsPanel in a top-level window and ties its font size, stay-on-top state and geometry
 * to the settings. The constructor builds the widgets, connects their handlers and only then loads
 * the stored values, so loading can run through the same handlers as a user's change. Lines and
 * positions go straight to the panel, and its clicks come back as signals, with milliseconds
 * turned into seconds. Geometry is written on moves and resizes while visible and on closing, but
 * read back only when the owner calls restoreGeometryFromSettings.
 */
#include "app/lyrics/LyricsWindow.h"

#include "app/lyrics/LyricsPanel.h"
#include "app/shell/Theme.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace aurel {

namespace {

const char* const kFontKey = "lyricsFontPx";
const char* const kTopmostKey = "lyricsTopmost";
const char* const kGeometryKey = "lyricsWinGeom";

constexpr int kMinFontPx = 11;
constexpr int kMaxFontPx = 28;
constexpr int kDefaultFontPx = 16;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 300;
constexpr int kSliderWidth = 90;

const char* const kWindowTitle = "📃 歌词 — 奥瑞播放器";
const char* const kTitlePrefix = "📃 歌词 — ";
const char* const kNoSong = "未选择歌曲";
// The window's background, and a scroll bar in its colours: the window's own style
// sheet does not reach the platform's light bar, which would stand out on the dark
// lyrics.
constexpr auto kWindowStyle = theme::join<
    "#lyricsWindow{background:", theme::kDeepPane, ";}"
    "#lyricsWindow QScrollBar:vertical{background:transparent; width:10px; margin:2px 0;}"
    "#lyricsWindow QScrollBar::handle:vertical{background:", theme::kFace, "; border-radius:4px; min-height:24px;}"
    "#lyricsWindow QScrollBar::handle:vertical:hover{background:", theme::kFaceBorder, ";}"
    "#lyricsWindow QScrollBar::add-line:vertical, #lyricsWindow QScrollBar::sub-line:vertical{height:0;}"
    "#lyricsWindow QScrollBar::add-page:vertical, #lyricsWindow QScrollBar::sub-page:vertical{background:none;}">;
constexpr auto kSongLabelStyle = theme::join<"color:", theme::kHeading, "; font-size:13px; font-weight:bold;">;
constexpr auto kTopmostStyle = theme::join<"color:", theme::kSoftText, "; font-size:12px;">;
constexpr auto kFontLabelStyle = theme::join<"color:", theme::kHint, "; font-size:12px;">;

} // namespace

LyricsWindow::LyricsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(utf8(kWindowTitle));
    setMinimumSize(kMinWidth, kMinHeight);
    // The #lyricsWindow selectors in kWindowStyle match this name; under another one neither the
    // background nor the scroll bar rules would apply.
    setObjectName(QStringLiteral("lyricsWindow"));
    // The style sheet paints the background only with this attribute on a plain widget.
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    songLabel = new QLabel(utf8(kNoSong), this);
    songLabel->setObjectName(QStringLiteral("lyricsSongLabel"));
    songLabel->setStyleSheet(QLatin1String(kSongLabelStyle));
    top->addWidget(songLabel, 1);
    topmostBox = new QCheckBox(utf8("置顶"), this);
    topmostBox->setObjectName(QStringLiteral("lyricsTopmostBox"));
    topmostBox->setToolTip(utf8("让歌词窗口一直显示在最前面（边听边看时用）"));
    topmostBox->setStyleSheet(QLatin1String(kTopmostStyle));
    top->addWidget(topmostBox);
    auto* fontLabel = new QLabel(utf8("字号"), this);
    fontLabel->setStyleSheet(QLatin1String(kFontLabelStyle));
    top->addWidget(fontLabel);
    fontSlider = new QSlider(Qt::Horizontal, this);
    fontSlider->setObjectName(QStringLiteral("lyricsFontSlider"));
    // Moves the slider's value from 0 up to 11. The handler is not connected yet, so this step
    // does not overwrite the stored size.
    fontSlider->setRange(kMinFontPx, kMaxFontPx);
    fontSlider->setFixedWidth(kSliderWidth);
    top->addWidget(fontSlider);
    column->addLayout(top, 0);

    panel = new LyricsPanel(this);
    column->addWidget(panel, 1);

    // Applies the choice first, then stores it as 1 or 0 and syncs at once.
    connect(topmostBox, &QCheckBox::toggled, this, [this](bool on) {
        showTopmost(on);
        const auto settings = openSettings();
        settings->setValue(QLatin1String(kTopmostKey), on ? 1 : 0);
        settings->sync();
    });
    connect(fontSlider, &QSlider::valueChanged, this, [this](int px) {
        panel->setFontPx(px);
        const auto settings = openSettings();
        settings->setValue(QLatin1String(kFontKey), px);
        settings->sync();
    });
    // A line that starts at 83500 ms asks for 83.5 s; dividing by 1000.0 keeps the fraction.
    connect(panel, &LyricsPanel::lineActivated, this, [this](int ms) { emit seekRequested(ms / 1000.0); });
    connect(panel, &LyricsPanel::feedbackRequested, this, &LyricsWindow::feedbackRequested);

    {
        const auto settings = openSettings();
        const int storedPx = settings->value(QLatin1String(kFontKey), kDefaultFontPx).toInt();
        // Only a stored 1 switches it on; a missing key or text that is not a number reads as 0.
        const bool topmost = settings->value(QLatin1String(kTopmostKey), 0).toInt() == 1;
        // Through the slider's handler, so a stored size out of range is written back
        // as the size shown.
        fontSlider->setValue(std::clamp(storedPx, kMinFontPx, kMaxFontPx));
        // The slider already stands at 11, so a stored 11 changes nothing and emits no
        // valueChanged. Without this call the panel would keep its own default of 14.
        panel->setFontPx(fontSlider->value());
        // Checking the box runs the toggled handler, which sets the window flag. An unchecked box
        // stays as it is and emits nothing.
        topmostBox->setChecked(topmost);
    }

    setStyleSheet(QLatin1String(kWindowStyle));
}

LyricsWindow::~LyricsWindow() = default;

void LyricsWindow::setSongName(const QString& name)
{
    songName = name;
    songLabel->setText(name.isEmpty() ? utf8(kNoSong) : name);
    setWindowTitle(name.isEmpty() ? utf8(kWindowTitle) : utf8(kTitlePrefix) + name);
}

void LyricsWindow::setLines(const std::vector<lyrics::Line>& lines)
{
    panel->setLines(lines, QString());
}

void LyricsWindow::setPosition(double seconds)
{
    panel->setPosition(seconds);
}

void LyricsWindow::showTopmost(bool on)
{
    // Read before the flag changes, because setWindowFlag hides the window and isVisible would
    // then be false. A window not shown yet stays hidden, which matters when the constructor
    // restores the choice.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show();
}

void LyricsWindow::saveGeometryToSettings()
{
    const auto settings = openSettings();
    // saveGeometry returns binary data; Base64 turns it into plain ASCII that survives being
    // stored as a string.
    settings->setValue(QLatin1String(kGeometryKey), QString::fromLatin1(saveGeometry().toBase64()));
    settings->sync();
}

bool LyricsWindow::restoreGeometryFromSettings()
{
    // Undoes the steps of saveGeometryToSettings. A missing key ends as an empty array, and
    // restoreGeometry is then not called.
    const QByteArray stored =
        QByteArray::fromBase64(openSettings()->value(QLatin1String(kGeometryKey)).toString().toLatin1());
    return !stored.isEmpty() && restoreGeometry(stored);
}

void LyricsWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Placing the window before it is shown must not replace the stored geometry, so a move that
    // arrives while it is hidden is not saved.
    if (isVisible())
        saveGeometryToSettings();
}

void LyricsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The same rule as for moves: a size given to the hidden window is not stored.
    if (isVisible())
        saveGeometryToSettings();
}

void LyricsWindow::closeEvent(QCloseEvent* event)
{
    // Saved before the base handler accepts the close, while the window still has its last
    // geometry on screen.
    saveGeometryToSettings();
    QWidget::closeEvent(event);
}

} // namespace aurel
