// A cancel that meets the tunnel coming up, on the client's side end to end: the real
// application object with its real VPN connection controller, discovery against the HTTPS
// stand-in of the web API, and a service speaking the real framing on a loopback port of a
// network namespace of its own, whose tunnel follows the real service's rules
// (qvUIFakeServiceOnPort.h). The service holds its "connected" until the application, having
// read Connecting, is on its way to cancel; it is let go then, and the cancel reaches the
// controller only once the controller has taken it (the IPC thread), while the machine still
// shows Connecting (its `connected` queued on the GUI thread). The region switch, the
// sign-out and the quit each decide that cancel. Needs root (the message client talks only to
// a port owned by root).
#include <gtest/gtest.h>

#include <QState>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvAPIHosts.h"
#include "qvGEORegion.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTLogCapture.h"
#include "qvTESTSockets.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIFakeServiceOnPort.h"

namespace {

using namespace std::chrono_literals;
using Service = qvUITest::FakeServiceOnPort;
using Tunnel = Service::Tunnel;
using Strings = std::vector<std::string>;

const int kGiveUpMs = 120000;  // only a fault runs into it

class ApplicationCancelRaceTest : public qvUITest::ApplicationFixture {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        apiHost.set(api.httpsHost());  // the stand-in's CA is in before the client adds its own
        api.clearRequests();
        api.setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(qvTEST::DiscoveryReply().json()));
        serverOverride.unset();
        playController = false;
        qvAPI::setCurrentHost("");
        ApplicationFixture::SetUp();
    }
    void TearDown() override {
        beforeCancel = nullptr;
        api.releaseStalled();
        ApplicationFixture::TearDown();
    }

    std::string trace() const {
        std::string all;
        for (const qvTEST::LogRecord& record : log->records()) all += record.logger + " " + record.message + "\n";
        return all;
    }
    // The region codes the discovery requests asked for, in order.
    Strings askedRegions() {
        Strings asked;
        for (const auto& request : api.requests()) {
            if (request.path != qvTEST::kDiscoveryPath) continue;
            for (const auto& field : request.fields) {
                if (field.first != "requested_geo") continue;
                asked.push_back(field.second.find("FR") != std::string::npos   ? "FR"
                                : field.second.find("DE") != std::string::npos ? "DE"
                                                                                : field.second);
            }
        }
        return asked;
    }
    bool controllerStopped() { return !app().vpn.isConnected() && !app().vpn.isConnecting() && !app().vpn.isStopping(); }

    qvTEST::ScopedEnvironment apiHost{"QV_API_HOST"};
    qvTEST::ScopedEnvironment serverOverride{"QV_SERVER"};
    qvTEST::HttpStandIn& api = qvTEST::webAPIStandIn();
    std::unique_ptr<qvTEST::LogCapture> log;  // what the client logs (its start configures the logging anew)
};

// Each way ends with the held tunnel stopped by the service (the controller sent a stop, not
// nothing), Disconnected shown once and only when the tunnel is down, the controller stopped,
// and the tunnel that came up too late not taken for a connection: the tray does not show it,
// and the switch connects again in the region it was made for.
TEST_F(ApplicationCancelRaceTest, ACancelThatMeetsTheTunnelComingUpStopsIt) {
    const struct {
        const char* name;
        std::function<void(Impl&)> act;
        Strings commands;  // what the service received once the client has settled
        bool switches;
    } rows[] = {
        {"region switch",
         [](Impl& app) {
             qvGEO::Region france("FR", "France", "", "");
             emit app.regions.regionSelected(france);
         },
         {"start", "stop", "start"}, true},
        {"sign-out", [](Impl& app) { emit app.menu.signOutClicked(); }, {"start", "stop"}, false},
        // Last: the quit arms the client's own quit timer on the Qt application.
        {"quit", [](Impl& app) { app.onAboutToQuit(); }, {"start", "stop"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        api.clearRequests();
        log = std::make_unique<qvTEST::LogCapture>();
        Service service({false, false});  // the test's account stays; the start is held
        ASSERT_TRUE(qvTEST::eventually([&] { return qvTEST::connectLoopback(service.kPort).valid(); }, 60s));
        linkToService(service.kPort);
        signIn("DE");
        std::vector<Tunnel> tunnelWhenDisconnectedShown;
        QObject::connect(app().connections.disconnectedState(), &QState::entered, &app(),
                         [&] { tunnelWhenDisconnectedShown.push_back(service.tunnel()); });
        // The controller's `connected`, as it reaches the GUI thread (after the application's
        // own slots on it): the late tunnel has been dealt with once it is counted.
        int connectedDelivered = 0;
        QObject::connect(&app().vpn, &qvUI::VPNConnectionController::connected, &app(), [&] { ++connectedDelivered; });
        int cancels = 0;
        bool met = false;
        beforeCancel = [&] {
            if (++cancels > 1) return;
            met = service.sendConnected() && qvTEST::eventually([&] { return app().vpn.isConnected(); });
        };

        app().startVPN();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.tunnel() == Tunnel::Coming; }, kGiveUpMs)) << trace();
        ASSERT_TRUE(app().connections.isConnecting());
        row.act(app());
        EXPECT_TRUE(met) << "the cancel found the controller Connected";

        if (row.switches) {
            // The new region's start reaches the service (taken only once the tunnel is down).
            const auto starts = [&] {
                const Strings commands = service.commands();
                return std::count(commands.begin(), commands.end(), "start");
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return starts() == 2 && connectedDelivered == 1; }, kGiveUpMs)) << trace();
            EXPECT_EQ(row.commands, service.commands());
            EXPECT_EQ(Tunnel::Coming, service.tunnel()) << "the earlier tunnel is down, the new one on its way";
            if (service.sendConnected()) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return app().connections.isConnected(); }, kGiveUpMs)) << trace();
                EXPECT_TRUE(app().vpn.isConnected());
                EXPECT_EQ("FR", app().account.regionCountryCode().text());
            }
            // The late tunnel was not taken for the switch's: the new attempt asks for its region.
            EXPECT_EQ(Strings({"DE", "FR"}), askedRegions());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return app().connections.isDisconnected() && connectedDelivered == 1; },
                                        kGiveUpMs))
                << trace();
            EXPECT_EQ(row.commands, service.commands());
            EXPECT_EQ(Tunnel::None, service.tunnel()) << "no tunnel left up";
            EXPECT_TRUE(controllerStopped());
            EXPECT_EQ(":/qv-desktop-disconnected.ico", app().tray.currentIconPath().toStdString()) << trace();
        }
        EXPECT_EQ(std::vector<Tunnel>({Tunnel::None}), tunnelWhenDisconnectedShown)
            << "Disconnected shown once, with the tunnel down";
        beforeCancel = nullptr;
        restart();  // before the service closes its link
    }
}

}  // namespace
