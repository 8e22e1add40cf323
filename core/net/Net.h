#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace aurel {

// The one way the program talks HTTP to the maker's online service (lyrics lookup,
// contribution and feedback, update check and download, crash upload, usage report).
// Every request carries the same headers, goes out as HTTP/1.1 and has a transfer
// time-out. Requests are never retried and never logged; Net keeps no record of them.
//
// GUI thread only: the manager and every reply belong to the GUI thread, so reply
// signals arrive in its event loop.
class Net {
public:
    Net() = delete;

    // The process-wide network manager, created on the first call and kept until the
    // process ends. Redirects are followed except from https to http.
    static QNetworkAccessManager* mgr();

    // "AurelApp/2.1.7 (Windows; Qt)": the agent sent when a caller gives none.
    static QString userAgent();

    // Start a GET (or a POST of a JSON body) and return its reply at once, unfinished.
    // timeoutMs is a transfer time-out: the request is aborted when no data moves for
    // that long, however long the whole transfer takes. An empty agent sends
    // userAgent().
    //
    // The caller owns the reply: it connects `finished` with a context object on the
    // GUI thread, reads the reply there (usually through body()) and calls deleteLater
    // in that handler. Network errors, HTTP error statuses and time-outs all arrive as
    // a finished reply whose error() is set.
    static QNetworkReply* get(const QUrl& url, int timeoutMs, const QString& agent = QString());
    static QNetworkReply* postJson(const QUrl& url, const QByteArray& json, int timeoutMs,
                                   const QString& agent = QString());

    // The data of a finished reply: whatever the server sent, also with an error status
    // (an error page or error JSON reaches the caller; test error() before acting on
    // it). Empty for a null reply and for a failed reply that delivered nothing. A reply
    // cut off by its time-out (or aborted by its owner) has been closed by the network
    // library with whatever had arrived, so its body is empty too; a reply whose server
    // hung up mid-transfer keeps the part that arrived.
    static QByteArray body(QNetworkReply* reply);

    // Drops a reply that grows past maxBytes: body() gives nothing for it. While it
    // downloads, it is aborted as soon as it announces a larger body or more than that
    // has arrived (it then finishes with OperationCanceledError); a reply that arrived
    // whole before that could happen is refused by body(). Call it right after get() or
    // postJson(), for replies read whole into memory.
    static void limitBody(QNetworkReply* reply, qint64 maxBytes);
};

} // namespace aurel
