// qvUI::VPNConnectionController against a fake service speaking the real framing
// (qvUIFakeVPNService.h) and discovery against the HTTPS stand-in of the web API:
//   - the service's events 0 to 7 and the connected event in every state, and the public
//     operations in every state (the state table);
//   - the start command: every discovered endpoint in order, the SHA-1 credentials, and the
//     three "QV_SERVER" endpoints;
//   - discovery failures: one signal per retry series, retries 5 s apart (the delay is recorded,
//     never waited out), a cancel during the delay sends nothing;
//   - a stop or cancel the service does not answer: stop or cancel again on a connected event,
//     the watchdog (a fake timer) ends it;
//   - the interface watcher's change, and the API host saved and restored around a tunnel.
// Needs root (the message client talks only to a port owned by root).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <map>
#include <mutex>
#include <thread>

#include "qvACCDevice.h"
#include "qvACCRegionCountryCode.h"
#include "qvACCVPNAccount.h"
#include "qvAPIHosts.h"
#include "qvCORAsyncTask.h"
#include "qvCORSha1.h"
#include "qvDISCRequestTask.h"
#include "qvNETIPv4Address.h"
#include "qvNETNetworkInterfaceChangeNotifier.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIFakeTimer.h"
#include "qvUIFakeVPNService.h"
#include "qvUIMainMenu.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIReachabilityMonitor.h"
#include "qvUISettle.h"
#include "qvUIVPNConnectionController.h"
#include "qvUIVPNConnectionControllerImpl.h"
#include "qvUIVPNControllerSignalLog.h"

namespace qvUI {
// Puts a controller in any state, with what that state holds (a device and servers once a
// start command went out).
struct VPNConnectionControllerProbe {
    using Impl = VPNConnectionController::Impl;
    static Impl& impl(VPNConnectionController& controller) { return *controller.impl_; }
    static int32_t state(VPNConnectionController& controller) { return controller.impl_->state(); }
    static void force(VPNConnectionController& controller, int32_t state, const qvACC::Device& device,
                      const qvDISC::ServerList& servers) {
        Impl& impl = *controller.impl_;
        Impl::Lock lock(impl.mutex);
        impl.state_ = state;
        impl.discoveryTask.reset();
        impl.device = device.isValid() ? std::make_unique<qvACC::Device>(device) : nullptr;
        impl.servers = servers;
    }
};
}  // namespace qvUI

namespace {

using namespace std::chrono_literals;
using qvNET::Endpoint;
using qvNET::IPv4Address;
using qvUI::VPNConnectionController;
using Probe = qvUI::VPNConnectionControllerProbe;
using Impl = VPNConnectionController::Impl;

const qvACC::Device kDevice(qvACC::DeviceID("device-7f3a"), qvACC::Password("device-password"));
const Endpoint kUdp(IPv4Address(10, 9, 0, 1), 1194, Endpoint::kProtocolUDP);
const Endpoint kTcp(IPv4Address(10, 9, 0, 1), 443, Endpoint::kProtocolTCP);

const char* const kStateNames[] = {"Stopped",   "TestingNCSI", "DiscoveringVPNServers", "ConnectingToVPNServer",
                                   "Connected", "Stopping",    "Restarting",            "Cancelling"};

// Task starts the controller asked for: the delay asked for, and what the test does with it.
struct TaskStarts {
    std::mutex lock;
    std::vector<unsigned> delays;
    int runAtOnce = 0;  // this many run without their delay; later ones keep a long real delay
    bool neverStart = false;

    VPNConnectionController::Parts parts(std::shared_ptr<qvTEST::FakeOneShotTimer> watchdog) {
        VPNConnectionController::Parts made;
        made.startTask = [this](const std::shared_ptr<qvCOR::AsyncTask>& task, unsigned delayMs) {
            bool now = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                delays.push_back(delayMs);
                now = static_cast<int>(delays.size()) <= runAtOnce;
            }
            if (neverStart) return;
            if (!now) task->setStartDelay(600000);  // until cancelled
            task->start();
        };
        made.watchedInterface = [] { return qvNET::Interface("not-an-index", qvNET::IPAddress()); };
        made.watcher = [this](const qvNET::Interface& watched) {
            auto notifier = std::make_shared<qvNET::NetworkInterfaceChangeNotifier>(watched);
            std::lock_guard<std::mutex> guard(lock);
            watchers.push_back(notifier);
            return notifier;
        };
        made.watchdog = std::move(watchdog);
        return made;
    }
    std::vector<unsigned> seen() {
        std::lock_guard<std::mutex> guard(lock);
        return delays;
    }
    std::vector<std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier>> watchers;
};

class VPNConnectionControllerTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        WebAPITest::SetUp();
        info();  // the client's identity: the start command names its folders
        unsetenv("QV_SERVER");
        ASSERT_TRUE(service.connect());
    }
    void TearDown() override {
        unsetenv("QV_SERVER");
        controller.reset();
        WebAPITest::TearDown();
    }

    // The controller, with every signal recorded where it is emitted.
    VPNConnectionController& make(qvUI::NotificationManager* notifications = nullptr) {
        reachability = std::make_unique<qvUI::ReachabilityMonitor>(true);
        controller = std::make_unique<VPNConnectionController>(&service.vpn(), notifications, nullptr, nullptr,
                                                               reachability.get(), starts.parts(watchdog));
        service.countHandled();
        qvUITest::recordSignals(*controller, events);
        return *controller;
    }
    int32_t state() { return Probe::state(*controller); }
    // Runs the GUI thread's posted work until the condition holds.
    static bool settle(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
    // A start whose discovery answers with the default reply; returns the start command's name.
    std::string startThroughDiscovery() {
        starts.runAtOnce = 100;
        server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(qvTEST::DiscoveryReply().json()));
        controller->start(kDevice, nullptr, true);
        settle([&] { return state() == Impl::ConnectingToVPNServer; });
        return service.nextCommand();
    }
    // The command the controller sent, or none ("").
    void expectCommand(const std::string& command) {
        if (command.empty()) {
            EXPECT_TRUE(service.silent(50ms));
        } else {
            EXPECT_EQ(service.nextCommand(), command);
        }
    }
    void availableInternet(bool available) {
        reachability = std::make_unique<qvUI::ReachabilityMonitor>(true);
        if (available) reachability->stop();  // a stopped monitor reports the internet available
        Probe::impl(*controller).reachability = reachability.get();
    }

    qvUITest::FakeVPNService service;
    TaskStarts starts;
    std::shared_ptr<qvTEST::FakeOneShotTimer> watchdog = std::make_shared<qvTEST::FakeOneShotTimer>();
    std::unique_ptr<qvUI::ReachabilityMonitor> reachability;
    std::unique_ptr<VPNConnectionController> controller;
    qvTEST::EventLog events;
};

// What one service event does in one state: the state after it, the signal, the command sent.
struct Outcome {
    int32_t to;
    std::string signal;   // "" for none
    std::string command;  // "" for none
};

// The event table. `from` is the state the event found; `online` is the reachability
// monitor's verdict (read by the stopped event before it restarts).
Outcome expected(const std::string& event, int32_t from, bool online) {
    const bool stopped = from == Impl::Stopped;
    if (event == "connected") {
        if (stopped) return {from, "", ""};
        if (from == Impl::Stopping) return {from, "", "stop"};
        if (from == Impl::Cancelling) return {from, "", "cancel"};
        return {Impl::Connected, "connected", ""};
    }
    if (event == "0") return {from, "", ""};
    if (event == "1") {
        if (stopped || from == Impl::Stopping || from == Impl::Cancelling) return {from, "", ""};
        return {Impl::ConnectingToVPNServer, "reconnecting", ""};
    }
    if (event == "2") {
        if (stopped) return {from, "", ""};
        const bool restarts = from == Impl::ConnectingToVPNServer || from == Impl::Connected || from == Impl::Restarting;
        if (restarts && online) return {Impl::DiscoveringVPNServers, "restarting", ""};
        return {Impl::Stopped, "disconnected", ""};
    }
    if (event == "3") return {Impl::Stopped, "tunnelDriverLoadError", ""};
    if (event == "4") return {Impl::Stopped, "vpnAuthFailed", ""};
    if (event == "5") return {Impl::Stopped, "vpnFatalError", ""};
    if (event == "6") return {from, stopped ? "updateStarted" : "", ""};
    if (event == "7") return {from, stopped ? "updateError" : "", ""};
    return {-1, "?", "?"};
}

