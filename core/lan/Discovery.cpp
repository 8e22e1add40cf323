/*
 * Recognises a phone's discovery datagram and composes the replies and the log line for it;
 * LanServer::answerDiscovery does the receiving and sending.
 */
#include "core/lan/Discovery.h"

#include <QStringList>

#include <cstring>

namespace aurel {

bool isDiscoveryRequest(const char* datagram, size_t size)
{
    const size_t length = std::strlen(kDiscoveryRequest);
    if (size < length || std::memcmp(datagram, kDiscoveryRequest, length) != 0)
        return false;
    // The datagram has no terminator of its own, so the byte after the 14-byte token is read only
    // when size exceeds 14.
    return size == length || datagram[length] == '\0';
}

QList<QByteArray> discoveryReplies(const QString& advertised, int httpPort, const QList<QString>& shareable)
{
    const QString port = QString::number(httpPort);
    const QString ips = QStringList(shareable).join(',');
    return {QStringLiteral("AUREL-HERE %1:%2").arg(advertised, port).toUtf8(),
            QStringLiteral("AUREL-HERE %1 ips=%2").arg(port, ips).toUtf8()};
}

QString discoveryLogLine(const QString& sender, const QString& advertised, const QList<QString>& shareable)
{
    return QStringLiteral("📡 发现已回应 %1 → 可达 %2  ips=%3")
        .arg(sender, advertised, QStringList(shareable).join(','));
}

} // namespace aurel
