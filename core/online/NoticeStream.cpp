#include "core/online/NoticeStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace aurel {

namespace {

const QByteArray kEventEnd = QByteArrayLiteral("\n\n");
const QString kDataField = QStringLiteral("data:");

void readEvent(const QByteArray& bytes, QList<QJsonArray>& offers)
{
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(kDataField))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line.mid(kDataField.size()).trimmed().toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("notices")))
            offers.append(object.value(QLatin1String("notices")).toArray());
    }
}

} // namespace

QList<QJsonArray> NoticeStream::feed(const QByteArray& bytes)
{
    pending += bytes;
    QList<QJsonArray> offers;
    for (;;) {
        const qsizetype end = pending.indexOf(kEventEnd);
        if (end < 0)
            break;
        if (skippingEvent)
            skippingEvent = false;
        else
            readEvent(pending.left(end), offers);
        pending.remove(0, end + kEventEnd.size());
    }
    if (pending.size() > kMaxEventBytes) {
        // Too long to be a notice. A line feed at the very end may be the first half of
        // the event's end, so it stays.
        const bool lineFeedLast = pending.endsWith('\n');
        pending.clear();
        if (lineFeedLast)
            pending.append('\n');
        skippingEvent = true;
    }
    return offers;
}

} // namespace aurel