TEST_F(VPNConnectionControllerTest, EveryServiceEventInEveryState) {
    make();
    starts.neverStart = true;  // a restart's discovery is only recorded
    // The state a restart shows when it is announced (directly on the IPC thread, the lock
    // released): its new attempt is under way already, so a stop or cancel of the GUI thread
    // never finds the Stopped it passed through, which it would take for nothing to stop.
    std::vector<int32_t> atRestarting;
    QObject::connect(controller.get(), &VPNConnectionController::restarting, [&] { atRestarting.push_back(state()); });
    const qvDISC::ServerList servers = {std::make_shared<qvDISC::Server>(kUdp), std::make_shared<qvDISC::Server>(kTcp)};
    for (const bool online : {true, false}) {
        availableInternet(online);
        for (const std::string event : {"connected", "0", "1", "2", "3", "4", "5", "6", "7"}) {
            for (int32_t from = Impl::Stopped; from <= Impl::Cancelling; ++from) {
                SCOPED_TRACE(event + " in " + kStateNames[from] + (online ? " (online)" : " (offline)"));
                Probe::force(*controller, from, kDevice, servers);
                events.clear();
                atRestarting.clear();
                ASSERT_TRUE(event == "connected" ? service.sendConnected(kTcp) : service.sendEvent(std::stoi(event)));
                const Outcome outcome = expected(event, from, online);
                EXPECT_EQ(state(), outcome.to) << kStateNames[state()];
                EXPECT_EQ(events.text(), outcome.signal.empty() ? "(nothing)" : outcome.signal);
                expectCommand(outcome.command);
                if (outcome.signal == "restarting") EXPECT_EQ(atRestarting, std::vector<int32_t>{outcome.to});
            }
        }
    }
}

// What a public operation does in one state.
Outcome expectedOperation(const std::string& operation, int32_t from) {
    const bool connecting = from == Impl::TestingNCSI || from == Impl::DiscoveringVPNServers;
    if (operation == "start") {
        const bool accepted = from == Impl::Stopped || from == Impl::Restarting || from == Impl::Cancelling;
        return {accepted ? Impl::DiscoveringVPNServers : from, "", ""};
    }
    if (operation == "stop" || operation == "cancel") {
        if (from == Impl::Stopped) return {from, "", ""};
        // Only a start the service has not answered is cancelled.
        if (from == Impl::ConnectingToVPNServer && operation == "cancel") return {Impl::Cancelling, "", "cancel"};
        // A tunnel that is up is stopped, whichever was asked.
        if (from == Impl::ConnectingToVPNServer || from == Impl::Connected) return {Impl::Stopping, "", "stop"};
        // The restart's stop command is out: its stopped event ends the stop.
        if (from == Impl::Restarting) return {Impl::Stopping, "", ""};
        // No start command went out: nothing will answer a stop.
        if (connecting) return {Impl::Stopped, "disconnected", ""};
        // A stop or cancel already out: its stopped event (or the watchdog) ends it.
        return {from, "", ""};
    }
    if (operation == "restart") {
        if (from == Impl::Connected) return {Impl::Restarting, "", "stop"};
        return {from, "", ""};
    }
    return {-1, "?", "?"};
}

TEST_F(VPNConnectionControllerTest, EveryOperationInEveryState) {
    make();
    starts.neverStart = true;
    for (const std::string operation : {"start", "stop", "cancel", "restart"}) {
        for (int32_t from = Impl::Stopped; from <= Impl::Cancelling; ++from) {
            SCOPED_TRACE(operation + " in " + kStateNames[from]);
            Probe::force(*controller, from, kDevice, {});
            events.clear();
            if (operation == "start") controller->start(kDevice, nullptr, true);
            if (operation == "stop") controller->stop();
            if (operation == "cancel") controller->cancel();
            if (operation == "restart") controller->restart();
            const Outcome outcome = expectedOperation(operation, from);
            EXPECT_EQ(state(), outcome.to) << kStateNames[state()];
            EXPECT_EQ(events.text(), outcome.signal.empty() ? "(nothing)" : outcome.signal);
            expectCommand(outcome.command);
            // A stop or cancel waiting for the service's answer is watched from when it begins.
            const bool waits = outcome.to == Impl::Stopping || outcome.to == Impl::Cancelling;
            EXPECT_EQ(watchdog->active, waits && outcome.to != from);
            watchdog->active = false;
        }
    }
}

