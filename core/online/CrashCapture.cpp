#include "core/online/CrashCapture.h"

#include "aurel/Version.h"
#include "core/net/Net.h"
#include "core/online/OnlineService.h"
#include "platform/crash/CrashHandlers.h"
#include "platform/settings/DataFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace aurel::crash {

namespace {

constexpr int kMaxUploads = 5;
// Each upload as a whole, answer included.
constexpr int kUploadTimeoutMs = 6000;
// A record line is at most 255 characters with its line end: five of them is all that
// is ever sent, so no more than that is read.
constexpr qint64 kRecordBytes = 256;
constexpr qint64 kReadLimit = kMaxUploads * kRecordBytes;

// What the handlers write: a kind in lower-case letters, a decimal code and a 64-bit
// address in hexadecimal.
bool isRecord(const QByteArray& line)
{
    static const QRegularExpression form(QStringLiteral("^[a-z]{1,16}\\|[0-9]{1,20}\\|[0-9A-F]{16}$"));
    return form.match(QString::fromLatin1(line)).hasMatch();
}

// The operating system and the computer's name.
QString machineDescription()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" | ") + QSysInfo::machineHostName();
}

QUrl uploadUrl(const QString& base, const QString& machine, const QByteArray& record)
{
    QUrl url = online::serviceUrl(base, QStringLiteral("/crash"));
    const QByteArray query = "ver=" + QUrl::toPercentEncoding(QLatin1String(kProgramVersion))
                             + "&dev=" + QUrl::toPercentEncoding(machine)
                             + "&err=" + QUrl::toPercentEncoding(QString::fromUtf8(record))
                             + "&platform=desktop";
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace

QString pendingPath()
{
    return localDataDir() + QStringLiteral("/AurelPlayer/crash_pending.txt");
}

void install()
{
    const QString path = pendingPath();
    QDir().mkpath(QFileInfo(path).path());
    installCrashHandlers(QFile::encodeName(path).toStdString());
}

void flushPending()
{
    const QString base = online::serviceSetting(online::kCrashBaseKey);
    if (!online::serviceUrl(base, QStringLiteral("/crash")).isValid())
        return;
    QFile file(pendingPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray head = file.read(kReadLimit);
    const bool cut = !file.atEnd();
    file.close();
    file.remove();

    QList<QByteArray> lines = head.split('\n');
    // A line cut off by the read limit is not a record.
    if (cut && !head.endsWith('\n'))
        lines.removeLast();
    const QString machine = machineDescription();
    int sent = 0;
    for (const QByteArray& line : std::as_const(lines)) {
        const QByteArray record = line.trimmed();
        if (sent == kMaxUploads)
            break;
        if (!isRecord(record))
            continue;
        Net::sendIgnoringAnswer(uploadUrl(base, machine, record), kUploadTimeoutMs);
        ++sent;
    }
}

} // namespace aurel::crash
