/*
 * Collects a report on a song's lyrics and posts it to the lyrics service. ask() runs the steps in
 * order: song and address checks, the reason menu, the file dialog for an upload, then the
 * request. The answer arrives later in onReply(), which gets the reason and cache location from
 * the handler's captures and not from members, so overlapping reports don't mix.
 */
#include "app/lyrics/LyricsFeedbackFlow.h"

#include "app/shell/Theme.h"
#include "core/net/Net.h"
#include "core/online/DeviceCode.h"
#include "core/text/Utf8Text.h"

#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QWidget>

namespace aurel {

namespace {

constexpr int kFeedbackTimeoutMs = 12000;

constexpr auto kMenuStyle = theme::join<
    "QMenu{background:#22143a; color:", theme::kDialogText, "; border:1px solid ", theme::kFace,
    ";}QMenu::item{padding:7px 18px;} "
    "QMenu::item:selected{background:", theme::kFace, ";}">;
const char* const kBoxTitle = "奥瑞播放器";
const char* const kSending = "⏳ 正在提交歌词反馈...";
const char* const kNoService = "⚠️ 还没有设置歌词服务地址，反馈发不出去";

} // namespace

LyricsFeedbackFlow::LyricsFeedbackFlow(QWidget* parentWindow)
    : QObject(parentWindow)
    , window(parentWindow)
{
}

LyricsFeedbackFlow::~LyricsFeedbackFlow() = default;

void LyricsFeedbackFlow::ask(const QString& path)
{
    if (path.isEmpty())
        return;
    // A song without a title is dropped silently, before the address check, so no status message
    // appears for it.
    const lyrics::ServiceSong song = lyrics::serviceSongFor(path);
    if (song.title.isEmpty())
        return;
    const QUrl url = lyrics::lyricsServiceUrl(lyrics::lyricsServiceBase(), QStringLiteral("/lyric/feedback"));
    if (!url.isValid()) {
        // Asking for a reason and a file that can go nowhere would waste the user's time.
        emit statusChanged(utf8(kNoService));
        return;
    }

    // The menu and the file dialog run nested event loops in which this object can be destroyed
    // with its window. `self` then turns null, so it has to be tested after each of them, before
    // any member is used or a signal is emitted.
    const QPointer<LyricsFeedbackFlow> self(this);
    const std::optional<lyrics::FeedbackReason> reason = chooseReason();
    if (!self || !reason)
        return;
    // Stays empty for the two reasons that need no file.
    QString lrcText;
    if (*reason == lyrics::FeedbackReason::Upload) {
        const std::optional<QString> chosen = chooseLrcText();
        if (!self || !chosen)
            return;
        lrcText = *chosen;
    }

    // Folder and key are worked out before sending, so the reply acts on the cache entry of the
    // song reported, whatever is playing by then.
    const QString folder = lyrics::lyricsCacheDir();
    const QString key = lyrics::lyricsCacheKey(song.title, song.artist);
    const QByteArray body = lyrics::feedbackBody(song, *reason, deviceCode(), lrcText);
    emit statusChanged(utf8(kSending));
    QNetworkReply* reply = Net::postJsonBounded(url, body, kFeedbackTimeoutMs, lyrics::kMaxLyricsReplyBytes);
    const lyrics::FeedbackReason sent = *reason;
    // With `this` as context, the handler is dropped if this object goes before the reply
    // finishes.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, sent, folder, key] { onReply(reply, sent, folder, key); });
    // The reply is its own context here, so it is freed even when this object has gone.
    // deleteLater waits for the event loop, which leaves the body readable in onReply().
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

std::optional<lyrics::FeedbackReason> LyricsFeedbackFlow::chooseReason()
{
    QMenu menu(window);
    menu.setStyleSheet(QLatin1String(kMenuStyle));
    QAction* notMatch = menu.addAction(utf8("① 这首不是这首歌的歌词"));
    QAction* timing = menu.addAction(utf8("② 歌词是对的，但时间轴错位"));
    QAction* upload = menu.addAction(utf8("③ 我有正确的 .lrc，上传"));
    menu.addSeparator();
    menu.addAction(utf8("取消"));
    // Dismissing the menu gives null and "取消" gives an action that is not compared below; both end
    // as no reason.
    const QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == notMatch)
        return lyrics::FeedbackReason::NotMatch;
    if (chosen == timing)
        return lyrics::FeedbackReason::Timing;
    if (chosen == upload)
        return lyrics::FeedbackReason::Upload;
    return std::nullopt;
}

std::optional<QString> LyricsFeedbackFlow::chooseLrcText()
{
    const QString path = QFileDialog::getOpenFileName(window, utf8("选择正确的歌词文件（.lrc）"), QString(),
                                                      utf8("歌词文件 (*.lrc);;所有文件 (*)"));
    if (path.isEmpty())
        return std::nullopt;
    const lyrics::FeedbackFile file = lyrics::readFeedbackFile(path);
    const char* warning = nullptr;
    switch (file.status) {
    case lyrics::FeedbackFile::Status::Ok:
        // The only way out with a text. The other statuses each set `warning`, show it and return
        // nothing, which makes ask() end without sending; the dialog is not opened again.
        return file.text;
    case lyrics::FeedbackFile::Status::Unreadable:
        warning = "这个文件打不开，换一个试试。";
        break;
    case lyrics::FeedbackFile::Status::TooLarge:
        warning = "歌词文件太大了（上限 64KB），请检查是不是选错了文件。";
        break;
    case lyrics::FeedbackFile::Status::Empty:
        warning = "这个文件是空的，没内容可提交。";
        break;
    }
    QMessageBox::warning(window, utf8(kBoxTitle), utf8(warning), QMessageBox::Ok);
    return std::nullopt;
}

void LyricsFeedbackFlow::onReply(QNetworkReply* reply, lyrics::FeedbackReason reason, const QString& folder,
                                 const QString& key)
{
    const bool accepted = lyrics::serviceAccepted(Net::body(reply));
    // Both conditions matter: a refused report keeps the cached lyrics, and so does an accepted
    // timing report or upload. The cache is cleared before the status signal, so a slot that looks
    // the lyrics up at once no longer meets the old entry.
    if (accepted && reason == lyrics::FeedbackReason::NotMatch)
        lyrics::forgetCachedLyrics(folder, key);
    emit statusChanged(lyrics::feedbackResultText(reason, accepted));
}

} // namespace aurel
