#include "core/online/SeenNotices.h"

#include "platform/settings/Settings.h"

#include <QJsonValue>

namespace aurel::notices {

namespace {
constexpr char kSeenKey[] = "seen_notices";
}

QStringList seenNotices()
{
    return openSettings()->value(QLatin1String(kSeenKey)).toStringList();
}

QJsonObject pickNotice(const QJsonArray& offered, const QStringList& seen)
{
    for (const QJsonValue& value : offered) {
        if (!value.isObject())
            continue;
        const QJsonObject notice = value.toObject();
        const QString id = notice.value(QLatin1String("id")).toString();
        const bool once = notice.value(QLatin1String("once")).toBool(true);
        if (!id.isEmpty() && (!once || !seen.contains(id)))
            return notice;
    }
    return {};
}

void rememberNotice(const QString& id)
{
    if (id.isEmpty())
        return;
    const auto settings = openSettings();
    QStringList seen = settings->value(QLatin1String(kSeenKey)).toStringList();
    if (!seen.contains(id))
        seen.append(id);
    while (seen.size() > kMaxSeen)
        seen.removeFirst();
    settings->setValue(QLatin1String(kSeenKey), seen);
}

} // namespace aurel::notices
