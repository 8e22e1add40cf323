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
// GUI thread only.
class NoticeChannel : public QObject {
    Q_OBJECT

public:
    static constexpr int kReopenDelayMs = 5 * 60 * 1000;

    explicit NoticeChannel(QObject* parent = nullptr, int reopenDelayMs = kReopenDelayMs);
    ~NoticeChannel() override;

    // Opens the stream when an address is set and no stream is open.
    void start();

signals:
    void noticesOffered(const QJsonArray& notices);

private:
    void onReadyRead();
    void onFinished();

    QNetworkReply* reply = nullptr;
    // The framing state of the open stream; a new stream starts a new one.
    NoticeStream stream;
    int reopenDelayMs;
};

} // namespace aurel