TEST_F(VPNConnectionControllerTest, PerformUpdateHandsBothPathsToTheServiceInEveryState) {
    make();
    for (int32_t from = Impl::Stopped; from <= Impl::Cancelling; ++from) {
        SCOPED_TRACE(kStateNames[from]);
        Probe::force(*controller, from, kDevice, {});
        controller->performUpdate("/var/tmp/update/installer", "/var/tmp/update/parameters");
        ASSERT_EQ(service.nextCommand(), "performUpdate");
        EXPECT_EQ(service.lastUpdate()->installerPath(), "/var/tmp/update/installer");
        EXPECT_EQ(service.lastUpdate()->installerArgument(), "/var/tmp/update/parameters");
        EXPECT_EQ(state(), from);
    }
}

TEST_F(VPNConnectionControllerTest, StartCommandCarriesEveryDiscoveredEndpointInOrderAndTheDigestCredentials) {
    make();
    qvTEST::DiscoveryReply reply;
    reply.servers[0].udpPorts = "[1194, 1195]";
    reply.servers.push_back(qvTEST::DiscoveryServer());
    reply.servers[1].ip = "\"10.9.0.2\"";
    reply.servers[1].udpPorts = "[]";
    starts.runAtOnce = 1;
    server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(reply.json()));
    const qvACC::RegionCountryCode region("DE");
    controller->start(kDevice, &region, true);
    ASSERT_TRUE(settle([&] { return state() == Impl::ConnectingToVPNServer; }));
    ASSERT_EQ(service.nextCommand(), "start");
    const auto& start = service.lastStart();
    EXPECT_EQ(start->endpoints(), (std::vector<Endpoint>{
                                      Endpoint(IPv4Address(10, 9, 0, 1), 1194, Endpoint::kProtocolUDP),
                                      Endpoint(IPv4Address(10, 9, 0, 1), 1195, Endpoint::kProtocolUDP),
                                      Endpoint(IPv4Address(10, 9, 0, 1), 443, Endpoint::kProtocolTCP),
                                      Endpoint(IPv4Address(10, 9, 0, 2), 443, Endpoint::kProtocolTCP)}));
    EXPECT_EQ(start->credentials().first, qvCOR::Sha1::hexDigest("device-7f3a"));
    EXPECT_EQ(start->credentials().second, "device-password");
    // The region asked for went to discovery.
    const auto requests = server->requests("https");
    ASSERT_EQ(requests.size(), 1u);
    bool asked = false;
    for (const auto& [name, value] : requests[0].fields) asked |= name == "requested_geo" && value.rfind("\"DE\"", 0) == 0;
    EXPECT_TRUE(asked);
}

TEST_F(VPNConnectionControllerTest, ServerOverrideSendsItsThreeEndpointsWhateverDiscoveryFound) {
    const struct {
        const char* value;
        IPv4Address address;
    } cases[] = {{"10.77.0.5", IPv4Address(10, 77, 0, 5)}, {"no-address", IPv4Address()}};
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        qvTEST::LogCapture log;
        setenv("QV_SERVER", c.value, 1);
        Probe::force(*controller, Impl::Stopped, kDevice, {});
        ASSERT_EQ(startThroughDiscovery(), "start");
        const qvNET::IPAddress address(c.address);
        EXPECT_EQ(service.lastStart()->endpoints(),
                  (std::vector<Endpoint>{Endpoint(address, 53, Endpoint::kProtocolUDP),
                                         Endpoint(address, 1194, Endpoint::kProtocolUDP),
                                         Endpoint(address, 443, Endpoint::kProtocolTCP)}));
        EXPECT_EQ(service.lastStart()->credentials().first, qvCOR::Sha1::hexDigest("device-7f3a"));
        EXPECT_TRUE(log.anyMessageContains("QV_SERVER is set: connecting to " + address.toString()));
    }
}

