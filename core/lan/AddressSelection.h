#pragma once

#include "platform/net/NetworkAdapters.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace aurel {

// One local IPv4 address, with what the choice of an address needs about its adapter.
struct Ipv4Entry {
    QString ip;            // dotted form
    int ifIndex = 0;
    int prefixLength = 0;  // 0 to 32
    int ifType = if_type::kOther;
    uint32_t address = 0;  // network byte order
    bool virtualNic = false;
    bool hasGateway = false;
};

// The adapter looks virtual (a VM host adapter, VPN, tunnel, container bridge): by its
// interface type (PPP, software loopback, tunnel) or a keyword in its description or
// name, in any letter case.
bool looksVirtualNic(const QString& description, const QString& friendlyName, int ifType);
// Exactly "127.0.0.1", or an address starting with "169.254".
bool isLinkLocalOrLoopback(const QString& ip);
// -100 for link-local and loopback; else 20, +50 for a physical adapter, -20 without a
// gateway, +8 for Wi-Fi or +6 for Ethernet (0 to 78).
int entryScore(const Ipv4Entry& entry);
// The entry's prefix (1 to 32 bits) holds `peer` (network byte order).
bool onPeerSubnet(const Ipv4Entry& entry, uint32_t peer);

// Loopback (127/8), the private ranges (10/8, 172.16/12, 192.168/16) and link-local
// (169.254/16); `address` in network byte order.
bool isPrivateOrLocalRange(uint32_t address);

// Which of the machine's addresses phones are told: the main LAN address for the share
// bar and the start log line, every worthwhile address, and the one a discovering phone
// can reach. Each call enumerates the adapters afresh; any thread.
class AddressSelection {
public:
    explicit AddressSelection(std::shared_ptr<const NetworkAdapters> adapters);

    // Every IPv4 address of every up adapter except 127.0.0.1, in the adapters' order.
    QList<Ipv4Entry> collectIpv4() const;
    // The main LAN address: the best physical one on the default route's adapter, else
    // the best one at all that is not link-local; "127.0.0.1" when there is none.
    QString lanIp() const;
    // Every address worth offering, physical before virtual, lanIp first when listed.
    QList<QString> shareableIpv4() const;
    // The address to announce to the phone at `peer` (network byte order).
    QString advertiseIpForPeer(uint32_t peer) const;
    // The ip of every collected entry, unfiltered.
    QList<QString> allIpv4() const;
    // A peer the LAN service answers: in a private or local range, or on the subnet of
    // one of the machine's up adapters (a LAN numbered with public addresses).
    bool isLocalNetworkPeer(uint32_t peer) const;

private:
    QString lanIpOf(const QList<Ipv4Entry>& entries) const;

    std::shared_ptr<const NetworkAdapters> adapters_;
};

} // namespace aurel
