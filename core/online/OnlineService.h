#pragma once

#include <QString>
#include <QUrl>

namespace aurel::online {

// Settings (openSettings()) that hold the maker's service addresses. Each is empty by
// default, and then the service it names is never contacted. A base is a scheme and a
// host, optionally with a port and a path prefix ("https://example.org/aurel"); the
// fixed paths are appended to it.
inline constexpr char kUpdateBaseKey[] = "updateBase"; // + "/update/version_desktop.json"
inline constexpr char kCrashBaseKey[] = "crashBase";   // + "/crash?..."
inline constexpr char kStatsBaseKey[] = "statsBase";   // + "/stats/api/stats?..."
inline constexpr char kWebBaseKey[] = "webBase";       // the web site, opened at "/"
// The notice channel's event stream: its whole address, nothing is appended.
inline constexpr char kNoticeUrlKey[] = "noticeUrl";

// The setting `key` as text, trimmed; empty when it is not set. GUI thread (or any thread
// that may open the settings).
QString serviceSetting(const char* key);

// `base` (surrounding white space and trailing "/" dropped) followed by `path`, parsed
// strictly. Invalid (nothing is to be sent) unless the result is an http or https
// address with a host.
QUrl serviceUrl(const QString& base, const QString& path);

// An address that a link or a download may take us to: http or https with a host.
bool isWebAddress(const QUrl& url);

} // namespace aurel::online
