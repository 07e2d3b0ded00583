// The notifiers on the real Linux layer, inside this program's private network: veth pairs
// and a tun device of the test's own making, addresses and default routes added and removed
// with ip(8) and ioctl. Nothing leaves the namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "qvNETInternetConnectionNotifier.h"
#include "qvNETNetworkInterfaceChangeNotifier.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventLog.h"

namespace {

using namespace qvNET;
using namespace std::chrono_literals;

// Argument-less signals by name, from any thread.
using Recorder = qvTEST::EventLog;

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

// A veth pair whose both ends are up, so the first end is running.
void addVethPair(const std::string& name, const std::string& peer) {
    run("ip link add " + name + " type veth peer name " + peer);
    run("ip link set " + peer + " up");
    run("ip link set " + name + " up");
}

void setAddress(const std::string& interface, const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in->sin_addr);
    const int rc = ::ioctl(fd, SIOCSIFADDR, &request);
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(rc, 0) << std::strerror(error);
}

template <typename T>
bool destroyedWithin(std::unique_ptr<T>& object, std::chrono::milliseconds limit) {
    auto done = std::async(std::launch::async, [&] { object.reset(); });
    return done.wait_for(limit) == std::future_status::ready;
}

class NotifierLinuxTest : public ::testing::Test {
protected:
    void SetUp() override { QV_REQUIRE_PRIVATE_NETWORK(); }
    void TearDown() override {
        for (const char* name : {"qvn0", "qva0", "qvb0"}) {
            std::system((std::string("ip link del ") + name + " >/dev/null 2>&1").c_str());
        }
        if (tunFd_ >= 0) ::close(tunFd_);  // the tun device goes with its last descriptor
    }

    // A tun device held open by the test, so that it has carrier like a live tunnel.
    void openTun(const char* name) {
        tunFd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tunFd_ < 0) GTEST_SKIP() << "needs /dev/net/tun: " << std::strerror(errno);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        ASSERT_EQ(::ioctl(tunFd_, TUNSETIFF, &request), 0) << std::strerror(errno);
    }

    int tunFd_ = -1;
};

bool internetOf(const std::string& adapter) {
    std::vector<NetworkResult> results;
    int error = 0;
    NetworkSystem::system()->networks(results, error);
    for (const NetworkResult& result : results) {
        bool named = false;
        for (const NlaRecord& record : result.records) {
            if (record.type == static_cast<int>(NlaRecordType::Interface)) named = record.adapterName == adapter;
            if (named && record.type == static_cast<int>(NlaRecordType::Connectivity)) {
                return record.internet == kInternetYes;
            }
        }
    }
    return false;
}

TEST_F(NotifierLinuxTest, AddressAndDefaultRouteMakeTheNetworkAvailable) {
    addVethPair("qvn0", "qvn1");
    Recorder recorder;
    auto notifier = std::make_unique<InternetConnectionNotifier>();
    notifier->networkAvailable().connect(recorder.slot("available"));
    notifier->networkUnavailable().connect(recorder.slot("unavailable"));
    notifier->start();
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(recorder.all().front(), "unavailable");

    run("ip addr add 10.77.0.2/24 dev qvn0");
    run("ip route add default via 10.77.0.1 dev qvn0");
    EXPECT_TRUE(recorder.waitForLast("available"));

    run("ip route del default");
    EXPECT_TRUE(recorder.waitForLast("unavailable"));
    EXPECT_TRUE(destroyedWithin(notifier, 2s));
}

// The tunnel has an address, carrier and the default route: by itself it would count. The
// adapter rule (its description names the tunnel driver) is what leaves it out.
TEST_F(NotifierLinuxTest, DefaultRouteThroughATunDeviceOnlyIsNoInternet) {
    openTun("qvtun0");
    run("ip link set qvtun0 up");
    run("ip addr add 10.91.0.2/24 dev qvtun0");
    run("ip route add default dev qvtun0");
    ASSERT_TRUE(internetOf("qvtun0"));
    std::vector<AdapterInfo> adapters;
    ASSERT_TRUE(NetworkSystem::system()->adapters(adapters));
    bool described = false;
    for (const AdapterInfo& adapter : adapters) {
        if (adapter.name == "qvtun0") described = adapter.description.find(kTunnelAdapterDescription) == 0;
    }
    EXPECT_TRUE(described);

    Recorder recorder;
    InternetConnectionNotifier notifier;
    notifier.networkAvailable().connect(recorder.slot("available"));
    notifier.networkUnavailable().connect(recorder.slot("unavailable"));
    notifier.start();
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(recorder.all().front(), "unavailable");

    // A real network beside the tunnel counts; taking its route away leaves the tunnel alone.
    addVethPair("qvn0", "qvn1");
    run("ip addr add 10.77.0.2/24 dev qvn0");
    run("ip route add default via 10.77.0.1 dev qvn0 metric 100");
    EXPECT_TRUE(recorder.waitForLast("available"));
    run("ip route del default via 10.77.0.1 dev qvn0 metric 100");
    EXPECT_TRUE(recorder.waitForLast("unavailable"));
}

TEST_F(NotifierLinuxTest, InterfaceNotifierFiresForItsOwnInterfaceOnly) {
    addVethPair("qva0", "qva1");
    addVethPair("qvb0", "qvb1");
    run("ip addr add 10.81.0.2/24 dev qva0");
    run("ip addr add 10.82.0.2/24 dev qvb0");
    const unsigned index = ::if_nametoindex("qva0");
    ASSERT_NE(index, 0u);

    Recorder recorder;
    auto notifier = std::make_unique<NetworkInterfaceChangeNotifier>(Interface(std::to_string(index), IPAddress()));
    notifier->interfaceChanged().connect(recorder.slot("changed"));

    setAddress("qvb0", "10.82.0.3");  // another interface: handled first, fires nothing
    setAddress("qva0", "10.81.0.3");  // the watched one: fires once
    ASSERT_TRUE(recorder.waitForCount(1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.all().size(), 1u);

    run("ip link del qva0");
    EXPECT_TRUE(recorder.waitForCount(2));
    EXPECT_TRUE(destroyedWithin(notifier, 2s));
}

}  // namespace
