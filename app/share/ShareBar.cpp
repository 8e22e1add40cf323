#include "app/share/ShareBar.h"

#include "app/services/share/ShareService.h"
#include "app/shell/Theme.h"
#include "core/text/Utf8Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace aurel {

namespace {

constexpr auto kStatusStyle = theme::join<
    "background:", theme::kWindow, "; color:#b8a8dd; border:none; border-radius:8px;"
    "padding:5px 12px; font-size:13px;">;
constexpr auto kButtonStyle = theme::join<
    "QPushButton{background:", theme::kAccent, "; color:", theme::kWhite, "; border:none; border-radius:8px;"
    "padding:5px 14px; font-size:13px; font-weight:bold;}"
    "QPushButton:checked{background:", theme::kFace, "; color:", theme::kMuted, ";}QPushButton:hover{background:",
    theme::kAccentHover, ";}",
    theme::kDisabledAccentButton>;

const char* const kOff = "📡 手机收歌：未开启";
// The button names what a press does, as a player's play/pause button does.
const char* const kStart = "▶ 开启收歌";
const char* const kStop = "⏹ 停止收歌";
const char* const kStartFailed = "⚠️ 收歌服务启动失败：8000 端口被占用（可能是旧版服务），请关闭占用程序后重试";
const char* const kAutoStartFailed = "⚠️ 收歌服务未自动开启：8000 端口被占用（可能是旧版转换器服务），可点右侧按钮重试";
const char* const kNoAddress = "未获取到IP";
const char* const kCounts = "曲库 %1 首 · 歌单 %2 个";
const char* const kOnWithOthers = "📡 手机收歌：已开启 ●  本机IP：%1  其它：%2  %3";
const char* const kOn = "📡 手机收歌：已开启 ●  本机IP：%1  %2";

} // namespace

ShareBar::ShareBar(ShareService& service, CountsSource counts, QWidget* parent)
    : QWidget(parent), service(service), counts(std::move(counts))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);

    barStatusLabel = new QLabel(utf8(kOff), this);
    barStatusLabel->setObjectName(QStringLiteral("barStatusLabel"));
    barStatusLabel->setStyleSheet(QLatin1String(kStatusStyle));
    // The addresses are there to be copied into a phone.
    barStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(barStatusLabel, 1);

    barToggleButton = new QPushButton(utf8(kStart), this);
    barToggleButton->setObjectName(QStringLiteral("barToggleButton"));
    barToggleButton->setCheckable(true);
    barToggleButton->setStyleSheet(QLatin1String(kButtonStyle));
    row->addWidget(barToggleButton, 0);

    connect(barToggleButton, &QPushButton::clicked, this, &ShareBar::onButtonClicked);
}

void ShareBar::autoStart()
{
    if (!service.start(kShareHttpPort, kShareDiscoveryPort)) {
        barStatusLabel->setText(utf8(kAutoStartFailed));
        showButton(false);
        return;
    }
    refresh();
    emit runningChanged(true);
}

void ShareBar::refresh()
{
    if (!service.isRunning()) {
        barStatusLabel->setText(utf8(kOff));
        showButton(false);
        return;
    }
    QString ip = service.mainAddress();
    if (ip.isEmpty())
        ip = utf8(kNoAddress);
    QStringList others = service.reachableAddresses();
    others.removeAll(ip);
    const CatalogueCounts catalogue = counts ? counts() : CatalogueCounts{};
    const QString held = utf8(kCounts).arg(catalogue.songs).arg(catalogue.lists);
    if (others.isEmpty())
        barStatusLabel->setText(utf8(kOn).arg(ip, held));
    else
        barStatusLabel->setText(utf8(kOnWithOthers).arg(ip, others.join(QStringLiteral(", ")), held));
    showButton(true);
}

void ShareBar::showButton(bool running)
{
    barToggleButton->setChecked(running);
    barToggleButton->setText(utf8(running ? kStop : kStart));
}

void ShareBar::onButtonClicked(bool checked)
{
    if (checked) {
        if (!service.start(kShareHttpPort, kShareDiscoveryPort)) {
            showButton(false);
            barStatusLabel->setText(utf8(kStartFailed));
            emit runningChanged(false);
            return;
        }
    } else {
        service.stop();
    }
    refresh();
    emit runningChanged(service.isRunning());
}

} // namespace aurel
