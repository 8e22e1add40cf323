#include "core/lan/LanServer.h"

#include "core/lan/Discovery.h"
#include "core/lan/LanHttp.h"
#include "core/lan/RateCap.h"
#include "core/text/ErrnoText.h"


#include <cerrno>
#include <limits>
#include <vector>

namespace aurel {
namespace {

// Connections the kernel completes and holds until they are accepted. The kernel cuts
// the number down to its own maximum (net.core.somaxconn), which is what is asked for:
// a burst of phones' requests waits in the queue instead of being refused or retried.
constexpr int kListenBacklog = std::numeric_limits<int>::max();
// A discovery datagram is read into this many bytes; a longer one is cut, which leaves
// a matching token matching.
constexpr size_t kDatagramBytes = 255;

QString portText(int port)
{
    return QString::number(port);
}

} // namespace

LanServer::LanServer(QObject* parent) : LanServer(LanServerOptions{}, parent) {}

LanServer::LanServer(LanServerOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      addresses_(options_.adapters ? options_.adapters : std::shared_ptr<const NetworkAdapters>(NetworkAdapters::create()))
{
}

LanServer::~LanServer()
{
    stop();
    // Connections still streaming are cut off: their threads use this object.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(connectionsMutex_);
        for (Connection& c : connections_)
            if (!c.finished)
                c.socket.shutdownBoth();
        for (Connection& c : connections_)
            threads.push_back(std::move(c.thread));
    }
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
}

LanStartResult LanServer::start(int httpPort, int udpPort)
{
    if (running_.load())
        stop();
    ignoreBrokenPipeSignal();

    LanStartResult result;
    int error = EINVAL;
    Socket tcp;
    if (httpPort >= 0 && httpPort <= 0xffff && wake_.valid())
        tcp = Socket::listenTcp(options_.bindAddress, uint16_t(httpPort), kListenBacklog, &error);
    else if (!wake_.valid())
        error = EMFILE;
    if (!tcp.valid()) {
        if (error == EADDRINUSE) {
            result.outcome = LanStartOutcome::HttpPortInUse;
            result.message = QStringLiteral("⚠️ 收歌服务未开启：%1 端口被占用").arg(portText(httpPort));
        } else {
            result.outcome = LanStartOutcome::HttpPortFailed;
            result.message =
                QStringLiteral("⚠️ 收歌服务未开启：%1 端口无法打开（%2）").arg(portText(httpPort), errnoText(error));
        }
        emit logMessage(result.message);
        return result;
    }
    int udpError = EINVAL;
    Socket udp;
    if (udpPort >= 0 && udpPort <= 0xffff)
        udp = Socket::bindUdp(options_.bindAddress, uint16_t(udpPort), &udpError);

    tcp_ = std::move(tcp);
    udp_ = std::move(udp);
    httpPort_ = tcp_.localPort();
    udpPort_ = udp_.valid() ? udp_.localPort() : 0;
    wake_.clear();
    running_ = true;
    serverThread_ = std::thread(&LanServer::threadMain, this);

    const QString folder = sharedFolder();
    result.outcome = LanStartOutcome::Serving;
    result.message = QStringLiteral("📡 收歌服务已开启  http://%1:%2  （共享：%3）")
                         .arg(lanIp(), portText(httpPort_),
                              folder.isEmpty() ? QStringLiteral("未设置（在设置页选择共享目录）") : folder);
    emit logMessage(result.message);
    if (!udp_.valid()) {
        result.outcome = LanStartOutcome::ServingWithoutDiscovery;
        result.message = udpError == EADDRINUSE
                             ? QStringLiteral("⚠️ 手机自动发现未开启：UDP %1 端口被占用，手机仍可输入地址连接")
                                   .arg(portText(udpPort))
                             : QStringLiteral("⚠️ 手机自动发现未开启：UDP %1 端口无法打开（%2），手机仍可输入地址连接")
                                   .arg(portText(udpPort), errnoText(udpError));
        emit logMessage(result.message);
    }
    return result;
}

void LanServer::stop()
{
    if (!running_.exchange(false))
        return;
    wake_.signal();
    if (serverThread_.joinable())
        serverThread_.join();
    wake_.clear();
    // The server thread has ended: nothing else holds these descriptors.
    tcp_.close();
    udp_.close();
    httpPort_ = 0;
    udpPort_ = 0;
}

void LanServer::threadMain()
{
    RateCap replies(options_.discoveryRepliesPerSecond);
    while (running_.load()) {
        const int fds[3] = {wake_.fd(), tcp_.fd(), udp_.fd()};
        bool ready[3] = {};
        if (!waitReadable(fds, ready, 3)) {
            // Only a shortage of kernel memory fails here; try again shortly rather
            // than spin or end a service the window shows as running.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (ready[0] || !running_.load())
            break;
        if (ready[2])
            answerDiscovery(replies);
        if (ready[1])
            acceptConnection();
    }
}

void LanServer::answerDiscovery(RateCap& replies)
{
    char datagram[kDatagramBytes];
    Ipv4Endpoint sender;
    const long got = udp_.receiveFrom(datagram, sizeof datagram, &sender);
    if (got <= 0 || !isDiscoveryRequest(datagram, size_t(got)))
        return;
    if (!peerAllowed(sender.address) || !replies.allow(RateCap::Clock::now()))
        return;
    const QString advertised = advertiseIpForPeer(sender.address);
    const QList<QString> shareable = shareableIpv4();
    for (const QByteArray& reply : discoveryReplies(advertised, httpPort_.load(), shareable))
        udp_.sendTo(reply.constData(), size_t(reply.size()), sender);
    emit logMessage(discoveryLogLine(dottedIpv4(sender.address), advertised, shareable));
}

void LanServer::acceptConnection()
{
    Ipv4Endpoint peer;
    Socket socket = tcp_.accept(&peer);
    if (!socket.valid())
        return;
    // Closed without a word: a peer outside the local networks, or one too many, in all
    // or from its address.
    if (!peerAllowed(peer.address))
        return;
    const Served served = reapConnections(peer.address);
    if (served.all >= options_.maxConnections || served.fromPeer >= options_.maxConnectionsPerPeer)
        return;
    const QString folder = sharedFolder();
    std::lock_guard lock(connectionsMutex_);
    Connection& c = connections_.emplace_back();
    c.socket = std::move(socket);
    c.peer = peer.address;
    // The thread's final step waits for this lock, so `thread` is set before it ends.
    c.thread = std::thread(&LanServer::serveConnection, this, &c, folder);
}

void LanServer::serveConnection(Connection* connection, QString sharedFolder)
{
    handleClient(connection->socket, sharedFolder, *this, options_.requestDeadlines);
    std::lock_guard lock(connectionsMutex_);
    connection->socket.close();
    connection->finished = true;
}

LanServer::Served LanServer::reapConnections(uint32_t peer)
{
    std::vector<std::thread> done;
    Served served;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->finished) {
                done.push_back(std::move(it->thread));
                it = connections_.erase(it);
            } else {
                ++served.all;
                served.fromPeer += it->peer == peer ? 1 : 0;
                ++it;
            }
        }
    }
    // Each has only its return left to do.
    for (std::thread& t : done)
        t.join();
    return served;
}

bool LanServer::peerAllowed(uint32_t peer) const
{
    return options_.peerAllowed ? options_.peerAllowed(peer) : addresses_.isLocalNetworkPeer(peer);
}

void LanServer::setSharedFolder(const QString& folder)
{
    std::lock_guard lock(filesMutex_);
    sharedFolder_ = folder;
}

QString LanServer::sharedFolder() const
{
    std::lock_guard lock(filesMutex_);
    return sharedFolder_;
}

void LanServer::setPlaylistFiles(const QStringList& paths)
{
    auto offered = std::make_shared<const OfferedFiles>(paths);
    std::lock_guard lock(filesMutex_);
    offered_ = std::move(offered);
}

void LanServer::setLists(const LanLists& lists)
{
    std::lock_guard lock(listsMutex_);
    lists_ = lists;
}

std::shared_ptr<const OfferedFiles> LanServer::offeredFiles() const
{
    std::lock_guard lock(filesMutex_);
    return offered_;
}

LanLists LanServer::lists() const
{
    std::lock_guard lock(listsMutex_);
    return lists_;
}

} // namespace aurel
