#include "core/online/UsageReport.h"

#include "aurel/Version.h"
#include "core/net/Net.h"
#include "core/online/DeviceCode.h"
#include "core/online/OnlineService.h"


namespace aurel::usage {

namespace {
// The whole report, answer included.
constexpr int kReportTimeoutMs = 8000;
}

QUrl reportUrl(const QString& base, const QString& deviceCode)
{
    if (deviceCode.isEmpty())
        return {};
    QUrl url = online::serviceUrl(base, QStringLiteral("/stats/api/stats"));
    if (!url.isValid())
        return {};
    url.setQuery(QStringLiteral("device=") + deviceCode + QStringLiteral("&platform=desktop&ver=")
                     + QLatin1String(kProgramVersion),
                 QUrl::TolerantMode);
    return url;
}

bool heartbeatReport()
{
    const QUrl url = reportUrl(online::serviceSetting(online::kStatsBaseKey), deviceCode());
    if (!url.isValid())
        return false;
    Net::sendIgnoringAnswer(url, kReportTimeoutMs);
    return true;
}

} // namespace aurel::usage
