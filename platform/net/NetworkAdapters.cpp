/*
 * Builds the list of IPv4 adapters by joining three system sources, and finds the adapter used
 * toward a peer. The address list from getifaddrs decides which adapters exist; sysfs then adds
 * type, driver and origin, and the route table marks those with a gateway. The route lookup
 * obtains the local source address the kernel would choose and searches a fresh adapter list for
 * it. The object holds no state, so two calls may see different adapters. A source that cannot be
 * read leaves its fields at their fallback values and does not drop the adapter.
 */
#include "platform/net/NetworkAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>

namespace aurel {
namespace detail {

// Columns are separated by tabs and padding, which simplified() folds to single spaces. Field 0 is
// the name and field 3 the flags: "0003" is RTF_UP (1) plus RTF_GATEWAY (2) and counts, while
// "0001", a directly connected network, does not. The empty piece after the last line break has
// too few fields and is skipped. An adapter with several gateway routes appears once.
QSet<QString> gatewayInterfaces(const QByteArray& routeTable)
{
    QSet<QString> names;
    const QList<QByteArray> lines = routeTable.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the header
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4)
            continue;
        bool ok = false;
        const uint flags = fields[3].toUInt(&ok, 16);
        if (ok && (flags & RTF_UP) && (flags & RTF_GATEWAY))
            names.insert(QString::fromUtf8(fields[0]));
    }
    return names;
}

// Wireless cards normally report the Ethernet hardware type too, so the wireless flag matters in
// that case alone. An unlisted type, including the -1 used for an unreadable one, becomes kOther.
int ifTypeFromHardware(int arphrdType, bool wireless)
{
    switch (arphrdType) {
    case ARPHRD_ETHER:
        return wireless ? if_type::kWifi : if_type::kEthernet;
    case ARPHRD_LOOPBACK:
        return if_type::kSoftwareLoopback;
    case ARPHRD_PPP:
        return if_type::kPpp;
    case ARPHRD_NONE: // tun, wireguard
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
        return if_type::kTunnel;
    default:
        return if_type::kOther;
    }
}

} // namespace detail

namespace {

// An address label such as "eth0:1" names an address of the adapter "eth0".
QString adapterName(const char* label)
{
    // For "eth0:1" the colon is at index 4, so the first 4 characters, "eth0", remain.
    const QString name = QString::fromUtf8(label);
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.left(colon);
}

// What sysfs tells about the adapter: its hardware type, whether it is wireless, made
// in software, and the name of its driver.
void describeFromSysfs(NetworkAdapter& adapter)
{
    const QString dir = QStringLiteral("/sys/class/net/") + adapter.name;
    int arphrd = -1;
    QFile typeFile(dir + "/type");
    if (typeFile.open(QIODevice::ReadOnly)) {
        bool ok = false;
        arphrd = typeFile.readAll().trimmed().toInt(&ok);
        if (!ok)
            arphrd = -1;
    }
    // Either entry is enough to mark the adapter as wireless.
    const bool wireless = QFileInfo::exists(dir + "/wireless") || QFileInfo::exists(dir + "/phy80211");
    adapter.ifType = detail::ifTypeFromHardware(arphrd, wireless);
    // Software adapters (bridges, veth pairs, tun/tap, wireguard, the container and VM
    // host adapters) have no device of their own: their sysfs entry lives under
    // /sys/devices/virtual.
    adapter.kernelVirtual = QFileInfo(dir).canonicalFilePath().startsWith("/sys/devices/virtual/");
    // The driver entry is a link, and the last part of its target is the driver's name. An adapter
    // without one gives an empty path and keeps its empty description.
    const QString driver = QFileInfo(dir + "/device/driver").canonicalFilePath();
    if (!driver.isEmpty())
        adapter.description = QFileInfo(driver).fileName();
}

int prefixLengthOf(const sockaddr* netmask)
{
    if (!netmask || netmask->sa_family != AF_INET)
        return 0;
    const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr);
    return std::popcount(mask);
}

class LinuxNetworkAdapters final : public NetworkAdapters {
public:
    QList<NetworkAdapter> adapters() const override
    {
        QList<NetworkAdapter> result;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return result;
        // The list has one entry per address, not per adapter, so an adapter with two IPv4
        // addresses comes by twice. Entries may also carry no address at all, hence the null check
        // before the family is read.
        for (const ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
                continue;
            const QString name = adapterName(it->ifa_name);
            // This pointer goes into the list's own storage, which an append may move. It is
            // therefore looked up anew for each entry and, for a new adapter, taken after the
            // append.
            NetworkAdapter* adapter = nullptr;
            for (NetworkAdapter& known : result)
                if (known.name == name)
                    adapter = &known;
            if (!adapter) {
                result.append(NetworkAdapter{});
                adapter = &result.last();
                adapter->name = name;
                adapter->ifIndex = int(::if_nametoindex(name.toUtf8().constData()));
                // Read from the adapter's first IPv4 entry; later entries only add addresses.
                adapter->up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
                describeFromSysfs(*adapter);
            }
            AdapterAddress address;
            address.address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
            address.prefixLength = prefixLengthOf(it->ifa_netmask);
            adapter->ipv4.append(address);
        }
        ::freeifaddrs(list);

        QFile routes(QStringLiteral("/proc/net/route"));
        if (routes.open(QIODevice::ReadOnly)) {
            // /proc files report size 0: read until the end instead.
            const QSet<QString> withGateway = detail::gatewayInterfaces(routes.readAll());
            // Done after the loop, when the names are complete. If the route table cannot be
            // opened, hasGateway stays false for every adapter.
            for (NetworkAdapter& adapter : result)
                adapter.hasGateway = withGateway.contains(adapter.name);
        }
        return result;
    }

    int bestInterfaceToward(uint32_t peer) const override
    {
        // Connecting a UDP socket only asks the routing table; no packet leaves.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            return 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = peer;
        to.sin_port = htons(kAnyRemotePort);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        // The three steps stop at the first failure, but the result is stored rather than returned
        // so that the descriptor is closed either way. After the connect, getsockname reports the
        // source address the kernel picked for this peer.
        const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0
                            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0
                            && local.sin_addr.s_addr != 0;
        ::close(fd);
        if (!routed)
            return 0;
        // Both addresses are in network byte order and compare directly. The first adapter holding
        // the address wins; if it has disappeared since the lookup, the answer is 0, as with no
        // route.
        for (const NetworkAdapter& adapter : adapters())
            for (const AdapterAddress& address : adapter.ipv4)
                if (address.address == local.sin_addr.s_addr)
                    return adapter.ifIndex;
        return 0;
    }

private:
    // The port of the connect that finds the route; never used for sending.
    static constexpr uint16_t kAnyRemotePort = 9;
};

} // namespace

std::unique_ptr<NetworkAdapters> NetworkAdapters::create()
{
    return std::make_unique<LinuxNetworkAdapters>();
}

} // namespace aurel
