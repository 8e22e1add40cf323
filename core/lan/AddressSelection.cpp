/*
 * Chooses which of the machine's IPv4 addresses to give to phones. Each choice starts from a fresh
 * list made by collectIpv4, filters it, and ranks what remains by entryScore, with the system's
 * route consulted where one address must be picked. The object's only state is the shared adapter
 * source, so calls do not depend on one another.
 */
#include "core/lan/AddressSelection.h"

#include "platform/net/Socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>

namespace aurel {
namespace {

// Words in an adapter's description or name that mark a virtual one. The list holds the
// Windows drivers' wording too: a VM or VPN product names its adapter the same way.
constexpr std::array<const char*, 22> kKeys = {
    "virtualbox", "vmware",     "hyper-v",     "hyperv",    "vethernet",        "tailscale",
    "zerotier",   "hamachi",    "npcap",       "loopback",  "bluetooth",        "wsl",
    "docker",     "tap-windows", "tap adapter", "vpn",      "wireguard",        "openvpn",
    "softether",  "radmin",     "pseudo-interface", "virtual"};

// Any address outside the local networks finds the default route (TEST-NET-1: never a
// local network). Nothing is sent to it.
constexpr const char* kDefaultRouteProbe = "192.0.2.1";
// Serves both as the address collectIpv4 leaves out and as the answer when no other address can be
// had.
constexpr const char* kLoopbackIp = "127.0.0.1";

using EntryTest = std::function<bool(const Ipv4Entry&)>;

// The entry with the strictly highest score among those passing `keep`; the first one
// met wins a tie. Null when none passes.
const Ipv4Entry* bestEntry(const QList<Ipv4Entry>& entries, const EntryTest& keep)
{
    // The result points into `entries`, so the list must outlive it and stay unchanged.
    const Ipv4Entry* best = nullptr;
    for (const Ipv4Entry& e : entries)
        if (keep(e) && (!best || entryScore(e) > entryScore(*best)))
            best = &e;
    return best;
}

bool usable(const Ipv4Entry& e)
{
    return !isLinkLocalOrLoopback(e.ip);
}

} // namespace

bool looksVirtualNic(const QString& description, const QString& friendlyName, int ifType)
{
    // The interface type decides first, whatever the names say. Otherwise a keyword anywhere in
    // the lower-cased text is enough, so new keywords must be written in lower case.
    if (ifType == if_type::kPpp || ifType == if_type::kSoftwareLoopback || ifType == if_type::kTunnel)
        return true;
    const QString text = (description + " " + friendlyName).toLower();
    return std::any_of(kKeys.begin(), kKeys.end(),
                       [&](const char* key) { return text.contains(QLatin1String(key)); });
}

bool isLinkLocalOrLoopback(const QString& ip)
{
    return ip == QLatin1String(kLoopbackIp) || ip.startsWith(QLatin1String("169.254"));
}

int entryScore(const Ipv4Entry& e)
{
    if (isLinkLocalOrLoopback(e.ip))
        return -100;
    // A physical adapter scores at least 50 (no gateway, other type) and a virtual one at most 28
    // (gateway, Wi-Fi), so no bonus lifts a virtual adapter above a physical one. Keep that gap
    // when changing the weights.
    int score = 20;
    if (!e.virtualNic)
        score += 50;
    if (!e.hasGateway)
        score -= 20;
    if (e.ifType == if_type::kWifi)
        score += 8;
    else if (e.ifType == if_type::kEthernet)
        score += 6;
    return score;
}

bool onPeerSubnet(const Ipv4Entry& e, uint32_t peer)
{
    // A prefix of 0 would match every peer, so it counts as no subnet.
    if (e.prefixLength < 1 || e.prefixLength > 32)
        return false;
    const uint32_t mask = e.prefixLength == 32 ? 0xffffffffu : ~(0xffffffffu >> e.prefixLength);
    return (ntohl(e.address) & mask) == (ntohl(peer) & mask);
}

bool isPrivateOrLocalRange(uint32_t address)
{
    const uint32_t a = ntohl(address);
    const auto within = [a](uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return within(0x7f000000u, 8)      // 127.0.0.0/8 loopback
           || within(0x0a000000u, 8)   // 10.0.0.0/8
           || within(0xac100000u, 12)  // 172.16.0.0/12
           || within(0xc0a80000u, 16)  // 192.168.0.0/16
           || within(0xa9fe0000u, 16); // 169.254.0.0/16 link-local
}

// The pointer must not be null; the methods use it without a check.
AddressSelection::AddressSelection(std::shared_ptr<const NetworkAdapters> adapters)
    : adapters_(std::move(adapters))
{
}

QList<Ipv4Entry> AddressSelection::collectIpv4() const
{
    QList<Ipv4Entry> entries;
    for (const NetworkAdapter& adapter : adapters_->adapters()) {
        if (!adapter.up)
            continue;
        const bool virtualNic =
            adapter.kernelVirtual || looksVirtualNic(adapter.description, adapter.name, adapter.ifType);
        for (const AdapterAddress& a : adapter.ipv4) {
            Ipv4Entry e;
            e.ip = dottedIpv4(a.address);
            // Link-local addresses are kept here; the choosing methods drop them later through
            // usable().
            if (e.ip == QLatin1String(kLoopbackIp))
                continue;
            e.ifIndex = adapter.ifIndex;
            e.prefixLength = a.prefixLength;
            e.ifType = adapter.ifType;
            e.address = a.address;
            e.virtualNic = virtualNic;
            e.hasGateway = adapter.hasGateway;
            entries.append(e);
        }
    }
    return entries;
}

QString AddressSelection::lanIp() const
{
    return lanIpOf(collectIpv4());
}

QString AddressSelection::lanIpOf(const QList<Ipv4Entry>& entries) const
{
    const int routeIf = adapters_->bestInterfaceToward(parseIpv4(QLatin1String(kDefaultRouteProbe)));
    // An index of 0 is taken as no route. A virtual adapter on the default route, such as a VPN,
    // is passed over as well, and the search below then prefers a physical address by score.
    if (routeIf != 0) {
        const Ipv4Entry* onRoute = bestEntry(entries, [&](const Ipv4Entry& e) {
            return e.ifIndex == routeIf && usable(e) && !e.virtualNic;
        });
        if (onRoute)
            return onRoute->ip;
    }
    if (const Ipv4Entry* any = bestEntry(entries, usable))
        return any->ip;
    return QLatin1String(kLoopbackIp);
}

QList<QString> AddressSelection::shareableIpv4() const
{
    QList<Ipv4Entry> entries = collectIpv4();
    // Stable: among equal scores the adapters' own order stands.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Ipv4Entry& x, const Ipv4Entry& y) { return entryScore(x) > entryScore(y); });
    QList<QString> physical, virtuals;
    for (const Ipv4Entry& e : entries) {
        if (!usable(e))
            continue;
        // An address found on several adapters is listed once, and under the physical ones if any
        // of them is physical.
        QList<QString>& into = e.virtualNic ? virtuals : physical;
        if (!into.contains(e.ip))
            into.append(e.ip);
    }
    QList<QString> result = physical;
    for (const QString& ip : virtuals)
        if (!result.contains(ip))
            result.append(ip);
    const QString lan = lanIpOf(entries);
    // Moves the main address to the front instead of adding it twice. The loopback fallback is
    // never offered.
    if (lan != QLatin1String(kLoopbackIp) && result.removeOne(lan))
        result.prepend(lan);
    return result;
}

QString AddressSelection::advertiseIpForPeer(uint32_t peer) const
{
    const QList<Ipv4Entry> entries = collectIpv4();
    // Zero and the broadcast address name no single phone, so there is no route to ask about. Both
    // values read the same in either byte order.
    if (peer == 0 || peer == 0xffffffffu)
        return lanIpOf(entries);
    const int routeIf = adapters_->bestInterfaceToward(peer);
    if (routeIf != 0 && !entries.isEmpty()) {
        const auto onRoute = [&](const Ipv4Entry& e) { return e.ifIndex == routeIf && usable(e); };
        // Virtual adapters are allowed here, unlike in lanIpOf, because the route says this phone
        // is reached through that one. An address on the phone's own subnet comes before others on
        // the adapter.
        const Ipv4Entry* chosen =
            bestEntry(entries, [&](const Ipv4Entry& e) { return onRoute(e) && onPeerSubnet(e, peer); });
        if (!chosen)
            chosen = bestEntry(entries, onRoute);
        if (chosen)
            return chosen->ip;
    }
    // Reached when there is no route or its adapter has no usable address; a shared subnet is the
    // next best evidence, physical adapters first.
    const auto sameSubnet = [&](const Ipv4Entry& e) { return usable(e) && onPeerSubnet(e, peer); };
    const Ipv4Entry* chosen =
        bestEntry(entries, [&](const Ipv4Entry& e) { return sameSubnet(e) && !e.virtualNic; });
    if (!chosen)
        chosen = bestEntry(entries, [&](const Ipv4Entry& e) { return sameSubnet(e) && e.virtualNic; });
    if (chosen)
        return chosen->ip;
    return lanIpOf(entries);
}

bool AddressSelection::isLocalNetworkPeer(uint32_t peer) const
{
    // Settled without enumerating adapters; only a peer outside these ranges costs a fresh look at
    // them.
    if (isPrivateOrLocalRange(peer))
        return true;
    const QList<Ipv4Entry> entries = collectIpv4();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Ipv4Entry& e) { return onPeerSubnet(e, peer); });
}

QList<QString> AddressSelection::allIpv4() const
{
    QList<QString> ips;
    // Virtual and link-local addresses stay in, and repeated ones are not merged.
    for (const Ipv4Entry& e : collectIpv4())
        ips.append(e.ip);
    return ips;
}

} // namespace aurel
