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

    // "AurelApp/<kProgramVersion> (Windows; Qt)", "AurelApp/2.1.7 (Windows; Qt)" for
    // 2.1.7: the agent sent when a caller gives none.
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

    // The same requests for an answer that is read whole into memory (a description,
    // lyrics, an acknowledgement): timeoutMs bounds the whole request as well as its
    // silence (limitTime), and an answer past maxBytes is dropped (limitBody).
    static QNetworkReply* getBounded(const QUrl& url, int timeoutMs, qint64 maxBytes);
    static QNetworkReply* postJsonBounded(const QUrl& url, const QByteArray& json, int timeoutMs, qint64 maxBytes);

    // A GET whose answer nobody reads (the usage report, a crash record): the reply
    // takes no more of the answer than a small buffer, ends within timeoutMs whatever
    // the server does, and deletes itself when it has finished.
    static void sendIgnoringAnswer(const QUrl& url, int timeoutMs);

    // The data of a finished reply: whatever the server sent, also with an error status
    // (an error page or error JSON reaches the caller; test error() before acting on
    // it). Empty for a null reply and for a failed reply that delivered nothing. A reply
    // cut off by its time-out (or aborted by its owner) has been closed by the network
    // library with whatever had arrived, so its body is empty too; a reply whose server
    // hung up mid-transfer keeps the part that arrived.
    static QByteArray body(QNetworkReply* reply);

    // Drops a reply that grows past maxBytes: body() gives nothing for it. The reply
    // buffers no more than maxBytes and one more network read (the network thread
    // waits meanwhile), and it is aborted as soon as it announces a larger body or
    // holds more than that (it then finishes with OperationCanceledError); a reply that
    // arrived whole before that could happen is refused by body(). Call it right after
    // get() or postJson(), for replies read whole into memory.
    static void limitBody(QNetworkReply* reply, qint64 maxBytes);

    // Aborts a reply that has not finished deadlineMs after this call, however steadily
    // its data flows: the transfer time-out only ends silence, so a server that sends
    // one byte at a time would otherwise keep the request open for ever. The reply then
    // finishes with OperationCanceledError. For requests with a small answer, whose
    // time-out is meant for the whole request; never for the installer download.
    static void limitTime(QNetworkReply* reply, int deadlineMs);
};

} // namespace aurel
