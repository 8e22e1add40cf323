/*
 * Checks how network adapters are described: which interfaces the kernel's routing table shows
 * with a gateway, how hardware types map to interface types, and how the loopback adapter of the
 * running machine is reported. The first two use fixed input, the last one needs a real loopback
 * interface.
 */
#include "platform/net/NetworkAdapters.h"

#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <net/if_arp.h>

namespace aurel {
namespace {

TEST(NetworkAdaptersTest, GatewaysAreReadFromTheRoutingTable)
{
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "tun0\t0000080A\t0100080A\t0002\t0\t0\t0\t00FFFFFF\t0\t0\t0\n" // gateway, but not up
        "enp3s0\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
        "broken line\n";
    EXPECT_EQ(detail::gatewayInterfaces(table), (QSet<QString>{"wlp2s0", "enp3s0"}));
    EXPECT_TRUE(detail::gatewayInterfaces("").isEmpty());
    EXPECT_TRUE(detail::gatewayInterfaces("wlp2s0\t00000000\t0101A8C0\t0003\n").isEmpty())
        << "the first line is the header";
}

TEST(NetworkAdaptersTest, HardwareTypesMapToInterfaceTypes)
{
    struct Case {
        int arphrd;
        bool wireless;
        int ifType;
    };
    // The wireless flag turns Ethernet hardware into Wi-Fi; an unknown type such as -1 becomes
    // kOther.
    const Case cases[] = {
        {ARPHRD_ETHER, false, if_type::kEthernet}, {ARPHRD_ETHER, true, if_type::kWifi},
        {ARPHRD_LOOPBACK, false, if_type::kSoftwareLoopback}, {ARPHRD_PPP, false, if_type::kPpp},
        {ARPHRD_NONE, false, if_type::kTunnel},   {ARPHRD_SIT, false, if_type::kTunnel},
        {ARPHRD_INFINIBAND, false, if_type::kOther}, {-1, false, if_type::kOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::ifTypeFromHardware(c.arphrd, c.wireless), c.ifType) << c.arphrd << " " << c.wireless;
}

TEST(NetworkAdaptersTest, TheLoopbackAdapterIsFoundAndRoutesToItself)
{
    const auto source = NetworkAdapters::create();
    const QList<NetworkAdapter> adapters = source->adapters();
    // Points into `adapters`, which must outlive it.
    const NetworkAdapter* loopback = nullptr;
    for (const NetworkAdapter& a : adapters)
        for (const AdapterAddress& address : a.ipv4)
            if (address.address == loopbackIpv4())
                loopback = &a;
    ASSERT_NE(loopback, nullptr);
    EXPECT_GT(loopback->ifIndex, 0);
    EXPECT_EQ(loopback->ifType, if_type::kSoftwareLoopback);
    EXPECT_TRUE(loopback->up);
    EXPECT_TRUE(loopback->kernelVirtual);
    EXPECT_EQ(loopback->ipv4.value(0).prefixLength, 8);
    EXPECT_EQ(source->bestInterfaceToward(loopbackIpv4()), loopback->ifIndex);
    EXPECT_EQ(source->bestInterfaceToward(parseIpv4("127.8.9.10")), loopback->ifIndex);
}

} // namespace
} // namespace aurel
