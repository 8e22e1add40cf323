#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

namespace aurel {

// Interface types as the network stack numbers them (the IANA ifType values).
namespace if_type {
constexpr int kOther = 1;
constexpr int kEthernet = 6;
constexpr int kPpp = 23;
constexpr int kSoftwareLoopback = 24;
constexpr int kWifi = 71;
constexpr int kTunnel = 131;
} // namespace if_type

// One IPv4 address of an adapter.
struct AdapterAddress {
    uint32_t address = 0; // network byte order
    int prefixLength = 0; // on-link prefix, 0 to 32
};

// One network adapter of the machine.
struct NetworkAdapter {
    QString name;         // the system's name for it ("wlp2s0", "docker0")
    QString description;  // the driver's name when the system knows one ("iwlwifi"), else empty
    int ifIndex = 0;
    int ifType = if_type::kOther;
    bool up = false;            // administratively up and with a carrier
    bool kernelVirtual = false; // the system made it in software (bridge, veth, tun, wireguard...)
    bool hasGateway = false;    // some route leaves through a gateway on it
    QList<AdapterAddress> ipv4;
};

// The machine's adapters and the route toward a peer. Each call asks the system afresh
// and may be made from any thread. Tests pass their own source to the address choice.
class NetworkAdapters {
public:
    virtual ~NetworkAdapters() = default;

    // Every adapter that has at least one IPv4 address, in the system's order.
    virtual QList<NetworkAdapter> adapters() const = 0;
    // The index of the adapter that traffic toward `peer` (network byte order) leaves
    // by, 0 when there is no route. Sends nothing.
    virtual int bestInterfaceToward(uint32_t peer) const = 0;

    // This machine's: getifaddrs for the addresses, sysfs (/sys/class/net) for the kind
    // of each adapter, /proc/net/route for its gateways, and a connected UDP socket for
    // the route toward a peer.
    static std::unique_ptr<NetworkAdapters> create();
};

namespace detail {
// The adapter names that carry a route through a gateway, read from the text of
// /proc/net/route (header line, then one route per line: name, destination, gateway,
// flags in hexadecimal, ...).
QSet<QString> gatewayInterfaces(const QByteArray& routeTable);
// The interface type of an adapter from its ARPHRD hardware type (sysfs "type") and
// whether it is a wireless device.
int ifTypeFromHardware(int arphrdType, bool wireless);
} // namespace detail

} // namespace aurel
