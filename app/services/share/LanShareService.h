#pragma once

#include "app/services/share/ShareService.h"
#include "core/config/DeveloperSwitches.h"
#include "core/lan/LanServer.h"

#include <optional>

namespace aurel {

// Where the services' LAN server listens. The program listens on every local address,
// on the ports the share controls ask for (kShareHttpPort, kShareDiscoveryPort).
//
// The switches AUREL_LAN_HTTP_PORT and AUREL_LAN_UDP_PORT (a number from 0 to 65535;
// 0: a port the system picks) put their port in place of the asked one, for tests and
// the screenshot probe: while either of them is set, the service listens on 127.0.0.1
// only, so that such a run never collides with a running player and offers nothing to
// the network. A value that is not such a number leaves that port as asked.
struct ShareListen {
    // Both sockets' address in network byte order; 0: every local address.
    uint32_t bindAddress = 0;
    std::optional<int> httpPort;
    std::optional<int> discoveryPort;

    // From the developer switches; the Application reads it once, when it is made.
    static ShareListen from(const DeveloperSwitches& switches);
    // The LAN server's options for this setup.
    LanServerOptions serverOptions() const;
};

// The share controls' view of the services' LAN server: start and stop with the ports
// of `listen`, the running flag and the addresses phones are told. The shared folder is
// the server's own (the sharing flow sets it whenever it changes), so a start serves
// the folder the window shows.
//
// GUI thread. The server must outlive this object.
class LanShareService : public ShareService {
public:
    LanShareService(LanServer& server, ShareListen listen);

    bool start(int httpPort, int discoveryPort) override;
    void stop() override;
    bool isRunning() const override;
    QString mainAddress() const override;
    QStringList reachableAddresses() const override;

private:
    LanServer& server;
    ShareListen listen;
};

} // namespace aurel
