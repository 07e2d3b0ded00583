// The VPN runner driving a real OpenVPN 2.6 against the test rig's servers: connect and stop
// within the deadline, a refused password, servers that cannot be reached; after each, the
// OpenVPN the runner started is gone (collected, not a zombie).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <fstream>
#include <memory>

#include "qvCORLogBudget.h"
#include "qvCORSettings.h"
#include "qvTESTOpenVPNRig.h"
#include "qvVPNDeadlines.h"
#include "qvVPNServiceTestSupport.h"

namespace qvVPNTest {
namespace {

using qvTEST::OpenVPNRig;
using qvVPN::Service;

// What the product's template holds for a client; the runner adds the connection blocks, the
// certificate line ("ca ca.crt", next to the template) and the timers.
constexpr const char* kTemplate = OpenVPNRig::kClientTemplate;

class RealRunner : public RunnerTest {
protected:
    static void SetUpTestSuite() { rig_.start(true); }
    static void TearDownTestSuite() { rig_.stop(); }
    void SetUp() override {
        QV_REQUIRE_OPENVPN_RIG();
        // OpenVPN runs in this program's namespace, which must be the rig's client host.
        QV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(rig_.error().empty()) << rig_.error();
    }

    // The runner's starts as root's client asks for them: OpenVPN's lines are root's tunnels' in
    // the log's budget (qvCORLogBudget.h), apart from the tunnels of no known starter that the
    // other tests of this program start.
    const qvCOR::LogBudget::Scope asRoot{qvCOR::LogBudget::Source::member(0)};

    // OpenVPN through a wrapper that leaves its process id (OpenVPN keeps it: exec).
    qvAI::AppInfo realConnection() {
        const auto wrapper = temp.write("openvpn-wrapper", "#!/bin/sh\necho $$ > " + (temp.path() / "openvpn.pid").string() +
                                                               "\nexec " + qvCOR::setting(qvCOR::Setting::OpenVPNBinary) +
                                                               " \"$@\"\n");
        ::chmod(wrapper.c_str(), 0700);
        qvAI::AppInfo info = connection(kTemplate, wrapper.string());
        boost::filesystem::copy_file(rig_->caFile(), temp.path() / "template" / "ca.crt");
        return info;
    }
    pid_t openVPNPid() const {
        std::ifstream in((temp.path() / "openvpn.pid").string());
        pid_t pid = -1;
        in >> pid;
        return pid;
    }
    static qvNET::Endpoint server(OpenVPNRig::Protocol protocol) { return rig_->endpoint(protocol); }
    Service::Credentials credentials() const { return {rig_->credentials().user, rig_->credentials().password}; }

    static qvTEST::SharedOpenVPNRig rig_;
};

qvTEST::SharedOpenVPNRig RealRunner::rig_;

TEST_F(RealRunner, ConnectsAndStopsWithinTheDeadline) {
    for (const OpenVPNRig::Protocol protocol : {OpenVPNRig::Protocol::UDP, OpenVPNRig::Protocol::TCP}) {
        SCOPED_TRACE(protocol == OpenVPNRig::Protocol::UDP ? "UDP" : "TCP");
        const std::size_t before = recorder->events().size();
        const qvNET::Endpoint first = server(protocol);
        service->start(credentials(), {first}, realConnection());
        ASSERT_TRUE(recorder->waitForCount(before + 1, Milliseconds(30000))) << logText(log);
        EXPECT_EQ(recorder->events().back(), "connected:" + first.toString()) << logText(log);
        EXPECT_TRUE(service->isRunning());
        EXPECT_TRUE(log.contains("INFO", "<openvpn>", "Initialization Sequence Completed"));

        service->stop(10000);
        EXPECT_EQ(service->state(), Service::State::Stopped) << logText(log);
        EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: VPN Shutdown properly within 10000 milliseconds."));
        const std::vector<std::string> events = recorder->events();
        EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()),
                  (std::vector<std::string>{"connected:" + first.toString(), "disconnected", "stopped"}));
        EXPECT_TRUE(processGone(openVPNPid()));
        EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN disconnected with status 0"));
        EXPECT_FALSE(log.anyMessageContains(rig_->credentials().password));
        boost::filesystem::remove_all(temp.path() / "template");
        log.clear();
    }
}

TEST_F(RealRunner, AWrongPasswordEndsWithAuthenticationFailedDisconnectedStopped) {
    service->start({rig_->credentials().user, "wrong password"}, {server(OpenVPNRig::Protocol::UDP)}, realConnection());
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(30000))) << logText(log);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"authfail", "disconnected", "stopped"}));
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_TRUE(processGone(openVPNPid()));
}