// A discovery without servers: one signal for the whole retry series, each retry asked with a
// 5000 ms start delay; a cancel while the last one waits out its delay sends nothing.
TEST_F(VPNConnectionControllerTest, FailedDiscoveryRetriesEveryFiveSecondsWithOneSignal) {
    qvTEST::Socket closed = qvTEST::listenLoopback();  // a port that takes no connection once closed
    const uint16_t closedPort = closed.localPort();
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* signal;
    } cases[] = {
        {"no servers",
         [] {
             qvTEST::DiscoveryReply reply;
             reply.servers.clear();
             server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(reply.json()));
         },
         "noVPNServersFound"},
        {"TLS error", [] { setenv("QV_API_HOST", ("127.0.0.1:" + std::to_string(server->httpPort())).c_str(), 1); },
         "noVPNServersFound"},
        {"closed port", [closedPort] { setenv("QV_API_HOST", ("127.0.0.1:" + std::to_string(closedPort)).c_str(), 1); },
         "noInternetReconnecting"},
    };
    closed.reset();
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebAPITest::SetUp();
        c.arrange();
        {
            std::lock_guard<std::mutex> guard(starts.lock);
            starts.delays.clear();
        }
        starts.runAtOnce = 3;
        events.clear();
        controller->start(kDevice, nullptr, true);
        ASSERT_TRUE(settle([&] { return starts.seen().size() == 4; })) << starts.seen().size();
        EXPECT_EQ(starts.seen(), (std::vector<unsigned>{0, 5000, 5000, 5000}));
        EXPECT_EQ(events.text(), c.signal);
        EXPECT_EQ(state(), Impl::DiscoveringVPNServers);

        controller->cancel();
        EXPECT_EQ(state(), Impl::Stopped);
        EXPECT_TRUE(service.silent());
        ASSERT_TRUE(qvTEST::postedWorkRan());  // what the cancelled task posted (the cancel waited for it)
        EXPECT_EQ(events.text(), std::string(c.signal) + ", disconnected");
    }
}

// The service drops a stop sent while OpenVPN reconnects: the next connected event stops
// again, and the watchdog ends Stopping if nothing comes; a tunnel that comes up after that is
// stopped too.
TEST_F(VPNConnectionControllerTest, UnansweredStopIsSentAgainAndEndedByTheWatchdog) {
    make();
    ASSERT_EQ(startThroughDiscovery(), "start");
    ASSERT_TRUE(service.sendConnected(kUdp));
    ASSERT_TRUE(service.sendEvent(1));  // OpenVPN reconnects
    controller->stop();
    EXPECT_EQ(service.nextCommand(), "stop");
    EXPECT_EQ(watchdog->interval, VPNConnectionController::kStopWatchdogMs);
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_EQ(service.nextCommand(), "stop");
    EXPECT_EQ(state(), Impl::Stopping);
    EXPECT_EQ(events.text(), "connected, reconnecting");

    watchdog->fire();
    EXPECT_EQ(state(), Impl::Stopped);
    EXPECT_EQ(events.text(), "connected, reconnecting, disconnected");
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_EQ(service.nextCommand(), "stop");
    EXPECT_EQ(state(), Impl::Stopped);
    // A stopped event settles it; a later tunnel is left to the user.
    ASSERT_TRUE(service.sendEvent(2));
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_TRUE(service.silent());
    EXPECT_EQ(events.text(), "connected, reconnecting, disconnected");
}

TEST_F(VPNConnectionControllerTest, ConnectedDuringCancellingCancelsAgainAndEmitsNothing) {
    make();
    ASSERT_EQ(startThroughDiscovery(), "start");
    controller->cancel();
    EXPECT_EQ(service.nextCommand(), "cancel");
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_EQ(service.nextCommand(), "cancel");
    EXPECT_EQ(state(), Impl::Cancelling);
    EXPECT_EQ(events.text(), "(nothing)");
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(events.text(), "disconnected");
    // The watchdog has nothing left to end.
    watchdog->fire();
    EXPECT_EQ(events.text(), "disconnected");
}

