/*
 * Checks how a machine's addresses are scored, told physical from virtual, ranked for sharing and
 * matched to a peer. Two tests call the free functions on single entries; the rest build an
 * AddressSelection over made-up adapters, so no result there depends on the network of the machine
 * that runs them. The fake also answers which interface leads to a peer, so an expected value
 * rests on two inputs together: the adapter list and the index of the default route. Expected
 * lists are compared with their order, because the first shareable address is also the main one.
 */
#include "core/lan/AddressSelection.h"

#include "tests/core/lan/LanFixtures.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

using test::AdapterSetup;
using test::FakeAdapters;

AddressSelection selectionOf(QList<AdapterSetup> setups, int defaultRouteIf)
{
    // The test keeps no handle to the fake, so a machine cannot change once its selection is made.
    return AddressSelection(std::make_shared<FakeAdapters>(std::move(setups), defaultRouteIf));
}

const AdapterSetup kWifi{"wlp2s0", "iwlwifi", 3, if_type::kWifi, true, false, true, {"192.168.1.20/24"}};
const AdapterSetup kEthernet{"enp3s0", "e1000e", 2, if_type::kEthernet, true, false, true, {"10.0.0.5/8"}};
// Ethernet by type, so it is the kernelVirtual flag or the name that can mark it as virtual; the
// type cannot.
const AdapterSetup kVirtualBox{"vboxnet0", "", 5, if_type::kEthernet, true, true, false, {"192.168.56.1/24"}};

