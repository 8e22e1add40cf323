#include "core/lan/LanHttp.h"

#include "core/lan/LanServer.h"
#include "platform/net/Socket.h"

#include <QStringList>

#include <array>
#include <chrono>

namespace aurel {
namespace {

// The request head may hold this many bytes; past that, reading stops.
constexpr qsizetype kHeadLimitBytes = 65535;
constexpr size_t kReceiveBytes = 8192;
// The whole head must arrive within this time, however slowly it trickles in.
constexpr auto kHeadDeadline = std::chrono::seconds(30);
// A phone that takes no data for this long is given up.
constexpr auto kSendTimeout = std::chrono::seconds(60);
// A name quoted in a log line is cut to this many characters.
constexpr qsizetype kLoggedNameChars = 200;

constexpr std::array<const char*, 21> kAudioExts = {
    "mp3", "wav", "flac", "ogg", "oga",  "m4a", "m4b", "aac",  "opus", "wma", "ape",
    "wv",  "tta", "aiff", "aif", "caf", "amr", "ac3", "mp4", "mka",  "webm"};

const QByteArray kMethodNotAllowed = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";

// A prepared reply of the plain routes.
struct Reply {
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QByteArray extraHeaders; // each line ends in CR LF
    QByteArray body;
};

QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

QByteArray contentTypeLine(const QByteArray& type)
{
    if (type == "application/json")
        return "Content-Type: application/json; charset=utf-8\r\n";
    if (type == "audio/mpeg" || type == "audio/x-wav" || type == "text/plain")
        return "Content-Type: " + type + "\r\n";
    return "Content-Type: application/octet-stream\r\n";
}

void sendReply(const Socket& socket, const Reply& reply)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + statusText(reply.status)
                       + "\r\nServer: aurel-lan/1.0\r\n" + contentTypeLine(reply.contentType)
                       + reply.extraHeaders + "Content-Length: " + QByteArray::number(reply.body.size())
                       + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket.sendAll(bytes);
}

QByteArray jsonError(const char* text)
{
    return QByteArray("{\"error\":\"") + text + "\"}";
}

// A name for a log line: control characters shown as U+FFFD, and cut, so that a phone
// cannot forge extra lines or flood the view with its name.
QString loggedName(const QString& name)
{
    QString shown = name.left(kLoggedNameChars);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    if (name.size() > kLoggedNameChars)
        shown += QStringLiteral("…");
    return shown;
}

void logRequest(LanServer* server, const QByteArray& method, const QString& name)
{
    if (server)
        emit server->logMessage(QStringLiteral("📥 %1  %2").arg(QString::fromLatin1(method), loggedName(name)));
}

// Reads until the blank line that ends the head. False when the peer closed, the
// deadline passed, or the head grew past the limit without ending.
bool readHead(const Socket& socket, QByteArray* buffer)
{
    const auto deadline = std::chrono::steady_clock::now() + kHeadDeadline;
    char chunk[kReceiveBytes];
    while (!buffer->contains("\r\n\r\n")) {
        if (buffer->size() > kHeadLimitBytes)
            return false;
        const long got = socket.receiveUntil(chunk, sizeof chunk, deadline);
        if (got <= 0)
            return false;
        buffer->append(chunk, got);
    }
    return true;
}

// The name a request target asks for: the query cut off, the leading slashes removed,
// the bytes up to a zero byte taken as Latin-1 and percent-decoded.
QString requestName(QByteArray target)
{
    if (const qsizetype query = target.indexOf('?'); query >= 0)
        target.truncate(query);
    qsizetype slashes = 0;
    while (slashes < target.size() && target[slashes] == '/')
        ++slashes;
    target.remove(0, slashes);
    if (const qsizetype zero = target.indexOf('\0'); zero >= 0)
        target.truncate(zero);
    return urlDecode(QString::fromLatin1(target));
}

// A name no file may carry: a zero byte or another control character, which could cut
// a path short or forge a log line.
bool hasControlCharacter(const QString& name)
{
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString urlDecode(const QString& s)
{
    const QByteArray in = s.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out.append(char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return QString::fromUtf8(out);
}

bool isAudioName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    for (const char* ext : kAudioExts)
        if (suffix == QLatin1String(ext))
            return true;
    return false;
}

void handleClient(const Socket& socket, const QString& sharedFolder, LanServer* server)
{
    Q_UNUSED(sharedFolder);
    socket.setSendTimeout(kSendTimeout);
    QByteArray request;
    if (!readHead(socket, &request))
        return;
    const qsizetype firstBlank = request.indexOf(' ');
    const qsizetype secondBlank = firstBlank < 0 ? -1 : request.indexOf(' ', firstBlank + 1);
    if (secondBlank < 0)
        return;
    const QByteArray method = request.left(firstBlank);
    if (method != "GET") {
        socket.sendAll(kMethodNotAllowed);
        return;
    }
    const QString name = requestName(request.mid(firstBlank + 1, secondBlank - firstBlank - 1));

    Reply reply;
    if (hasControlCharacter(name)) {
        reply.status = 404;
        reply.contentType = "application/json";
        reply.body = jsonError("not found");
    } else if (name == QLatin1String("ping")) {
        reply.contentType = "text/plain";
        reply.body = "AUREL-OK";
    } else {
        reply.status = 404;
        reply.contentType = "application/json";
        reply.body = jsonError("not found");
    }
    sendReply(socket, reply);
    logRequest(server, method, name);
}

} // namespace aurel