TEST_F(RealRunner, UnreachableServersEndWithDisconnectedStopped) {
    // Nothing listens there: OpenVPN is refused at once, tries twice and gives up, saying so
    // in a FATAL message.
    const qvNET::Endpoint closed =
        endpoint(rig_->serverAddress(), OpenVPNRig::kClosedTcpPort, qvNET::Endpoint::kProtocolTCP);
    service->start(credentials(), {closed}, realConnection());
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(60000))) << logText(log);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN failed 2 connection attempts over the servers of the list"))
        << logText(log);
    EXPECT_TRUE(log.contains("INFO", "vpn", "No connectable VPN servers!"));
    EXPECT_TRUE(processGone(openVPNPid()));
}

// An OpenVPN that refuses its configuration exits at once, before the management port: the
// attempt ends then, not at its ten-minute deadline.
TEST_F(RealRunner, AnOpenVPNThatRefusesItsConfigurationEndsTheAttemptAtOnce) {
    qvAI::AppInfo info = realConnection();
    temp.write("template/client.ovpn", std::string(kTemplate) + "no-such-option-anywhere\n");
    service->start(credentials(), {server(OpenVPNRig::Protocol::UDP)}, info);
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(10000))) << logText(log);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"fatal:OpenVPN ended (exit code 1) before it reached the "
                                                            "management interface",
                                                            "disconnected", "stopped"}));
    EXPECT_TRUE(processGone(openVPNPid()));
}

// A password the management layer cannot send ends the attempt at once, as a wrong one does.
TEST_F(RealRunner, AnUnsendablePasswordEndsWithAuthenticationFailedDisconnectedStopped) {
    service->start({rig_->credentials().user, "pass\nsignal SIGHUP"}, {server(OpenVPNRig::Protocol::UDP)},
                   realConnection());
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(10000))) << logText(log);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"authfail", "disconnected", "stopped"}));
    EXPECT_TRUE(processGone(openVPNPid()));
}

// An established tunnel outlives a server outage that a first attempt would have given up
// on, and reconnects when the server is back. OpenVPN's timers are shortened (ping-restart
// 2 s, hand-window 3 s, connect-retry 1 s) so that more failed reconnections than a first
// attempt allows (two) happen within seconds instead of the minutes of the product's timers;
// the outage lasts until the runner relayed four of them (about 20 s), well inside the test
// program's time-out.
TEST_F(RealRunner, AnEstablishedTunnelSurvivesAnOutageAndReconnects) {
    qvVPN::OpenVPNTimers quick;
    quick.handWindow = 3;
    quick.ping = 1;
    quick.pingRestart = 2;
    quick.connectRetry = 1;
    quick.connectTimeout = 3;
    qvVPN::setOpenVPNTimers(quick);
    struct Restore {
        ~Restore() { qvVPN::setOpenVPNTimers(qvVPN::OpenVPNTimers()); }
    } restore;
    service->start(credentials(), {server(OpenVPNRig::Protocol::UDP)}, realConnection());
    ASSERT_TRUE(recorder->waitFor("connected:" + server(OpenVPNRig::Protocol::UDP).toString(), Milliseconds(30000)))
        << logText(log);

    ASSERT_TRUE(rig_->setServersReachable(false)) << rig_->error();
    const bool outlasted = recorder->waitFor("reconnecting", Milliseconds(90000), 4);
    ASSERT_TRUE(rig_->setServersReachable(true)) << rig_->error();
    ASSERT_TRUE(outlasted) << logText(log);
    EXPECT_TRUE(service->isConnecting());

    ASSERT_TRUE(recorder->waitFor("connected:" + server(OpenVPNRig::Protocol::UDP).toString(), Milliseconds(60000), 2))
        << logText(log);
    EXPECT_TRUE(service->isRunning());
    const std::vector<std::string> events = recorder->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 0);
    service->stop();
    EXPECT_EQ(recorder->events().back(), "stopped");
    EXPECT_TRUE(processGone(openVPNPid()));
}

TEST_F(RealRunner, CancelWhileOpenVPNStartsEndsIt) {
    service->start(credentials(), {server(OpenVPNRig::Protocol::TCP)}, realConnection());
    ASSERT_TRUE(log.waitFor("INFO", "ipc", "Launching process: ")) << logText(log);
    service->cancel();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"stopped"});
    EXPECT_TRUE(processGone(openVPNPid()));
}

}  // namespace
}  // namespace qvVPNTest
