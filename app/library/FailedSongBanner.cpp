#include "app/library/FailedSongBanner.h"

#include "app/shell/Theme.h"
#include "core/library/PerSongSettings.h"
#include "core/text/Utf8Text.h"

#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>

namespace aurel {

namespace {

const char* const kBanner = "⚠️ 疑难曲目 %1 首（检测失败已收录，点击处理）";
const char* const kFirstTip = "点击对全部疑难曲目做全方位检测（多窗口扫描）";
const char* const kTipHead = "疑难曲目（检测失败，自动全力重测 1 次后仍失败 → 等待你处理）：\n";
const char* const kTipTail = "点击选择：全力重测 / 手动指定频率 / 忽略原样播放";

} // namespace

FailedSongBanner::FailedSongBanner(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("failedSongBanner"));
    setStyleSheet(QLatin1String(theme::kFailedSongBanner));
    setCursor(Qt::PointingHandCursor);
    // Until songs are listed; the banner is hidden meanwhile.
    setToolTip(utf8(kFirstTip));
    hide();
}

void FailedSongBanner::showSongs(const QStringList& songs)
{
    shown = songs;
    setVisible(!shown.isEmpty());
    if (shown.isEmpty())
        return;
    setText(utf8(kBanner).arg(shown.size()));
    QString tip = utf8(kTipHead);
    for (const QString& path : std::as_const(shown)) {
        tip += utf8("· ") + QFileInfo(path).fileName();
        const QString reason = perSong::failureReason(path);
        if (!reason.isEmpty())
            tip += utf8("（") + reason + utf8("）");
        tip += QLatin1Char('\n');
    }
    tip += utf8(kTipTail);
    setToolTip(tip);
}

void FailedSongBanner::mousePressEvent(QMouseEvent* event)
{
    // Every press is the banner's: with no songs listed it does nothing.
    event->accept();
    if (!shown.isEmpty())
        showMenu();
}

void FailedSongBanner::showMenu()
{
    // Owned by the panel around the banner, not by the banner: the banner's own style
    // sheet would otherwise reach into the menu.
    QMenu menu(parentWidget());
    menu.setObjectName(QStringLiteral("failedSongMenu"));
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    // The songs as they are now: the requests name paths, never positions in the list,
    // which the receivers change.
    const QStringList songs = shown;
    QAction* retry = menu.addAction(utf8("🔁 自动全力重测全部"));
    menu.addSeparator();
    QList<QAction*> manual;
    for (const QString& path : songs)
        manual.append(menu.addAction(utf8("📝 手动指定：") + QFileInfo(path).fileName()));
    menu.addSeparator();
    QList<QAction*> ignore;
    for (const QString& path : songs)
        ignore.append(menu.addAction(utf8("🚫 忽略（原样播放）：") + QFileInfo(path).fileName()));

    const QAction* chosen = menu.exec(mapToGlobal(QPoint(0, height())));
    // The menu has closed before anything is emitted: the manual handler opens a dialog
    // of its own and every handler may change the list.
    if (!chosen)
        return;
    if (chosen == retry) {
        emit retryAllRequested();
        return;
    }
    for (int i = 0; i < songs.size(); ++i) {
        if (chosen == manual[i]) {
            emit manualHzRequested(songs[i]);
            return;
        }
        if (chosen == ignore[i]) {
            emit ignoreRequested(songs[i]);
            return;
        }
    }
}

} // namespace aurel
