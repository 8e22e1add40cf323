#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace aurel {

class LanServer;
class Socket;

// The HTTP side of the LAN service: one request per connection, answered and then the
// connection ends (no keep-alive).

// How long a connection may take to say what it wants, counted from its acceptance. A
// phone sends its request as soon as it is connected; a connection that says nothing
// only holds a place that another phone needs.
struct LanRequestDeadlines {
    // The first bytes of the request.
    std::chrono::milliseconds firstBytes{std::chrono::seconds(5)};
    // The whole head, however slowly it trickles in.
    std::chrono::milliseconds head{std::chrono::seconds(30)};
};

// Reads one request from `socket` and answers it; runs on the connection's own thread.
// `sharedFolder` is the server's extra folder as it was when the connection came in.
// A request that does not arrive within `deadlines` is closed without an answer. The
// caller closes the socket. The catalogue and the log lines are the server's.
void handleClient(const Socket& socket, const QString& sharedFolder, LanServer& server,
                  const LanRequestDeadlines& deadlines = {});

// Percent-decoding of the UTF-8 bytes of `s`: "%" and two hexadecimal digits give that
// byte; everything else, "+" and a "%" without two digits included, stays. The result
// is read as UTF-8.
QString urlDecode(const QString& s);

// The text after the last "." of `name`, in lower case, is one of the sound file
// extensions (soundFileExtensions: the audio files without MIDI).
bool isAudioName(const QString& name);

} // namespace aurel
