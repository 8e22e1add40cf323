#pragma once

// Adapters made up by a test and the server's log lines; the raw loopback clients are
// in tests/support/LoopbackClient.h.

#include "core/lan/AddressSelection.h"
#include "core/lan/LanServer.h"
#include "platform/net/NetworkAdapters.h"
#include "platform/net/Socket.h"
#include "tests/support/LoopbackClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace aurel::test {

// "192.168.1.20/24" -> the address and its prefix.
inline AdapterAddress cidr(const QString& text)
{
    const QStringList parts = text.split('/');
    return AdapterAddress{parseIpv4(parts.value(0)), parts.value(1, "32").toInt()};
}

struct AdapterSetup {
    QString name;
    QString description;
    int ifIndex = 0;
    int ifType = if_type::kEthernet;
    bool up = true;
    bool kernelVirtual = false;
    bool hasGateway = false;
    QStringList addresses; // "a.b.c.d/prefix"
};

inline NetworkAdapter makeAdapter(const AdapterSetup& setup)
{
    NetworkAdapter a;
    a.name = setup.name;
    a.description = setup.description;
    a.ifIndex = setup.ifIndex;
    a.ifType = setup.ifType;
    a.up = setup.up;
    a.kernelVirtual = setup.kernelVirtual;
    a.hasGateway = setup.hasGateway;
    for (const QString& address : setup.addresses)
        a.ipv4.append(cidr(address));
    return a;
}

// A machine made up by the test. Its routing behaves as a kernel's: a peer on the
// subnet of an up adapter's address is reached through that adapter, anything else
// through the default route's adapter (0: no default route).
class FakeAdapters : public NetworkAdapters {
public:
    FakeAdapters(QList<AdapterSetup> setups, int defaultRouteIf)
        : defaultRouteIf_(defaultRouteIf)
    {
        for (const AdapterSetup& setup : setups)
            adapters_.append(makeAdapter(setup));
    }
    QList<NetworkAdapter> adapters() const override { return adapters_; }
    int bestInterfaceToward(uint32_t peer) const override
    {
        for (const NetworkAdapter& a : adapters_) {
            if (!a.up)
                continue;
            for (const AdapterAddress& address : a.ipv4) {
                Ipv4Entry e;
                e.address = address.address;
                e.prefixLength = address.prefixLength;
                if (onPeerSubnet(e, peer))
                    return a.ifIndex;
            }
        }
        return defaultRouteIf_;
    }

private:
    QList<NetworkAdapter> adapters_;
    int defaultRouteIf_;
};

// A laptop on Wi-Fi 192.168.1.20/24 (default route) with a VirtualBox host-only
// adapter 192.168.56.1/24.
inline std::shared_ptr<const NetworkAdapters> wifiAndVirtualBox()
{
    return std::make_shared<FakeAdapters>(
        QList<AdapterSetup>{
            {"wlp2s0", "iwlwifi", 3, if_type::kWifi, true, false, true, {"192.168.1.20/24"}},
            {"vboxnet0", "", 5, if_type::kEthernet, true, true, false, {"192.168.56.1/24"}},
        },
        3);
}

// Options for a server under test: made-up adapters, both sockets on 127.0.0.1, and no
// practical cap on discovery answers (a test sends many in a moment).
inline LanServerOptions loopbackOptions(std::shared_ptr<const NetworkAdapters> adapters = wifiAndVirtualBox())
{
    LanServerOptions options;
    options.adapters = std::move(adapters);
    options.bindAddress = loopbackIpv4();
    options.discoveryRepliesPerSecond = 100000;
    return options;
}

// Every logMessage line, collected on whichever thread emitted it.
//
// The lines live in a state that the connection to the server holds too: a connection
// finishes its request after stop() and may log after the test's last look (the test's
// own LogLines, made after the server, goes first), so the lines must last until the
// server, having joined its threads in its destructor, drops the connection. lines()
// copies the list under the lock into a list of its own, so that no list storage is
// shared between the reading test and an appending server thread (Qt appends in place
// to storage it reads as unshared without an ordering).
class LogLines {
public:
    explicit LogLines(LanServer& server) : state_(std::make_shared<State>())
    {
        QObject::connect(&server, &LanServer::logMessage, &server,
                         [state = state_](const QString& line) {
                             std::lock_guard lock(state->mutex);
                             state->lines.append(line);
                         },
                         Qt::DirectConnection);
    }
    QStringList lines() const
    {
        std::lock_guard lock(state_->mutex);
        QStringList copy;
        copy.reserve(state_->lines.size());
        for (const QString& line : state_->lines)
            copy.append(line);
        return copy;
    }
    int count() const
    {
        std::lock_guard lock(state_->mutex);
        return int(state_->lines.size());
    }

private:
    struct State {
        std::mutex mutex;
        QStringList lines; // guarded by mutex
    };
    std::shared_ptr<State> state_;
};

// Waits (polling, without the event loop) until `done` or `timeoutMs` passes.
template <class Done>
bool waitFor(Done done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        ::usleep(1000);
    }
    return true;
}

} // namespace aurel::test
