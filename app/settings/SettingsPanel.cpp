#include "app/settings/SettingsPanel.h"

#include "app/services/share/ShareService.h"
#include "app/shell/Theme.h"
#include "aurel/Version.h"
#include "core/save/SaveFormats.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QVariant>
#include <QVBoxLayout>

namespace aurel {

namespace {

constexpr auto kGroupStyle = theme::join<
    "QGroupBox{background:", theme::kPane, "; border:1px solid ", theme::kFace,
    "; border-radius:10px;margin-top:14px; color:", theme::kText, "; "
    "font-size:14px; font-weight:bold;}QGroupBox::title{subcontrol-origin:margin; left:12px; padding:0 6px; "
    "color:", theme::kAccent, ";}"
    // Labels and boxes inside a group show the group's own background, not the page
    // background that the window's sheet hands down to every widget.
    "QGroupBox QLabel,QGroupBox QCheckBox{background:transparent;}">;
// The indicator is drawn by the sheet: the style's own is dark on dark when unchecked.
constexpr auto kCheckStyle = theme::join<
    "QCheckBox{color:", theme::kText, "; font-size:13px;}"
    "QCheckBox::indicator{width:14px; height:14px; border:1px solid ", theme::kAccent,
    "; border-radius:3px; background:", theme::kWindow, ";}"
    "QCheckBox::indicator:checked{background:", theme::kAccent, ";}">;
constexpr auto kHintLabelStyle = theme::join<"color:", theme::kMuted, "; font-size:12px;">;
constexpr auto kPlainButtonStyle = theme::join<
    "QPushButton{background:", theme::kFace, "; color:", theme::kText, "; border:1px solid ", theme::kFaceBorder,
    "; border-radius:6px;"
    "padding:7px 14px; font-size:13px;}QPushButton:hover{background:", theme::kFaceHover, ";}",
    theme::kDisabledButton>;
// The start/stop button is checkable: its checked look says that the service runs.
constexpr auto kToggleCheckedStyle = theme::join<"QPushButton:checked{background:", theme::kAccent, "; color:",
    theme::kWhite, "; border-color:", theme::kAccent, ";}">;
const char* const kAboutStyle = "color:#bbb; font-size:12px; line-height:1.6;";
const char* const kShareLogStyle = "color:#5a9; font-size:12px;";
constexpr auto kGuideBrowserStyle = theme::join<
    "QTextBrowser{background:", theme::kWindow, "; color:", theme::kText, "; border:1px solid ", theme::kFace,
    "; border-radius:8px;font-size:14px; "
    "padding:10px;}">;
constexpr auto kGuideOkStyle = theme::join<
    "QPushButton{background:", theme::kAccent, "; color:", theme::kWhite,
    "; border:none; border-radius:6px; padding:6px 24px;}",
    theme::kDisabledAccentButton>;

const char* const kPlainPlayKey = "plainPlayDefault";
const char* const kLyricContribKey = "lyricContrib";
const char* const kDefaultFormatKey = "defaultFormat";

const char* const kPlainPlayText = "默认原样播放（不勾选 = 默认变调到 432Hz）";
const char* const kLyricShareText = "把本机已有的歌词匿名共享到公共歌词库（帮别人补词）";
const char* const kLyricShareTip =
    "只在本机有歌词、而服务器还没有这首歌的歌词时才上传；只发歌名/歌手/时长/歌词文本/设备码，不发音频；"
    "进库后需审核，通过才给别人用。每台电脑每天最多 20 首。取消勾选即完全停止。";
const char* const kShareSource = "共享来源：曲库 + 全部歌单（无需选择文件夹）";
const char* const kShareSourceExtra = "共享来源：曲库 + 全部歌单（无需选择文件夹）｜额外目录：";
// The start/stop button names what a press does.
const char* const kShareStart = "▶ 开启收歌服务";
const char* const kShareStop = "⏹ 停止收歌服务";
const char* const kShareOff = "状态：未开启";
const char* const kShareOn = "状态：已开启（手机端「电脑歌曲」即可发现）";
const char* const kShareDirTip =
    "默认直接把「曲库 + 全部歌单」给手机看，不用选文件夹；只有想额外共享某个目录时才需要指定";
// The rules are port rules of firewalld or ufw: they open the ports for every program
// and every network of the firewall's default zone, so the tip promises no more.
const char* const kFirewallTip = "一键放行 TCP 8000 + UDP 45678（在 firewalld 或 ufw 中添加端口规则；需管理员授权）";
const char* const kPickTitle = "另选一个额外共享的文件夹（可选）";
const char* const kNoRuleHint =
    "⚠️ 未检测到本程序的防火墙放行规则：手机可能发现不了此电脑，点右侧「🛡 放行防火墙」即可";

const char* const kFirewallWorking = "🛡 正在放行防火墙，请在弹出的授权窗口中确认…";
const char* const kFirewallAllowed = "🛡 已放行 TCP 8000 + UDP 45678（%1），手机可直接发现此电脑";
const char* const kFirewallNotNeeded = "🛡 未检测到启用中的防火墙（firewalld / ufw），无需放行";
const char* const kFirewallRefused = "❌ 防火墙放行失败（%1 返回 %2）：需要管理员授权，请在弹出的授权窗口中确认后重试";
const char* const kFirewallStillClosed =
    "❌ 防火墙放行失败：规则已添加，但 %1 仍报告端口未放行（网卡可能不在默认区域）";
const char* const kFirewallMissing = "❌ 防火墙放行失败：%1 已启用，但找不到 %2，无法自动添加放行规则";
const char* const kFirewallBadPort = "❌ 防火墙放行失败：端口号无效";

// %1: the program's version.
const char* const kAboutText =
    "<b>奥瑞播放器</b> · Linux 原生版 v%1<br>"
    "基于 Qt 6 · FFmpeg · SoundTouch · PulseAudio<br>"
    "核心原则：实测多少 Hz 就显示多少，不四舍五入归到 440 一类；变调锁定不漂移；"
    "每个保存的文件都回读校验，误差在 ±2Hz 以内";

constexpr auto kGuideHtml = theme::join<
    "<h3 style='color:", theme::kHeading, "'>奥瑞播放器 · 使用说明</h3>"
    "<ol style='margin-left:6px; line-height:1.9'>"
    "<li>拖入文件/文件夹到左侧曲库，双击播放</li>"
    "<li>播放自动检测调律（如 415.3Hz），实时变调到 432Hz；显示实测 Hz → 432Hz（置信度%）</li>"
    "<li>播放页可切换 <b>原样/432</b>、上一首/下一首、顺序/单曲/随机</li>"
    "<li>保存可选 <b>同原格式</b>（输入什么格式就输出什么格式）或 wav/m4a/mp3/flac/ogg/aac/opus/wma，"
    "保存后自动回读校验</li>"
    "<li>转换页支持批量：检测 → 变调 → 回读校验，日志实时显示</li>"
    "<li>收歌：电脑自动开启「手机收歌」（主界面顶部可见，含本机IP）→ 手机连同一 WiFi → "
    "手机播放器「电脑歌曲」即可浏览播放</li>"
    "<li>更新：顶栏「🔄 更新」手动检查；每次启动自动静默检查新版本</li>"
    "</ol>">;

constexpr int kGuideMinWidth = 560;
constexpr int kGuideMinHeight = 460;

// The page's widget factories: parentless, adopted by the layout they are added to.
QLabel* mkLabel(const QString& text, const char* styleSheet)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QString::fromUtf8(styleSheet));
    return label;
}

