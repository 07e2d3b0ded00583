// qvUI::VPNConnectionController end to end: the controller, the real QuenvarService (an
// installed copy, qvDMNTestService.h) and real OpenVPN against the test rig, "QV_SERVER"
// pointing at the rig's server and the HTTPS stand-in answering discovery.
//
// The program runs in a network namespace of its own: the rig's client host, where the
// service listens on 127.0.0.1:50505 and the stand-in on 127.0.0.1. A default route through
// the rig's veth gives the interface watcher its interface; the rig's servers push
// "redirect-gateway def1", so OpenVPN adds its tun device and routes as it would on a desktop.
// The stop watchdog is a fake timer fired by the test.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include <sstream>
#include <thread>

#include "qvACCDevice.h"
#include "qvCORSha1.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIFakeTimer.h"
#include "qvUIReachabilityMonitor.h"
#include "qvUIVPNConnectionController.h"
#include "qvUIVPNControllerSignalLog.h"

namespace {

using namespace std::chrono_literals;
using qvTEST::OpenVPNRig;
using qvUI::VPNConnectionController;

const char kDeviceID[] = "e2e-device-0001";

class ControllerEndToEnd : public qvTEST::WebAPITest {
protected:
    static void SetUpTestSuite() {
        WebAPITest::SetUpTestSuite();
        OpenVPNRig::ServerSettings settings;
        settings.user = qvCOR::Sha1::hexDigest(kDeviceID);  // the user name the controller sends
        settings.extraLines = {"push \"redirect-gateway def1\""};
        rig_.start(true, settings);
        if (!rig_ || !rig_.error().empty()) return;
        std::string output;
        if (qvTEST::ChildProcess::run({"ip", "route", "replace", "default", "via", rig_->serverAddress()}, &output) != 0) {
            routeError_ = "no default route through the rig: " + output;
        }
        // The watcher takes the link coming up for a change of the network: start with it up.
        if (!qvTEST::eventually([] { return linkRunning(); }, std::chrono::minutes(2), 50ms)) {
            routeError_ = "the rig's veth did not come up";
        }
    }
    static void TearDownTestSuite() { rig_.stop(); }

    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_OPENVPN_RIG();
        ASSERT_TRUE(rig_.error().empty() && routeError_.empty()) << rig_.error() << routeError_;
        WebAPITest::SetUp();
        info();
        setenv("QV_SERVER", rig_->serverAddress().c_str(), 1);
        server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(qvTEST::DiscoveryReply().json()));
        // Nothing answers on 53/UDP, the first of the three endpoints: move on after 2 s.
        service_ = std::make_unique<qvDMNTest::InstalledService>(*rig_, "server-poll-timeout 2\n");
        ASSERT_TRUE(service_->start()) << service_->error();
        client_ = std::make_unique<qvDMNTest::ServiceClient>();
        std::string why;
        ASSERT_TRUE(client_->connect(&why)) << why;
        reachability_ = std::make_unique<qvUI::ReachabilityMonitor>(true);
        reachability_->stop();  // reports the internet available

        VPNConnectionController::Parts parts;
        parts.watchdog = watchdog_;
        controller_ = std::make_unique<VPNConnectionController>(&client_->vpn(), nullptr, nullptr, nullptr,
                                                                reachability_.get(), parts);
        qvUITest::recordSignals(*controller_, events_);
    }

    void TearDown() override {
        unsetenv("QV_SERVER");
        if (rig_) rig_->setServersAnswering(true);
        controller_.reset();
        client_.reset();
        if (service_ && service_->process().running()) {
            service_->process().signal(SIGTERM);
            EXPECT_TRUE(service_->process().wait(30s)) << service_->log();
        }
        if (service_) {
            EXPECT_EQ(service_->openVPNProcesses(), 0) << "no OpenVPN may outlive the service";
        }
        WebAPITest::TearDown();
    }

    // Runs the GUI thread until the controller has emitted `count` signals in all.
    bool waitForEvents(size_t count, std::chrono::milliseconds timeout = 60s) {
        return QTest::qWaitFor([&] { return events_.all().size() >= count; }, static_cast<int>(timeout.count()));
    }
    // Runs the GUI thread a while longer, for signals that must not come.
    static void linger(std::chrono::milliseconds time) { QTest::qWait(static_cast<int>(time.count())); }
    std::string context() const { return events_.text() + "\n" + service_->log(); }

    // The client host's end of the rig's veth.
    static std::string vethName() {
        std::string output;
        qvTEST::ChildProcess::run({"ip", "-o", "-4", "addr", "show", "to", rig_->clientAddress()}, &output);
        std::istringstream line(output);
        std::string index, name;
        line >> index >> name;
        return name;
    }
    // The service's OpenVPN (found by its own configuration file), or 0.
    pid_t openVPNPid() const { return service_->openVPNPid(); }

    static bool linkRunning() {
        std::string output;
        qvTEST::ChildProcess::run({"ip", "-o", "link", "show", "dev", vethName()}, &output);
        return output.find("LOWER_UP") != std::string::npos && output.find("state UP") != std::string::npos;
    }

    static qvTEST::SharedOpenVPNRig rig_;
    static std::string routeError_;
    std::unique_ptr<qvDMNTest::InstalledService> service_;
    std::unique_ptr<qvDMNTest::ServiceClient> client_;
    std::unique_ptr<qvUI::ReachabilityMonitor> reachability_;
    std::shared_ptr<qvTEST::FakeOneShotTimer> watchdog_ = std::make_shared<qvTEST::FakeOneShotTimer>();
    std::unique_ptr<VPNConnectionController> controller_;
    qvTEST::EventLog events_;
    const qvACC::Device device_{qvACC::DeviceID(kDeviceID), qvACC::Password(rig_ ? rig_->credentials().password : "")};
};

