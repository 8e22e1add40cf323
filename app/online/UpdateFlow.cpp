#include "app/online/UpdateFlow.h"

#include "app/shell/Theme.h"
#include "core/online/Updater.h"
#include "core/text/Utf8Text.h"
#include "platform/ui/InstallerHandOver.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace aurel {

namespace {

// The installer has a second to come up before the program goes.
constexpr int kQuitDelayMs = 1000;

const char* const kDownloadingText = "⬇️ 下载中...";
const char* const kDownloadingTip = "正在下载新版本安装包";

// A modal box over `parent` whose text is shown as it is: a version name or a note
// from the update service never becomes markup. True when `accept` was clicked. The box
// lives on the heap behind a QPointer: the nested event loop may delete the parent,
// and the box with it.
bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton accept)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    if (!box)
        return false;
    const bool accepted = box->standardButton(box->clickedButton()) == accept;
    delete box;
    return accepted;
}

void tell(QWidget* parent, const QString& title, const QString& text)
{
    ask(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace

UpdateFlow::UpdateFlow(QPushButton* button, QWidget* window, Updater* updater,
                       std::unique_ptr<InstallerHandOver> handOver, QObject* parent)
    : QObject(parent)
    , button(button)
    , window(window)
    , updater(updater)
    , handOver(std::move(handOver))
{
    connect(updater, &Updater::updateAvailable, this, &UpdateFlow::onUpdateAvailable);
    connect(updater, &Updater::upToDate, this, &UpdateFlow::onUpToDate);
    connect(updater, &Updater::checkFailed, this, &UpdateFlow::onCheckFailed);
    connect(updater, &Updater::downloadProgress, this, [this](int percent) { onDownloadProgress(percent); });
    connect(updater, &Updater::downloadFinished, this, &UpdateFlow::onDownloadFinished);
}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::startUpdateCheck(bool silent)
{
    updateSilent = silent;
    if (updateDownloading)
        return;
    if (silent || !updateKnown)
        updater->checkAsync();
    else
        promptDownload();
}

void UpdateFlow::onUpdateAvailable(const QString& versionName, const QString& note, const QString& url,
                                   const QString& sha256)
{
    updateVersionName = versionName;
    updateNote = note;
    updateUrl = url;
    updateSha256 = sha256;
    updateKnown = true;
    button->setStyleSheet(QLatin1String(theme::kUpdateButtonKnown));
    showKnownVersion("🔄 发现新版 %1", "点击下载并安装新版本");
    if (!updateSilent)
        promptDownload();
}

void UpdateFlow::onUpToDate(const QString& message)
{
    if (!updateSilent)
        tell(window, utf8("检查更新"), message);
}

void UpdateFlow::onCheckFailed(const QString& message)
{
    if (!updateSilent)
        tell(window, utf8("检查更新"), utf8("检查失败：") + message);
}

void UpdateFlow::promptDownload()
{
    if (!updateKnown || updateDownloading)
        return;
    // Both values are put in at once: a "%2" inside the version name stays as it is.
    const QString question = utf8("奥瑞播放器 新版本 %1 已发布\n\n%2\n\n是否现在下载更新？").arg(updateVersionName, updateNote);
    if (!ask(window, QMessageBox::Question, utf8("发现新版本"), question, QMessageBox::Yes | QMessageBox::No,
             QMessageBox::Yes))
        return;
    // The answer may come after a download started another way; one at a time.
    if (updateDownloading)
        return;
    showDownloading();
    updater->downloadAsync(updateUrl, updateSha256, Updater::installerPath());
}

void UpdateFlow::showDownloading()
{
    updateDownloading = true;
    button->setText(utf8(kDownloadingText));
    button->setToolTip(utf8(kDownloadingTip));
}

void UpdateFlow::showKnownVersion(const char* textPattern, const char* tooltip)
{
    button->setText(utf8(textPattern).arg(updateVersionName));
    button->setToolTip(utf8(tooltip));
}

void UpdateFlow::onDownloadProgress(int percent)
{
    if (percent >= 0) {
        updateDownloading = true;
        button->setText(utf8("⬇️ 下载中 %1%").arg(percent));
    } else if (percent == Updater::kNoTotal) {
        showDownloading();
    } else if (percent == Updater::kDownloadFailed) {
        updateDownloading = false;
        showKnownVersion("🔄 发现新版 %1（下载失败）", "网络异常或下载中断，点击重试");
    } else if (percent == Updater::kDownloadUnverified) {
        updateDownloading = false;
        showKnownVersion("🔄 发现新版 %1（校验失败）", "下载的安装包与更新源的校验值不符，已删除，点击重试");
    }
}

void UpdateFlow::onDownloadFinished(const QString& path)
{
    updateDownloading = false;
    tell(window, utf8("更新"), utf8("下载完成，安装包已通过校验。将打开它所在的文件夹，请运行其中的安装程序（安装完成后请重启软件）"));
    if (!handOver->handOver(path)) {
        // Nothing will replace the program: it stays, and says where the file is.
        showKnownVersion("🔄 发现新版 %1", "点击下载并安装新版本");
        tell(window, utf8("更新"), utf8("无法打开安装包所在的文件夹。安装包已下载并通过校验，位于：\n%1").arg(path));
        return;
    }
    QTimer::singleShot(kQuitDelayMs, this, &UpdateFlow::quitRequested);
}

} // namespace aurel
