#pragma once

#include "core/online/NoticeStream.h"

#include <QJsonArray>
#include <QObject>

class QNetworkReply;

namespace aurel {

// The connection to the notice channel: the event stream at the address of the setting
// "noticeUrl" (http or https only), read as it arrives and framed by NoticeStream. Every
// "notices" array that the stream offers is handed on by noticesOffered.
//
// The stream is kept open without a time-out. When a stream that the service answered
// with success ends, it is opened again after reopenDelayMs; a stream that could not be
// opened (no connection, an error status) is not tried again in this run, as no online
// request is retried. Nothing is ever shown about the channel itself.
//
// What a stream may cost is bounded whatever the service sends: the reply buffers at
// most kReadChunkBytes (the network thread waits meanwhile), the stream is read in
// pieces of that size, and a stream that goes on for more than
// NoticeStream::kMaxEventBytes without ending an event is cut off and counts as one
// that ended (opened again after reopenDelayMs). An error page is not read at all.
//
// GUI thread only.
class NoticeChannel : public QObject {
    Q_OBJECT

public:
    static constexpr int kReopenDelayMs = 5 * 60 * 1000;
    static constexpr qint64 kReadChunkBytes = 16 * 1024;

    explicit NoticeChannel(QObject* parent = nullptr, int reopenDelayMs = kReopenDelayMs);
    ~NoticeChannel() override;

    // Opens the stream when an address is set and no stream is open.
    void start();

signals:
    void noticesOffered(const QJsonArray& notices);

private:
    void onReadyRead();
    void onFinished();
    // Lets go of the reply (aborting it when it still runs) and, for a stream that was
    // open, opens it again after reopenDelayMs.
    void endStream(bool reopen);

    QNetworkReply* reply = nullptr;
    // The framing state of the open stream; a new stream starts a new one.
    NoticeStream stream;
    int reopenDelayMs;
};

} // namespace aurel
