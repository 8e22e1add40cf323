#include "app/services/share/LanShareService.h"

#include "platform/net/Socket.h"

#include <QByteArray>

namespace aurel {

namespace {

constexpr int kMaxPort = 65535;

// The variable's port, when it is set at all (`set`) and holds one.
std::optional<int> portFromEnvironment(const char* name, bool* set)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    *set = true;
    bool ok = false;
    const int port = qEnvironmentVariable(name).trimmed().toInt(&ok);
    if (!ok || port < 0 || port > kMaxPort)
        return std::nullopt;
    return port;
}

} // namespace

ShareListen ShareListen::fromEnvironment()
{
    ShareListen listen;
    bool moved = false;
    listen.httpPort = portFromEnvironment("AUREL_LAN_HTTP_PORT", &moved);
    listen.discoveryPort = portFromEnvironment("AUREL_LAN_UDP_PORT", &moved);
    if (moved)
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