TEST_F(VPNConnectionControllerTest, InterfaceChangeRestartsAndTheAPIHostIsKeptAroundTheTunnel) {
    make();
    availableInternet(true);
    ASSERT_EQ(startThroughDiscovery(), "start");
    // An address unblocking found (the stand-in by its address).
    const std::string found = "127.0.0.1:" + std::to_string(server->httpsPort());
    qvAPI::setCurrentHost(found);
    ASSERT_TRUE(service.sendConnected(kTcp));
    EXPECT_EQ(qvAPI::currentHost(), qvAPI::defaultHost());
    // OpenVPN reconnects: the host saved for the tunnel stays the one found before it.
    ASSERT_TRUE(service.sendEvent(1));
    ASSERT_TRUE(service.sendConnected(kTcp));
    events.clear();
    ASSERT_EQ(starts.watchers.size(), 1u);
    {
        const auto watcher = starts.watchers[0].lock();
        ASSERT_TRUE(watcher);
        // As the watcher's thread raises it: one change, two reports (removed, added).
        watcher->interfaceChanged()();
        watcher->interfaceChanged()();
    }
    ASSERT_TRUE(settle([&] { return state() == Impl::Restarting; }));
    EXPECT_EQ(service.nextCommand(), "stop");
    EXPECT_EQ(events.text(), "restarting");
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(qvAPI::currentHost(), found);
    EXPECT_EQ(events.text(), "restarting") << "one restarting for one change";
    // Discovery again for the same region, and a new start command.
    ASSERT_TRUE(settle([&] { return state() == Impl::ConnectingToVPNServer; }));
    EXPECT_EQ(service.nextCommand(), "start");
    EXPECT_EQ(starts.watchers.size(), 2u);
    EXPECT_TRUE(starts.watchers[0].expired()) << "the first watcher is released";
}

// A stop while a restart waits for the service (the restart's stop command is out): the stopped
// event ends it in Stopped with `disconnected`, as any stop, and nothing starts again.
TEST_F(VPNConnectionControllerTest, AStopWhileARestartWaitsEndsInDisconnected) {
    make();
    availableInternet(true);
    ASSERT_EQ(startThroughDiscovery(), "start");
    ASSERT_TRUE(service.sendConnected(kUdp));
    controller->restart();
    EXPECT_EQ(service.nextCommand(), "stop");
    controller->stop();
    EXPECT_TRUE(service.silent()) << "the restart's stop is out already";
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(state(), Impl::Stopped);
    EXPECT_EQ(events.text(), "connected, disconnected");
    ASSERT_TRUE(qvTEST::postedWorkRan());
    EXPECT_EQ(starts.seen().size(), 1u) << "no new discovery";
    EXPECT_TRUE(service.silent());
}

// The web-API host is put back on a stopped event only when a tunnel of this attempt came up:
// an attempt that never came up keeps the host in use (unblocking may have found it meanwhile)
// instead of emptying it or bringing back the host saved for an older tunnel.
TEST_F(VPNConnectionControllerTest, OnlyATunnelThatCameUpPutsTheAPIHostBack) {
    make();
    availableInternet(false);
    const std::string firstFound = "192.0.2.10";
    const std::string laterFound = "192.0.2.20";

    ASSERT_EQ(startThroughDiscovery(), "start");
    qvAPI::setCurrentHost(firstFound);
    ASSERT_TRUE(service.sendEvent(2));  // no server could be reached
    EXPECT_EQ(qvAPI::currentHost(), firstFound) << "an attempt without a tunnel";

    // A tunnel comes up and goes: the host saved for it comes back.
    qvAPI::resetHost();
    ASSERT_EQ(startThroughDiscovery(), "start");
    qvAPI::setCurrentHost(firstFound);
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_EQ(qvAPI::currentHost(), qvAPI::defaultHost());
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(qvAPI::currentHost(), firstFound);

    // The next attempt fails: the host found since stays.
    qvAPI::resetHost();
    ASSERT_EQ(startThroughDiscovery(), "start");
    qvAPI::setCurrentHost(laterFound);
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(qvAPI::currentHost(), laterFound) << "not the older tunnel's host";
    EXPECT_EQ(events.text(), "disconnected, connected, disconnected, disconnected");
    qvAPI::resetHost();
}