// A gateway adds 20 to physical Ethernet (56 to 76), and Wi-Fi stands 2 above Ethernet (78 to 76).
// Link-local and loopback get -100 despite their gateway, which puts them below the 0 of a virtual
// adapter.
TEST(AddressSelectionTest, ScoresFollowTheAdapterKind)
{
    struct Case {
        const char* what;
        Ipv4Entry entry;
        int score;
    };
    const Case cases[] = {
        {"physical Wi-Fi with a gateway", {"192.168.1.20", 1, 24, if_type::kWifi, 0, false, true}, 78},
        {"physical Ethernet with a gateway", {"10.0.0.5", 1, 8, if_type::kEthernet, 0, false, true}, 76},
        {"physical Ethernet without a gateway", {"10.0.0.5", 1, 8, if_type::kEthernet, 0, false, false}, 56},
        {"virtual adapter without a gateway", {"192.168.56.1", 1, 24, if_type::kOther, 0, true, false}, 0},
        {"link-local", {"169.254.3.4", 1, 16, if_type::kWifi, 0, false, true}, -100},
        {"loopback", {"127.0.0.1", 1, 8, if_type::kSoftwareLoopback, 0, false, true}, -100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entryScore(c.entry), c.score) << c.what;
}

// An Ethernet type settles nothing: docker0 shares it with the Realtek adapter, and only a word in
// the name or description separates them. The word may stand in either text, as vPn does in the
// name alone.
TEST(AddressSelectionTest, VirtualAdaptersAreToldByTypeOrByAWordInAnyCase)
{
    struct Case {
        const char* description;
        const char* name;
        int ifType;
        bool isVirtual;
    };
    const Case cases[] = {
        {"Intel(R) Wi-Fi 6 AX201", "WLAN", if_type::kWifi, false},
        {"Realtek PCIe GbE", "Ethernet", if_type::kEthernet, false},
        {"", "wg0", if_type::kTunnel, true},
        {"", "ppp0", if_type::kPpp, true},
        {"", "lo", if_type::kSoftwareLoopback, true},
        {"Contoso VPN Client", "Ethernet 3", if_type::kEthernet, true},
        {"contoso", "My vPn", if_type::kEthernet, true},
        {"VirtualBox Host-Only Ethernet Adapter", "Ethernet 2", if_type::kEthernet, true},
        {"", "docker0", if_type::kEthernet, true},
        {"", "tailscale0", if_type::kOther, true},
    };
    // The description goes before the name here, the reverse of AdapterSetup. Both are text, so a
    // swap would still compile.
    for (const Case& c : cases)
        EXPECT_EQ(looksVirtualNic(c.description, c.name, c.ifType), c.isVirtual) << c.description << " / " << c.name;
}

TEST(AddressSelectionTest, WifiIsThePhonesAddressAndTheVirtualAdapterComesSecond)
{
    // The virtual adapter is listed first, so a selection that merely kept the collection order
    // would fail on lanIp().
    const AddressSelection s = selectionOf({kVirtualBox, kWifi}, kWifi.ifIndex);
    EXPECT_EQ(s.lanIp(), "192.168.1.20");
    EXPECT_EQ(s.shareableIpv4(), (QList<QString>{"192.168.1.20", "192.168.56.1"}));
    EXPECT_EQ(s.allIpv4(), (QList<QString>{"192.168.56.1", "192.168.1.20"})) << "collection order, unfiltered";
    EXPECT_EQ(s.advertiseIpForPeer(parseIpv4("192.168.56.101")), "192.168.56.1") << "a VM on the host-only net";
    EXPECT_EQ(s.advertiseIpForPeer(parseIpv4("192.168.1.50")), "192.168.1.20");
    EXPECT_EQ(s.advertiseIpForPeer(parseIpv4("8.8.4.4")), "192.168.1.20") << "off every subnet: the route's adapter";
    // Broadcast and 0 name no single host; both get the main address.
    EXPECT_EQ(s.advertiseIpForPeer(parseIpv4("255.255.255.255")), "192.168.1.20");
    EXPECT_EQ(s.advertiseIpForPeer(0), "192.168.1.20");
}

TEST(AddressSelectionTest, TheChoiceOverMadeUpMachines)
{
    struct Case {
        const char* what;
        QList<AdapterSetup> adapters;
        int defaultRouteIf;
        QString lanIp;
        QList<QString> shareable;
        QString peer;
        QString advertised;
    };
    const AdapterSetup linkLocalOnly{"enp3s0", "", 2, if_type::kEthernet, true, false, false, {"169.254.7.8/16"}};
    // Keeps the gateway flag, index and address of kWifi, so being down is the one thing that
    // rules it out.
    const AdapterSetup wifiDown{"wlp2s0", "iwlwifi", 3, if_type::kWifi, false, false, true, {"192.168.1.20/24"}};
    const AdapterSetup ethernetNoGateway{"enp3s0", "", 2, if_type::kEthernet, true, false, false, {"10.0.0.5/8"}};
    const AdapterSetup wifiNoGateway{"wlp2s0", "", 3, if_type::kWifi, true, false, false, {"192.168.1.20/24"}};
    // The gateway and the default route both speak for this adapter; its being virtual must
    // outweigh them.
    const AdapterSetup vpnWithGateway{"tun0", "OpenVPN", 7, if_type::kTunnel, true, true, true, {"10.8.0.2/24"}};
    // The twins share type and gateway, so only list order separates them as main address, while a
    // peer's subnet can still pick either.
    const AdapterSetup twinA{"enp3s0", "", 2, if_type::kEthernet, true, false, true, {"192.168.1.30/24"}};
    const AdapterSetup twinB{"enp4s0", "", 4, if_type::kEthernet, true, false, true, {"192.168.2.30/24"}};
    const AdapterSetup twoAddresses{"enp3s0", "", 2, if_type::kEthernet, true, false, true,
                                   {"192.168.1.30/24", "192.168.9.30/24"}};
    // In the row without any gateway the expected order is the exact reverse of the adapters
    // given, so list order cannot produce it by chance.
    const Case cases[] = {
        {"Wi-Fi and Ethernet: the default route's adapter is the main one",
         {kEthernet, kWifi}, kWifi.ifIndex, "192.168.1.20", {"192.168.1.20", "10.0.0.5"}, "10.1.2.3", "10.0.0.5"},
        {"no default route: the best score wins (Wi-Fi over Ethernet)",
         {kEthernet, kWifi}, 0, "192.168.1.20", {"192.168.1.20", "10.0.0.5"}, "172.16.0.9", "192.168.1.20"},
        {"only a link-local address: nothing to offer",
         {linkLocalOnly}, 0, "127.0.0.1", {}, "169.254.7.9", "127.0.0.1"},
        {"no adapters at all", {}, 0, "127.0.0.1", {}, "192.168.1.50", "127.0.0.1"},
        {"an adapter that is down contributes nothing",
         {wifiDown, kVirtualBox}, 0, "192.168.56.1", {"192.168.56.1"}, "192.168.1.50", "192.168.56.1"},
        {"no gateway anywhere: physical still before virtual",
         {kVirtualBox, ethernetNoGateway, wifiNoGateway}, 0, "192.168.1.20",
         {"192.168.1.20", "10.0.0.5", "192.168.56.1"}, "10.9.9.9", "10.0.0.5"},
        {"the default route through a VPN is not the main address",
         {vpnWithGateway, kWifi}, vpnWithGateway.ifIndex, "192.168.1.20", {"192.168.1.20", "10.8.0.2"},
         "10.8.0.1", "10.8.0.2"},
        {"two equal adapters: the first one met",
         {twinA, twinB}, 0, "192.168.1.30", {"192.168.1.30", "192.168.2.30"}, "192.168.2.77", "192.168.2.30"},
        {"two addresses on one adapter: the one on the phone's subnet",
         {twoAddresses}, twoAddresses.ifIndex, "192.168.1.30", {"192.168.1.30", "192.168.9.30"}, "192.168.9.4",
         "192.168.9.30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AddressSelection s = selectionOf(c.adapters, c.defaultRouteIf);
        EXPECT_EQ(s.lanIp(), c.lanIp);
        EXPECT_EQ(s.shareableIpv4(), c.shareable);
        EXPECT_EQ(s.advertiseIpForPeer(parseIpv4(c.peer)), c.advertised) << "peer " << c.peer.toStdString();
    }
}

TEST(AddressSelectionTest, OnlyLocalNetworksArePeers)
{
    const AdapterSetup publicLan{"enp3s0", "", 2, if_type::kEthernet, true, false, true, {"203.0.113.10/24"}};
    const AddressSelection s = selectionOf({kWifi, publicLan}, kWifi.ifIndex);
    struct Case {
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},   {"127.1.2.3", true},     {"10.20.30.40", true},  {"172.16.0.1", true},
        {"172.31.255.254", true}, {"172.32.0.1", false}, {"192.168.200.1", true}, {"169.254.1.1", true},
        {"203.0.113.77", true}, // on the subnet of one of the machine's adapters
        {"203.0.114.1", false}, {"8.8.8.8", false},     {"100.64.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.isLocalNetworkPeer(parseIpv4(c.peer)), c.allowed) << c.peer;
}

} // namespace
} // namespace aurel
