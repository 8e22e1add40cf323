#pragma once

#include <QString>
#include <QStringList>

namespace aurel {

// The ports of every start of the LAN service: HTTP for the phones' requests, UDP for
// their discovery broadcasts. The firewall rules open the same two.
inline constexpr int kShareHttpPort = 8000;
inline constexpr int kShareDiscoveryPort = 45678;

// The LAN service as the share controls see it. The window implements it over its LAN
// server: `start` serves the window's current shared folder. GUI thread.
class ShareService {
public:
    virtual ~ShareService() = default;

    // Opens both ports and starts serving; false when the HTTP port cannot be opened
    // (typically another program holds it). A failed start leaves the service stopped.
    virtual bool start(int httpPort, int discoveryPort) = 0;
    // Stops serving; nothing when it does not run.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The address phones are told to use first; empty when there is none.
    virtual QString mainAddress() const = 0;
    // Every IPv4 address on which phones can reach this computer, the main one included.
    virtual QStringList reachableAddresses() const = 0;
};

} // namespace aurel
