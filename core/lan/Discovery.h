#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>

namespace aurel {

// The discovery exchange: a phone sends the datagram "AUREL-DISCOVER" to UDP port 45678
// (by broadcast or to an address), and the computer answers with two datagrams.

// The request token. The datagram must be exactly these bytes; a zero byte right after
// them ends the token, whatever follows it. A line end, another letter case or an
// empty datagram is no request.
constexpr const char* kDiscoveryRequest = "AUREL-DISCOVER";
bool isDiscoveryRequest(const char* datagram, size_t size);

// The two replies, in the order they are sent, as UTF-8 without terminator:
// "AUREL-HERE <advertised>:<httpPort>", then "AUREL-HERE <httpPort> ips=<ip,ip,...>".
QList<QByteArray> discoveryReplies(const QString& advertised, int httpPort, const QList<QString>& shareable);

// The log line of an answered request: the sender's address, the advertised one and the
// list sent.
QString discoveryLogLine(const QString& sender, const QString& advertised, const QList<QString>& shareable);

} // namespace aurel
