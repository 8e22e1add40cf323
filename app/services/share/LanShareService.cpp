#include "app/services/share/LanShareService.h"

#include "platform/net/Socket.h"

namespace aurel {

ShareListen ShareListen::from(const DeveloperSwitches& switches)
{
    ShareListen listen;
    listen.httpPort = switches.lanHttpPort();
    listen.discoveryPort = switches.lanUdpPort();
    if (switches.lanPortsSet())
        listen.bindAddress = loopbackIpv4();
    return listen;
}

LanServerOptions ShareListen::serverOptions() const
{
    LanServerOptions options;
    options.bindAddress = bindAddress;
    return options;
}

LanShareService::LanShareService(LanServer& server, ShareListen listen) : server(server), listen(listen) {}

bool LanShareService::start(int httpPort, int discoveryPort)
{
    // The server logs how the start went; the controls only need to know whether
    // phones can connect.
    return server.start(listen.httpPort.value_or(httpPort), listen.discoveryPort.value_or(discoveryPort)).serving();
}

void LanShareService::stop()
{
    server.stop();
}

bool LanShareService::isRunning() const
{
    return server.isRunning();
}

// Bound to one address (tests, the probe), the service is reachable there only.
QString LanShareService::mainAddress() const
{
    return listen.bindAddress ? dottedIpv4(listen.bindAddress) : server.lanIp();
}

QStringList LanShareService::reachableAddresses() const
{
    return listen.bindAddress ? QStringList{dottedIpv4(listen.bindAddress)} : server.shareableIpv4();
}

} // namespace aurel
