// The route query against the kernel's real routing table, in this program's private network
// namespace. Interfaces are veth pairs (dummy interfaces need a kernel module that CI machines
// may lack); they vanish with the namespace.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <string>

#include "qvNETRoute.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"

namespace {

// Output is discarded; success means an exit status of 0 from the shell.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The route's interface name is the decimal interface index, so expectations are built from
// if_nametoindex; an unknown name gives index 0, "0".
std::string indexOf(const char* name) { return std::to_string(::if_nametoindex(name)); }

class RouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        for (const char* command : {
                 "ip link add qvr0 type veth peer name qvr0p", "ip link add qvr1 type veth peer name qvr1p",
                 "ip link set qvr0 up", "ip link set qvr0p up", "ip link set qvr1 up", "ip link set qvr1p up",
                 "ip addr add 10.61.0.1/24 dev qvr0", "ip addr add 10.62.0.1/24 dev qvr1"}) {
            ASSERT_TRUE(run(command)) << command;
        }
    }
    // Deleting one end of a veth pair also removes its peer, along with the addresses and routes
    // on it.
    void TearDown() override {
        run("ip link del qvr0");
        run("ip link del qvr1");
    }
};

// Two default routes exist, and the one via qvr1 has the lower metric, 100 against 200. The two /1
// routes together cover every address.
TEST_F(RouteTest, AnyAddressIsTheLowestMetricDefaultRouteNotTheTunnelSplitRoute) {
    ASSERT_TRUE(run("ip route add default via 10.61.0.2 metric 200"));
    ASSERT_TRUE(run("ip route add default via 10.62.0.2 metric 100"));
    // What OpenVPN's redirect-gateway def1 adds: a longest-prefix lookup would answer qvr0.
    ASSERT_TRUE(run("ip route add 0.0.0.0/1 dev qvr0"));
    ASSERT_TRUE(run("ip route add 128.0.0.0/1 dev qvr0"));

    // The any address asks for the default route itself, so the answer is qvr1, not the more
    // specific /1 routes on qvr0.
    const qvNET::RouteInfo info = qvNET::route(qvNET::IPAddress(qvNET::kIPv4AnyAddress));
    EXPECT_EQ(info.interface().name(), indexOf("qvr1"));
    EXPECT_EQ(info.interface().address().toString(), "0.0.0.0");
    EXPECT_EQ(info.interface().toString(), "interface " + indexOf("qvr1") + " (0.0.0.0)");
}

// With a single default via qvr1, addresses inside each /24 go to their own interface, and an
// address in neither goes through the default.
TEST_F(RouteTest, OtherDestinationsFollowTheKernelLookup) {
    ASSERT_TRUE(run("ip route add default via 10.62.0.2"));
    EXPECT_EQ(qvNET::route(qvNET::IPv4Address(10, 61, 0, 77)).interface().name(), indexOf("qvr0"));
    EXPECT_EQ(qvNET::route(qvNET::IPv4Address(10, 62, 0, 9)).interface().name(), indexOf("qvr1"));
    EXPECT_EQ(qvNET::route(qvNET::IPv4Address(93, 184, 216, 34)).interface().name(), indexOf("qvr1"));
}

// No default route is added, so only the two connected /24 subnets can be reached.
TEST_F(RouteTest, NoRouteGivesAnEmptyNameAndAWarning) {
    qvTEST::LogCapture log;
    // Neither the any address nor an address outside both subnets has a route; each gives an empty
    // name and "<unknown>" in toString.
    for (const qvNET::IPv4Address destination : {qvNET::kIPv4AnyAddress, qvNET::IPv4Address(93, 184, 216, 34)}) {
        const qvNET::RouteInfo info = qvNET::route(destination);
        EXPECT_TRUE(info.interface().name().empty()) << destination.toString();
        EXPECT_EQ(info.interface().toString(), "interface <unknown> (0.0.0.0)");
    }
    EXPECT_TRUE(log.contains("WARN", "net", "GetBestInterfaceEx had error 101"));  // ENETUNREACH
}

}  // namespace