QLabel* mkLabel(const QString& text)
{
    return mkLabel(text, kHintLabelStyle);
}

QPushButton* mkBtn(const QString& text, const char* styleSheet)
{
    auto* button = new QPushButton(text);
    button->setStyleSheet(QString::fromUtf8(styleSheet));
    return button;
}

QCheckBox* mkCheck(const char* objectName, const char* text)
{
    auto* check = new QCheckBox(utf8(text));
    check->setObjectName(QLatin1String(objectName));
    check->setStyleSheet(QLatin1String(kCheckStyle));
    return check;
}

// A switch stored as the text "1" or "0", written at once.
void storeSwitch(const char* key, bool on)
{
    openSettings()->setValue(QLatin1String(key), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString firewallReport(const Firewall::AllowResult& result)
{
    switch (result.outcome) {
    case Firewall::Outcome::Allowed:
        return utf8(kFirewallAllowed).arg(Firewall::kindName(result.kind));
    case Firewall::Outcome::NotNeeded:
        return utf8(kFirewallNotNeeded);
    case Firewall::Outcome::CommandFailed: {
        QStringList codes;
        for (int code : result.codes)
            codes << QString::number(code);
        return utf8(kFirewallRefused).arg(result.tool, codes.join(QLatin1Char('/')));
    }
    case Firewall::Outcome::RuleNotFound:
        return utf8(kFirewallStillClosed).arg(Firewall::kindName(result.kind));
    case Firewall::Outcome::ProgramMissing:
        return utf8(kFirewallMissing).arg(Firewall::kindName(result.kind), result.missingProgram);
    case Firewall::Outcome::InvalidPort:
        break;
    }
    return utf8(kFirewallBadPort);
}

} // namespace

SettingsPanel::SettingsPanel(QWidget* parent, std::unique_ptr<Firewall> firewall)
    : QWidget(parent), firewall(firewall ? std::move(firewall) : Firewall::create())
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 8, 12, 8);
    page->setSpacing(14);

    auto* playback = new QGroupBox(utf8("🎵 播放默认"), this);
    auto* playbackColumn = new QVBoxLayout(playback);
    plainPlayCheck = mkCheck("plainPlayCheck", kPlainPlayText);
    plainPlayCheck->setChecked(openSettings()->value(QLatin1String(kPlainPlayKey)).toString() == QStringLiteral("1"));
    playbackColumn->addWidget(plainPlayCheck);
    lyricShareCheck = mkCheck("lyricShareCheck", kLyricShareText);
    lyricShareCheck->setToolTip(utf8(kLyricShareTip));
    // Sharing is on unless the user (or the first-time question) said no.
    lyricShareCheck->setChecked(openSettings()->value(QLatin1String(kLyricContribKey), QString()).toString()
                                != QStringLiteral("0"));
    playbackColumn->addWidget(lyricShareCheck);
    page->addWidget(playback);

    auto* format = new QGroupBox(utf8("💾 保存/转换默认格式"), this);
    auto* formatRow = new QHBoxLayout(format);
    formatRow->addWidget(mkLabel(utf8("默认输出格式:"), theme::kPageFieldLabel));
    defaultFormatCombo = new QComboBox;
    defaultFormatCombo->setObjectName(QStringLiteral("defaultFormatCombo"));
    // The same entries as the player bar's and the batch page's format choices, whose
    // default this is.
    defaultFormatCombo->addItem(utf8(kSameFormatChoice));
    for (const char* extension : kSaveFormats)
        defaultFormatCombo->addItem(QLatin1String(extension));
    // Only a stored text names an entry; anything else leaves the first one.
    const QVariant storedFormat = openSettings()->value(QLatin1String(kDefaultFormatKey));
    if (storedFormat.typeId() == QMetaType::QString)
        setDefaultSaveFormat(storedFormat.toString());
    defaultFormatCombo->setStyleSheet(QLatin1String(theme::kPageCombo));
    formatRow->addWidget(defaultFormatCombo, 1);
    page->addWidget(format);

    auto* sharing = new QGroupBox(utf8("📡 共享 / 收歌（手机连同一 WiFi 收歌）"), this);
    buildSharingGroup(sharing);
    page->addWidget(sharing);

    auto* about = new QGroupBox(utf8("ℹ️ 关于"), this);
    auto* aboutColumn = new QVBoxLayout(about);
    QLabel* aboutText = mkLabel(utf8(kAboutText).arg(QLatin1String(kProgramVersion)), kAboutStyle);
    aboutText->setObjectName(QStringLiteral("aboutText"));
    aboutText->setTextFormat(Qt::RichText);
    aboutText->setOpenExternalLinks(true);
    aboutText->setWordWrap(true);
    aboutColumn->addWidget(aboutText);
    QPushButton* helpButton = mkBtn(utf8("📖 使用说明"), kPlainButtonStyle);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    aboutColumn->addWidget(helpButton, 0, Qt::AlignLeft);
    page->addWidget(about);

    page->addStretch();

    for (QGroupBox* group : findChildren<QGroupBox*>())
        group->setStyleSheet(QLatin1String(kGroupStyle));

    connect(helpButton, &QPushButton::clicked, this, &SettingsPanel::openHelp);
    // textActivated comes from the user only, never from setDefaultSaveFormat.
    connect(defaultFormatCombo, &QComboBox::textActivated, this, [this](const QString& extension) {
        openSettings()->setValue(QLatin1String(kDefaultFormatKey), extension);
        emit defaultFormatChosen(extension);
    });
    connect(plainPlayCheck, &QCheckBox::toggled, this, [this](bool on) {
        storeSwitch(kPlainPlayKey, on);
        emit plainPlayDefaultChanged(on);
    });
    connect(lyricShareCheck, &QCheckBox::toggled, this, [](bool on) { storeSwitch(kLyricContribKey, on); });
    connect(shareToggleButton, &QPushButton::clicked, this, &SettingsPanel::toggleShare);
    connect(shareDirButton, &QPushButton::clicked, this, &SettingsPanel::pickShareDir);
    connect(firewallButton, &QPushButton::clicked, this, &SettingsPanel::allowFirewall);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::buildSharingGroup(QWidget* group)
{
    auto* column = new QVBoxLayout(group);
    auto* buttons = new QHBoxLayout;
    shareToggleButton = mkBtn(utf8(kShareStart), kPlainButtonStyle);
    shareToggleButton->setStyleSheet(QLatin1String(kPlainButtonStyle) + QLatin1String(kToggleCheckedStyle));
    shareToggleButton->setObjectName(QStringLiteral("shareToggleButton"));
    shareToggleButton->setCheckable(true);
    buttons->addWidget(shareToggleButton);
    shareDirButton = mkBtn(utf8("📁 另选文件夹（可选）"), kPlainButtonStyle);
    shareDirButton->setObjectName(QStringLiteral("shareDirButton"));
    shareDirButton->setToolTip(utf8(kShareDirTip));
    buttons->addWidget(shareDirButton);
    firewallButton = mkBtn(utf8("🛡 放行防火墙"), kPlainButtonStyle);
    firewallButton->setObjectName(QStringLiteral("firewallButton"));
    firewallButton->setToolTip(utf8(kFirewallTip));
    buttons->addWidget(firewallButton);
    buttons->addStretch();
    column->addLayout(buttons);

    shareSourceLabel = mkLabel(utf8(kShareSource));
    shareSourceLabel->setObjectName(QStringLiteral("shareSourceLabel"));
    shareSourceLabel->setWordWrap(true);
    column->addWidget(shareSourceLabel);
    shareStatusLabel = mkLabel(utf8(kShareOff), theme::kPageFieldLabel);
    shareStatusLabel->setObjectName(QStringLiteral("shareStatusLabel"));
    column->addWidget(shareStatusLabel);
    shareLogLabel = mkLabel(QString(), kShareLogStyle);
    shareLogLabel->setObjectName(QStringLiteral("shareLogLabel"));
    shareLogLabel->setWordWrap(true);
    // Log lines quote file names that phones asked for: shown as they are, never read
    // as markup.
    shareLogLabel->setTextFormat(Qt::PlainText);
    column->addWidget(shareLogLabel);
}