// The texts of the pop-ups on screen, joined.
QString popupsOnScreen() {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || dynamic_cast<qvUI::NotificationWidget::Impl*>(widget) == nullptr) continue;
        for (const QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
    }
    return texts.join("|");
}

TEST_F(VPNConnectionControllerTest, PopUpsOnlyWhileTheWindowIsHiddenAndNotDuringASwitchOrReconnect) {
    auto ownTimer = std::make_unique<qvTEST::FakeOneShotTimer>();
    qvTEST::FakeOneShotTimer* displayTimer = ownTimer.get();
    qvUI::NotificationManager manager(std::move(ownTimer));
    make(&manager);
    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::MainMenu window(session, nullptr, &account, nullptr);
    controller->setMainWindow(&window);
    // The controller decides its pop-ups on the GUI thread, in work it posts there while it
    // handles an event or a call: once that work has run, the pop-ups are what they will be.
    const auto settled = [] { ASSERT_TRUE(qvTEST::postedWorkRan()); };

    ASSERT_EQ(startThroughDiscovery(), "start");
    settled();
    EXPECT_TRUE(popupsOnScreen().contains("Connecting...")) << popupsOnScreen().toStdString();
    EXPECT_EQ(displayTimer->interval, 10000000);
    ASSERT_TRUE(service.sendConnected(kUdp));
    settled();
    EXPECT_TRUE(popupsOnScreen().contains("Quenvar VPN connected")) << popupsOnScreen().toStdString();
    EXPECT_FALSE(popupsOnScreen().contains("Connecting..."));
    EXPECT_EQ(displayTimer->interval, 3000);
    displayTimer->fire();

    // After a reconnect the tunnel comes back without a pop-up.
    ASSERT_TRUE(service.sendEvent(1));
    settled();
    EXPECT_TRUE(Probe::impl(*controller).reconnectInProgress);
    ASSERT_TRUE(service.sendConnected(kUdp));
    settled();
    EXPECT_FALSE(Probe::impl(*controller).reconnectInProgress);
    EXPECT_EQ(popupsOnScreen().toStdString(), "");

    // The window shows it itself while it is visible.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller->stop();
    EXPECT_EQ(service.nextCommand(), "stop");
    settled();
    EXPECT_EQ(popupsOnScreen().toStdString(), "");
    window.hide();
    Probe::force(*controller, Impl::Stopped, kDevice, {});
    controller->stop();
    settled();
    EXPECT_TRUE(popupsOnScreen().contains("Disconnected")) << popupsOnScreen().toStdString();
    displayTimer->fire();

    // A region switch has its own notice: no "Connecting...", and the flag is cleared.
    window.setRegionSwitchInProgress();
    ASSERT_EQ(startThroughDiscovery(), "start");
    settled();
    EXPECT_EQ(popupsOnScreen().toStdString(), "");
    EXPECT_FALSE(window.regionSwitchInProgress());
}

// The application cancels on the Connecting its machine still shows, but the service's
// "connected" reached the controller first (on the IPC thread): the tunnel is stopped, not left
// up, `disconnected` waits for the service's stopped event, and the connected pop-up that the
// event left for the GUI thread is not shown for a tunnel on its way down.
TEST_F(VPNConnectionControllerTest, ACancelThatFindsTheTunnelUpStopsIt) {
    qvUI::NotificationManager manager(std::make_unique<qvTEST::FakeOneShotTimer>());
    make(&manager);
    ASSERT_EQ(startThroughDiscovery(), "start");
    ASSERT_TRUE(service.sendConnected(kUdp));  // its pop-up is still to be decided on the GUI thread
    controller->cancel();
    EXPECT_EQ(service.nextCommand(), "stop");
    EXPECT_EQ(state(), Impl::Stopping);
    EXPECT_TRUE(watchdog->active);
    ASSERT_TRUE(qvTEST::postedWorkRan());
    EXPECT_FALSE(popupsOnScreen().contains("Quenvar VPN connected")) << popupsOnScreen().toStdString();
    EXPECT_EQ(events.text(), "connected");
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(state(), Impl::Stopped);
    EXPECT_EQ(events.text(), "connected, disconnected");
}

