#pragma once

#include "core/lan/AddressSelection.h"
#include "core/lan/LanHttp.h"
#include "core/lan/OfferedFiles.h"
#include "platform/net/NetworkAdapters.h"
#include "platform/net/Socket.h"
#include "platform/net/WakeEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace aurel {

class RateCap;

// The user playlists offered to phones: name and song paths, in the store's order.
using LanLists = QList<QPair<QString, QStringList>>;

// What the program leaves at its defaults and tests replace.
struct LanServerOptions {
    // Null: this machine's adapters.
    std::shared_ptr<const NetworkAdapters> adapters;
    // Whether a peer (network byte order) is answered at all, on HTTP and discovery;
    // called on the server thread. Null: AddressSelection::isLocalNetworkPeer.
    std::function<bool(uint32_t peer)> peerAllowed;
    // Where both sockets are bound (network byte order); 0: every local address.
    uint32_t bindAddress = 0;
    // Connections served at once; more are closed at once without an answer.
    int maxConnections = 16;
    // Connections served at once from one address, so that one peer (a phone's player
    // opening many, or a hostile one) never holds every place; more from that address
    // are closed at once without an answer.
    int maxConnectionsPerPeer = 4;
    // How long a connection may take to send its request.
    LanRequestDeadlines requestDeadlines;
    // Discovery requests answered (and logged) per second.
    int discoveryRepliesPerSecond = 10;
};

// How a start went, in a type the window decides on; `message` is the log line that
// was sent with it.
enum class LanStartOutcome {
    Serving,                 // HTTP and discovery run
    ServingWithoutDiscovery, // HTTP runs; the discovery port could not be opened
    HttpPortInUse,           // another program holds the HTTP port: nothing runs
    HttpPortFailed,          // the HTTP socket could not be opened for another reason
};

struct LanStartResult {
    LanStartOutcome outcome = LanStartOutcome::HttpPortFailed;
    QString message;
    // True when phones can connect: the HTTP socket listens.
    bool serving() const
    {
        return outcome == LanStartOutcome::Serving || outcome == LanStartOutcome::ServingWithoutDiscovery;
    }
};

// The LAN sharing service: phones on the local network find the computer by a UDP
// discovery datagram and stream the library over HTTP.
//
// The program's services make one (Application); the window's sharing flow hands it
// the catalogue (setPlaylistFiles and setLists, see syncShareCatalog in
// CatalogueDocuments.h) and the extra shared folder, and calls start(8000, 45678) and
// stop(). Everything the service
// does is told in logMessage lines.
//
// Threads: the GUI thread calls every public operation; one server thread (joined by
// stop) waits on both sockets and a wake event; one thread per accepted connection
// answers one request. Connection threads outlive stop(), so that a song being streamed
// plays to its end, but never the object: the destructor cuts them off and joins them.
class LanServer : public QObject {
    Q_OBJECT
public:
    // The connection and discovery ports of every start in the program.
    static constexpr int kHttpPort = 8000;
    static constexpr int kDiscoveryPort = 45678;

    explicit LanServer(QObject* parent = nullptr);
    explicit LanServer(LanServerOptions options, QObject* parent = nullptr);
    ~LanServer() override;

    // Opens the HTTP listener (port 0: one the system picks) and the discovery socket,
    // starts the server thread and logs the address and the shared folder. A running
    // service is stopped first and restarted on new sockets. When the HTTP port cannot
    // be opened nothing runs, and the failure is logged and returned; a discovery port
    // that cannot be opened is logged, and the service runs without discovery.
    LanStartResult start(int httpPort, int udpPort);
    // Ends the server thread at once and closes both sockets; connections already
    // accepted finish their request. Does nothing when not running.
    void stop();
    bool isRunning() const { return running_.load(); }
    // The ports in use, as bound (0 when not running; the UDP one also without
    // discovery).
    int httpPort() const { return httpPort_.load(); }
    int udpPort() const { return udpPort_.load(); }

    // The extra folder whose audio files are offered beside the library (empty: none).
    // Any thread.
    void setSharedFolder(const QString& folder);
    QString sharedFolder() const;
    // The files offered for download: each path under its file name; of two paths with
    // one file name the later wins. Replaces the previous set.
    void setPlaylistFiles(const QStringList& paths);
    void setLists(const LanLists& lists);
    // For the connection threads: the files offered as they are now (shared, never
    // changed; a later setPlaylistFiles makes a new one), and a copy of the lists
    // (cheap: the containers are shared).
    std::shared_ptr<const OfferedFiles> offeredFiles() const;
    LanLists lists() const;

    // The addresses phones are told (see AddressSelection). Any thread.
    QString lanIp() const { return addresses_.lanIp(); }
    QList<QString> shareableIpv4() const { return addresses_.shareableIpv4(); }
    QString advertiseIpForPeer(uint32_t peer) const { return addresses_.advertiseIpForPeer(peer); }
    QList<QString> allIpv4() const { return addresses_.allIpv4(); }

signals:
    // One line of the service log, emitted on the GUI thread (start), the server thread
    // and connection threads; connect it queued or automatically. Lines quote names that
    // a phone chose: show them as plain text (Qt::PlainText), never as rich text.
    void logMessage(const QString& line);

private:
    // One accepted connection; its thread closes the socket when done, under
    // connectionsMutex_, so that the destructor's shutdown never meets a closed or
    // reused descriptor.
    struct Connection {
        Socket socket;
        uint32_t peer = 0; // network byte order
        std::thread thread;
        bool finished = false;
    };
    // The connections still being served: all of them, and those from one address.
    struct Served {
        int all = 0;
        int fromPeer = 0;
    };

    void threadMain();
    void answerDiscovery(RateCap& replies);
    void acceptConnection();
    void serveConnection(Connection* connection, QString sharedFolder);
    // Joins the threads of finished connections; returns how many still run, in all and
    // from `peer`. Takes connectionsMutex_.
    Served reapConnections(uint32_t peer);
    bool peerAllowed(uint32_t peer) const;

    LanServerOptions options_;
    AddressSelection addresses_;

    std::atomic<bool> running_{false};
    std::atomic<int> httpPort_{0};
    std::atomic<int> udpPort_{0};
    QString sharedFolder_;            // guarded by filesMutex_
    std::shared_ptr<const OfferedFiles> offered_ = std::make_shared<const OfferedFiles>(); // guarded by filesMutex_
    mutable std::mutex filesMutex_;
    LanLists lists_; // guarded by listsMutex_
    mutable std::mutex listsMutex_;

    // Opened by start and closed by stop, both on the GUI thread, while no server thread
    // runs; the server thread only uses them in between.
    Socket tcp_;
    Socket udp_;
    WakeEvent wake_;
    std::thread serverThread_;

    std::mutex connectionsMutex_;
    std::list<Connection> connections_; // guarded by connectionsMutex_
};

} // namespace aurel
