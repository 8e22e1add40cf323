#include "core/online/OnlineService.h"

#include "platform/settings/Settings.h"

namespace aurel::online {

QString serviceSetting(const char* key)
{
    return openSettings()->value(QLatin1String(key)).toString().trimmed();
}

QUrl serviceUrl(const QString& base, const QString& path)
{
    QString root = base.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty())
        return {};
    const QUrl url(root + path, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

bool isWebAddress(const QUrl& url)
{
    // QUrl keeps the scheme in lower case.
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace aurel::online
