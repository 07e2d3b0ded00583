// The fall-back after "no servers found", end to end on the client's side: the real application
// object with its real VPN connection controller, discovery against the HTTPS stand-in of the
// web API, and a service speaking the real framing on a loopback port of a network namespace of
// its own (it answers a start command with the started notification). The attempt in the new
// region finds no servers; the client goes back to the region it last connected in, connects
// there, and the UI shows the connection. Needs root (the message client talks only to a port
// owned by root).
#include <gtest/gtest.h>

#include <thread>

#include "qvAPIHosts.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTWebAPIFixture.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvTESTSockets.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIFakeServiceOnPort.h"

namespace {

using namespace std::chrono_literals;

class ApplicationFallBackTest : public qvUITest::ApplicationFixture {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        apiHost.set(api.httpsHost());  // the stand-in's CA is in before the client adds its own
        api.clearRequests();
        playController = false;
        qvAPI::setCurrentHost("");
        ApplicationFixture::SetUp();
    }
    void TearDown() override {
        api.releaseStalled();
        ApplicationFixture::TearDown();
    }

    qvTEST::ScopedEnvironment apiHost{"QV_API_HOST"};
    qvTEST::ScopedEnvironment serverOverride{"QV_SERVER"};
    qvTEST::HttpStandIn& api = qvTEST::webAPIStandIn();
};

TEST_F(ApplicationFallBackTest, NoServersInTheNewRegionConnectsInThePreviousOne) {
    serverOverride.unset();
    qvUITest::FakeServiceOnPort service({false, true});  // the test's account stays
    ASSERT_TRUE(qvTEST::eventually([&] { return qvTEST::connectLoopback(service.kPort).valid(); }, 60s));
    linkToService(service.kPort);

    qvTEST::DiscoveryReply none;
    none.servers.clear();
    api.setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(none.json()));
    // The previous region has servers again by the time the client asks for them: the reply
    // changes right after the application has acted on the first one.
    QObject::connect(&app().vpn, &qvUI::VPNConnectionController::noVPNServersFound, &app(), [this] {
        api.setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(qvTEST::DiscoveryReply().json()));
    });

    qvTEST::LogCapture log;
    auto trace = [&log] {
        std::string all;
        for (const qvTEST::LogRecord& record : log.records()) all += record.logger + " " + record.message + "\n";
        return all;
    };
    signIn("DE");
    app().session.state().connectedRegionCode = "US";  // where the VPN last connected in this run
    app().startVPN();
    ASSERT_TRUE(app().connections.isConnecting());
    ASSERT_TRUE(QTest::qWaitFor([this] { return app().connections.isConnected(); }, 20000))
        << "state " << stateName() << ", strip " << stripHeader().toStdString() << "\n" << trace();

    EXPECT_EQ("US", app().account.regionCountryCode().text());
    EXPECT_EQ("US", app().session.state().connectedRegionCode);
    EXPECT_TRUE(app().vpn.isConnected());
    EXPECT_EQ("", stripHeader().toStdString());
    EXPECT_TRUE(app().mainMenu.ui->menu_vpn_btn->isEnabled());
    EXPECT_EQ(std::vector<std::string>({"start"}), service.commands());

    std::vector<std::string> asked;
    for (const auto& request : api.requests()) {
        if (request.path != qvTEST::kDiscoveryPath) continue;
        for (const auto& field : request.fields)
            if (field.first == "requested_geo") asked.push_back(field.second);
    }
    ASSERT_EQ(2u, asked.size());
    EXPECT_NE(std::string::npos, asked[0].find("DE")) << asked[0];
    EXPECT_NE(std::string::npos, asked[1].find("US")) << asked[1];
    const std::vector<std::string> titles = popupTitles();
    EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "No servers found"));
}

}  // namespace