// The connected pop-up names the region as the region list has it for the server's code (a
// discovered server carries the code alone), escaped: a name from the server is text, not
// markup. A code the list does not know is named by itself.
TEST_F(VPNConnectionControllerTest, TheConnectedPopUpNamesTheRegionOfTheRegionList) {
    const struct {
        const char* listed;
        const char* shown;
    } cases[] = {
        {"<i>Deutsch</i>land & Co", "<b>&lt;i&gt;Deutsch&lt;/i&gt;land &amp; Co</b>"},
        {"", "<b>DE</b>"},
    };
    auto ownTimer = std::make_unique<qvTEST::FakeOneShotTimer>();
    qvTEST::FakeOneShotTimer* displayTimer = ownTimer.get();
    qvUI::NotificationManager manager(std::move(ownTimer));
    make(&manager);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        const std::string listed = c.listed;
        std::vector<std::string> asked;
        controller->setRegionNames([&asked, listed](const std::string& code) {
            asked.push_back(code);
            return code == "DE" ? listed : std::string();
        });
        Probe::force(*controller, Impl::Stopped, kDevice, {});
        ASSERT_EQ(startThroughDiscovery(), "start");
        ASSERT_TRUE(service.sendConnected(kUdp));
        ASSERT_TRUE(qvTEST::postedWorkRan());
        const QString expected = QStringLiteral("You've connected to %1 our secure VPN server.").arg(c.shown);
        EXPECT_TRUE(popupsOnScreen().contains(expected)) << popupsOnScreen().toStdString();
        EXPECT_EQ(asked, std::vector<std::string>{"DE"});
        displayTimer->fire();
        manager.cancelAll();
    }
}

// What the GUI thread runs for the controller catches what it throws; a stopped event that
// finds no device (none was stored) ends the attempt instead of restarting it.
TEST_F(VPNConnectionControllerTest, PostedWorkThatThrowsIsLoggedAndAMissingDeviceIsNoRestart) {
    make();
    controller->setRegionNames([](const std::string&) -> std::string { throw std::runtime_error("the list is gone"); });
    qvTEST::LogCapture log;
    ASSERT_EQ(startThroughDiscovery(), "start");
    ASSERT_TRUE(service.sendConnected(kUdp));
    EXPECT_EQ(events.text(), "connected");
    EXPECT_TRUE(settle([&] { return log.anyMessageContains("the connected pop-up failed: the list is gone"); }));

    availableInternet(true);
    Probe::force(*controller, Impl::Connected, qvACC::Device(), {});
    events.clear();
    ASSERT_TRUE(service.sendEvent(2));
    EXPECT_EQ(events.text(), "disconnected");
    EXPECT_EQ(state(), Impl::Stopped);
}

// A discovery result still on its way to the GUI thread when the user stops and starts again
// is the old attempt's: only the new attempt's result sends a start command.
TEST_F(VPNConnectionControllerTest, AResultOvertakenByAStopAndANewStartIsIgnored) {
    make();
    starts.runAtOnce = 100;
    server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(qvTEST::DiscoveryReply().json()));
    // The completed task, once the pool has reported it (the GUI thread does not run meanwhile).
    const auto completed = [&](const Impl::DiscoveryTaskPtr& other) {
        Impl::DiscoveryTaskPtr found;
        qvTEST::eventually([&] {
            Impl::Lock lock(Probe::impl(*controller).mutex);
            const auto task = Probe::impl(*controller).completedDiscovery;
            if (task && task != other) found = task;
            return found != nullptr;
        });
        return found;
    };
    controller->start(kDevice, nullptr, true);
    const auto first = completed(nullptr);
    ASSERT_TRUE(first);
    controller->stop();
    controller->start(kDevice, nullptr, true);
    ASSERT_TRUE(completed(first));
    ASSERT_TRUE(settle([&] { return state() == Impl::ConnectingToVPNServer; }));
    ASSERT_TRUE(qvTEST::postedWorkRan());  // both results handled
    EXPECT_EQ(service.nextCommand(), "start");
    EXPECT_TRUE(service.silent()) << "one start command";
    EXPECT_EQ(events.text(), "disconnected");
}

}  // namespace
