/*
 * Checks how the two port variables, read through switches(), decide the address and the ports the
 * LAN service listens on.
 */
#include "app/services/share/LanShareService.h"

#include "core/config/DeveloperSwitches.h"
#include "platform/net/Socket.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <optional>

namespace aurel {
namespace {

TEST(ShareListenTest, PortsFromTheEnvironmentMoveTheServiceOntoLoopbackOnly)
{
    struct Case {
        const char* what;
        const char* http;
        const char* udp;
        // Setting either variable is enough for loopback, even with a text that yields no port:
        // "eight" and "" leave both ports empty but still give up listening on every address.
        uint32_t bindAddress;
        // Empty keeps the port the caller asks for, while 0 is a real value that lets the system
        // pick one.
        std::optional<int> httpPort;
        std::optional<int> discoveryPort;
    };
    const Case cases[] = {
        {"nothing set: every address, the asked ports", nullptr, nullptr, anyIpv4(), {}, {}},
        {"ports the system picks", "0", "0", loopbackIpv4(), 0, 0},
        {"only the HTTP port", "18000", nullptr, loopbackIpv4(), 18000, {}},
        {"only the UDP port", nullptr, " 45679 ", loopbackIpv4(), {}, 45679},
        {"not a number", "eight", "", loopbackIpv4(), {}, {}},
        {"out of range", "65536", "-1", loopbackIpv4(), {}, {}},
    };
    for (const Case& c : cases) {
        // Both variables must be in place before switches() is read below.
        const test::ScopedSwitch http("AUREL_LAN_HTTP_PORT", c.http);
        const test::ScopedSwitch udp("AUREL_LAN_UDP_PORT", c.udp);
        const ShareListen listen = ShareListen::from(switches());
        EXPECT_EQ(listen.bindAddress, c.bindAddress) << c.what;
        EXPECT_EQ(listen.serverOptions().bindAddress, c.bindAddress) << c.what;
        EXPECT_EQ(listen.httpPort, c.httpPort) << c.what;
        EXPECT_EQ(listen.discoveryPort, c.discoveryPort) << c.what;
    }
}

} // namespace
} // namespace aurel