qvTEST::SharedOpenVPNRig ControllerEndToEnd::rig_;
std::string ControllerEndToEnd::routeError_;

TEST_F(ControllerEndToEnd, ConnectGivesOneConnectedAndNoRestartThenStopGivesDisconnected) {
    controller_->start(device_, nullptr, true);
    ASSERT_TRUE(waitForEvents(1)) << context();
    // The tunnel device and the routes OpenVPN adds do not count as a change of the network.
    linger(3s);
    EXPECT_EQ(events_.text(), "connected") << service_->log();
    EXPECT_TRUE(controller_->isConnected());
    EXPECT_EQ(service_->openVPNProcesses(), 1);

    controller_->stop();
    ASSERT_TRUE(waitForEvents(2, 30s)) << context();
    EXPECT_EQ(events_.text(), "connected, disconnected");
    EXPECT_FALSE(watchdog_->active && controller_->isStopping());
    // The service tells of the end while OpenVPN is still on its way out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service_->openVPNProcesses() == 0; }, 30000)) << context();
}

TEST_F(ControllerEndToEnd, WrongDevicePasswordGivesVpnAuthFailed) {
    controller_->start(qvACC::Device(qvACC::DeviceID(kDeviceID), qvACC::Password("not-the-password")), nullptr, true);
    ASSERT_TRUE(waitForEvents(1)) << context();
    linger(1s);
    EXPECT_EQ(events_.text(), "vpnAuthFailed") << service_->log();
}

TEST_F(ControllerEndToEnd, AddressChangeOnTheWatchedInterfaceRestartsOnceAndReconnects) {
    controller_->start(device_, nullptr, true);
    ASSERT_TRUE(waitForEvents(1)) << context();
    ASSERT_EQ(events_.text(), "connected");
    const std::string veth = vethName();
    ASSERT_FALSE(veth.empty());
    // The address moves to a smaller subnet (as a new lease may); the server stays on-link.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ip", "addr", "del", rig_->clientAddress() + "/24", "dev", veth},
          std::vector<std::string>{"ip", "addr", "add", rig_->clientAddress() + "/25", "dev", veth},
          std::vector<std::string>{"ip", "route", "replace", "default", "via", rig_->serverAddress()}}) {
        std::string output;
        ASSERT_EQ(qvTEST::ChildProcess::run(command, &output), 0) << output;
    }
    ASSERT_TRUE(waitForEvents(3)) << context();
    linger(2s);
    EXPECT_EQ(events_.text(), "connected, restarting, connected") << service_->log();
    EXPECT_TRUE(controller_->isConnected());
    EXPECT_EQ(service_->openVPNProcesses(), 1);
}

// The service may drop a stop while OpenVPN reconnects; either its stopped event or the
// watchdog ends the stop, and a tunnel that still comes up is stopped again.
TEST_F(ControllerEndToEnd, StopWhileOpenVPNReconnectsEndsInDisconnected) {
    controller_->start(device_, nullptr, true);
    ASSERT_TRUE(waitForEvents(1)) << context();
    ASSERT_TRUE(rig_->setServersAnswering(false)) << rig_->error();
    const pid_t openvpn = openVPNPid();
    ASSERT_GT(openvpn, 0);
    ASSERT_EQ(::kill(openvpn, SIGUSR1), 0);  // OpenVPN restarts its connection
    ASSERT_TRUE(waitForEvents(2, 30s)) << context();
    ASSERT_EQ(events_.text(), "connected, reconnecting");

    controller_->stop();
    if (!waitForEvents(3, 5s)) {
        ASSERT_TRUE(controller_->isStopping());
        watchdog_->fire();
    }
    ASSERT_TRUE(waitForEvents(3, 1s)) << context();
    EXPECT_EQ(events_.text(), "connected, reconnecting, disconnected");
    EXPECT_FALSE(controller_->isStopping());

    // However the stop ended, no tunnel stays up once the servers are back.
    ASSERT_TRUE(rig_->setServersAnswering(true)) << rig_->error();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service_->openVPNProcesses() == 0; }, 60000)) << context();
    EXPECT_EQ(events_.text(), "connected, reconnecting, disconnected");
}

}  // namespace
