#include "core/lan/LanHttp.h"

#include "core/lan/ByteRange.h"
#include "core/lan/CatalogueDocuments.h"
#include "core/lan/LanServer.h"
#include "core/lan/ShareFolder.h"
#include "core/library/AudioFileNames.h"
#include "platform/net/Socket.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace aurel {
namespace {

// The request head may hold this many bytes; past that, reading stops.
constexpr qsizetype kHeadLimitBytes = 65535;
constexpr size_t kReceiveBytes = 8192;
// A phone that takes no data for this long is given up.
constexpr auto kSendTimeout = std::chrono::seconds(60);
// A name quoted in a log line is cut to this many characters.
constexpr qsizetype kLoggedNameChars = 200;
// File bodies go out in pieces of at most this many bytes.
constexpr qint64 kFileChunkBytes = 262144;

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

void logRequest(LanServer& server, const QByteArray& method, const QString& name)
{
    emit server.logMessage(QStringLiteral("📥 %1  %2").arg(QString::fromLatin1(method), loggedName(name)));
}

// Reads until the blank line that ends the head. False when the peer closed, a
// deadline passed (the first bytes' or the whole head's), or the head grew past the
// limit without ending.
bool readHead(const Socket& socket, const LanRequestDeadlines& deadlines, QByteArray* buffer)
{
    const auto accepted = std::chrono::steady_clock::now();
    const auto headDeadline = accepted + deadlines.head;
    const auto firstDeadline = std::min(accepted + deadlines.firstBytes, headDeadline);
    char chunk[kReceiveBytes];
    while (!buffer->contains("\r\n\r\n")) {
        if (buffer->size() > kHeadLimitBytes)
            return false;
        const long got = socket.receiveUntil(chunk, sizeof chunk, buffer->isEmpty() ? firstDeadline : headDeadline);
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

Reply jsonReply(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

// The file a name stands for: the catalogue's file of that name, else a file inside
// the shared folder. Empty when neither exists.
QString lookUpFile(const QString& name, const QString& sharedFolder, const LanServer& server)
{
    const QString mapped = server.offeredFiles()->pathOf(name);
    if (!mapped.isEmpty() && QFileInfo(mapped).isFile())
        return mapped;
    return resolveSharedName(sharedFolder, name);
}

QByteArray fileContentTypeLine(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp3"))
        return contentTypeLine("audio/mpeg");
    if (suffix == QLatin1String("wav"))
        return contentTypeLine("audio/x-wav");
    return contentTypeLine({});
}

// Streams the file (or the part of it the request asks for).
void serveFile(const Socket& socket, const QByteArray& request, const QByteArray& method, const QString& name,
               const QString& path, LanServer& server)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        sendReply(socket, jsonReply(404, jsonError("cannot open")));
        logRequest(server, method, name);
        return;
    }
    const qint64 size = file.size();
    const ByteRange range = chooseByteRange(request, size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        Reply reply = jsonReply(416, jsonError("range not satisfiable"));
        reply.extraHeaders = "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
        sendReply(socket, reply);
        return;
    }
    const bool partial = range.kind == ByteRange::Kind::Partial;
    const qint64 first = partial ? range.first : 0;
    const qint64 last = partial ? range.last : size - 1;
    if (!file.seek(first)) {
        // No 206 with an empty body: the phone would take it for the file's end.
        sendReply(socket, jsonReply(500, jsonError("cannot read")));
        logRequest(server, method, name);
        return;
    }
    QByteArray head = partial ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK";
    head += "\r\nServer: aurel-lan/1.0\r\n" + fileContentTypeLine(path) + "Accept-Ranges: bytes\r\n";
    if (partial)
        head += "Content-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/"
                + QByteArray::number(size) + "\r\n";
    head += "Content-Length: " + QByteArray::number(last - first + 1) + "\r\nConnection: close\r\n\r\n";
    if (socket.sendAll(head)) {
        QByteArray chunk;
        for (qint64 remaining = last - first + 1; remaining > 0;) {
            chunk = file.read(std::min(remaining, kFileChunkBytes));
            if (chunk.isEmpty() || !socket.sendAll(chunk))
                break; // the file shrank, or the phone went away
            remaining -= chunk.size();
        }
    }
    emit server.logMessage(QStringLiteral("📥 %1 %2  %3-%4/%5")
                               .arg(QString::fromLatin1(method), loggedName(name), QString::number(first),
                                    QString::number(last), QString::number(size)));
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
    return isSoundFileExtension(name.mid(dot + 1).toLower());
}

void handleClient(const Socket& socket, const QString& sharedFolder, LanServer& server,
                  const LanRequestDeadlines& deadlines)
{
    socket.setSendTimeout(kSendTimeout);
    QByteArray request;
    if (!readHead(socket, deadlines, &request))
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
        // Refused before any look-up: no such name is a file's.
        reply = jsonReply(404, jsonError("not found"));
    } else if (name == QLatin1String("ping")) {
        reply.contentType = "text/plain";
        reply.body = "AUREL-OK";
    } else if (name == QLatin1String("list.json")) {
        reply = jsonReply(200, buildFileListJson(server));
    } else if (name == QLatin1String("lists.json")) {
        reply = jsonReply(200, buildListsJson(server));
    } else if (name == QLatin1String("convert432")) {
        reply = jsonReply(501, jsonError("use direct file URL playback instead"));
    } else if (!name.isEmpty() && isAudioName(name)) {
        const QString path = lookUpFile(name, sharedFolder, server);
        if (!path.isEmpty()) {
            serveFile(socket, request, method, name, path, server);
            return;
        }
        reply = jsonReply(404, jsonError("file not found"));
    } else {
        reply = jsonReply(404, jsonError("not found"));
    }
    sendReply(socket, reply);
    logRequest(server, method, name);
}

} // namespace aurel
