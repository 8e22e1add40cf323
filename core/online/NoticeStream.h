#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>

namespace aurel {

// The framing of the notice channel, a server event stream: received bytes are kept as
// bytes until an event is complete (the text before two consecutive line feeds), and
// each complete event is decoded as UTF-8 as a whole, so a character that one reception
// cuts in two arrives intact. In an event, every line is trimmed; a line that begins with
// "data:" carries a JSON object, and an object with the key "notices" offers that value
// as an array (a value that is not an array offers an empty one). Other lines, keys and
// data that is not a JSON object are ignored.
//
// The bytes of an unfinished event are bounded: an event that grows past
// kMaxEventBytes is dropped whole, up to its end, and the stream goes on with the next.
// overlong() tells the reader that this happened, so that a stream that never ends its
// events can be given up rather than read for ever.
//
// One object per stream, used on one thread.
class NoticeStream {
public:
    static constexpr qsizetype kMaxEventBytes = 64 * 1024;

    // Takes the next received bytes; returns the "notices" arrays of the events they
    // completed, in stream order.
    QList<QJsonArray> feed(const QByteArray& bytes);
    // The event being received has passed kMaxEventBytes: its bytes are being dropped.
    bool overlong() const { return skippingEvent; }

private:
    QByteArray pending;
    // The event being received has passed the bound: its bytes are dropped up to its end.
    bool skippingEvent = false;
};

} // namespace aurel
