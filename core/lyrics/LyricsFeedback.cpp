/*
 * Turns a user's verdict on a song's lyrics into the JSON for the service, and the reply into a
 * status line. For an upload, the chosen file is first size-checked and decoded by
 * readFeedbackFile, and its text then goes into feedbackBody. feedbackObject and serviceAccepted
 * also serve the automatic contributions, so changing them changes both.
 */
#include "core/lyrics/LyricsFeedback.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <string>

namespace aurel::lyrics {

FeedbackFile readFeedbackFile(const QString& path)
{
    FeedbackFile result;
    const QFileInfo info(path);
    // isFile follows symbolic links, so a link to a regular file passes.
    if (!info.isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // One byte more than allowed tells a file over the limit, without reading it all.
    const QByteArray bytes = file.read(kMaxFeedbackFileBytes + 1);
    // A file of exactly 65536 bytes still passes; a larger one is refused whole rather than cut
    // off.
    if (bytes.size() > kMaxFeedbackFileBytes) {
        result.status = FeedbackFile::Status::TooLarge;
        return result;
    }
    // An empty file gives no bytes, decodes to empty text and so ends as Empty.
    const std::string text = decodeTextSmart(std::string(bytes.constData(), size_t(bytes.size())));
    result.text = QString::fromStdString(text);
    result.status = result.text.trimmed().isEmpty() ? FeedbackFile::Status::Empty : FeedbackFile::Status::Ok;
    return result;
}

QString feedbackReasonName(FeedbackReason reason)
{
    switch (reason) {
    case FeedbackReason::NotMatch:
        return QStringLiteral("notmatch");
    case FeedbackReason::Timing:
        return QStringLiteral("timing");
    case FeedbackReason::Upload:
        break;
    }
    return QStringLiteral("upload");
}

QJsonObject feedbackObject(const ServiceSong& song, FeedbackReason reason, const QString& deviceCode)
{
    QJsonObject object;
    object.insert(QLatin1String("title"), song.title);
    object.insert(QLatin1String("artist"), song.artist);
    object.insert(QLatin1String("album"), song.album);
    // Present even when the length is unknown, then as 0; the lookup query leaves it out instead.
    object.insert(QLatin1String("duration"), serviceDurationSec(song.durationSec));
    object.insert(QLatin1String("reason"), feedbackReasonName(reason));
    object.insert(QLatin1String("dc"), deviceCode);
    return object;
}

QByteArray feedbackBody(const ServiceSong& song, FeedbackReason reason, const QString& deviceCode,
                        const QString& lrcText)
{
    QJsonObject object = feedbackObject(song, reason, deviceCode);
    if (reason == FeedbackReason::Upload)
        object.insert(QLatin1String("lrc"), lrcText);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool serviceAccepted(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Only a JSON true counts: "ok" as 1 or as the text "true" reads as not accepted.
    return document.isObject() && document.object().value(QLatin1String("ok")).toBool();
}

QString feedbackResultText(FeedbackReason reason, bool accepted)
{
    if (!accepted)
        return QString::fromUtf8("⚠️ 反馈没提交成功（网络问题），稍后再试一次");
    switch (reason) {
    case FeedbackReason::NotMatch:
        return QString::fromUtf8("✅ 收到，谢谢！会尽快修这首的歌词");
    case FeedbackReason::Timing:
        return QString::fromUtf8("✅ 收到，谢谢！会尽快修这首的时间轴");
    case FeedbackReason::Upload:
        break;
    }
    return QString::fromUtf8("✅ 收到，审核通过后这首就用你的歌词");
}

} // namespace aurel::lyrics