QString SettingsPanel::defaultSaveFormat() const
{
    return defaultFormatCombo->currentText();
}

void SettingsPanel::setDefaultSaveFormat(const QString& extension)
{
    const int index = defaultFormatCombo->findText(extension, Qt::MatchExactly);
    if (index >= 0)
        defaultFormatCombo->setCurrentIndex(index);
}

bool SettingsPanel::plainPlayDefault() const
{
    return plainPlayCheck->isChecked();
}

void SettingsPanel::showLyricSharing(bool on)
{
    const QSignalBlocker quiet(lyricShareCheck);
    lyricShareCheck->setChecked(on);
}

void SettingsPanel::appendShareLog(const QString& line)
{
    shareLogLabel->setText(line);
}

void SettingsPanel::setShareRunning(bool on)
{
    shareToggleButton->setChecked(on);
    shareToggleButton->setText(utf8(on ? kShareStop : kShareStart));
    shareStatusLabel->setText(utf8(on ? kShareOn : kShareOff));
}

void SettingsPanel::setShareDirText(const QString& dir)
{
    if (dir.isEmpty())
        return;
    shareDir = dir;
    shareSourceLabel->setText(utf8(kShareSourceExtra) + dir);
}

void SettingsPanel::openHelp()
{
    QDialog dialog(this);
    dialog.setWindowTitle(utf8("📖 使用说明"));
    dialog.setMinimumSize(kGuideMinWidth, kGuideMinHeight);
    auto* column = new QVBoxLayout(&dialog);
    auto* guide = new QTextBrowser(&dialog);
    guide->setObjectName(QStringLiteral("guide"));
    // A click on a link inside the guide opens nothing, in the browser or in here.
    guide->setOpenExternalLinks(false);
    guide->setOpenLinks(false);
    guide->setStyleSheet(QLatin1String(kGuideBrowserStyle));
    guide->setHtml(utf8(kGuideHtml));
    column->addWidget(guide, 1);
    QPushButton* ok = mkBtn(QStringLiteral("OK"), kGuideOkStyle);
    column->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

void SettingsPanel::pickShareDir()
{
    const QString start = shareDir.isEmpty() ? QDir::homePath() : shareDir;
    const QString picked =
        QFileDialog::getExistingDirectory(this, utf8(kPickTitle), start, QFileDialog::ShowDirsOnly);
    if (picked.isEmpty())
        return;
    setShareDirText(picked);
    emit shareDirChanged(picked);
}

void SettingsPanel::toggleShare()
{
    // The click has flipped the button; it goes back until the window reports the
    // service's state through setShareRunning, so it never shows a wish as the state.
    const bool wanted = shareToggleButton->isChecked();
    shareToggleButton->setChecked(!wanted);
    if (!wanted) {
        emit shareToggleRequested(false);
        return;
    }
    emit shareToggleRequested(true);
    // The hint follows the start: the start's own log line would cover it otherwise.
    // Only a rule known to be missing is hinted at. ufw shows its rules to root alone, so
    // for its users the state is never known, also after the rules were added: a hint
    // then would be a false alarm on every start.
    if (shareToggleButton->isChecked()
        && firewall->ruleState({kShareHttpPort, kShareDiscoveryPort}) == Firewall::RuleState::Missing)
        shareLogLabel->setText(utf8(kNoRuleHint));
}

void SettingsPanel::allowFirewall()
{
    // The commands wait for the user's authorisation; meanwhile the window is painted
    // but takes no input, and the log line says what is being waited for.
    firewallButton->setEnabled(false);
    shareLogLabel->setText(utf8(kFirewallWorking));
    const Firewall::AllowResult result = firewall->allow({kShareHttpPort, kShareDiscoveryPort});
    shareLogLabel->setText(firewallReport(result));
    firewallButton->setEnabled(true);
}

} // namespace aurel
