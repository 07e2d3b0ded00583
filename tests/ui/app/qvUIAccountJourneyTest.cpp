// The sign-in journey end to end: the real client (qvUIAccountJourneyDriver) with the real
// QuenvarService holding the saved account list and the HTTPS stand-in as the web API. The user
// types the password on the sign-in page and clicks; the client signs in, logs the device in,
// reaches LoggedIn, and the account with its new session token is saved through the service. The
// same client changes the account's address and signs out (the service's list then holds the
// account once, without a session), and, run as a member of the service's group where the tun
// device is root's alone, goes on to connect. Runs in a network namespace of its own; the service
// needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qvACCAccountFile.h"
#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvDMNServiceInstallation.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTChildProcess.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTQt.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"
#include "qvUIAccountJourneyFixture.h"
#include "qvUIMemberHome.h"
#include "qvUISavedAccount.h"
#include "qvUIAccountPagesTestSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

class AccountJourneyTest : public qvUITest::AccountJourneyFixture {};

TEST_F(AccountJourneyTest, TypingAndClickingSignsInAndSavesTheAccountThroughTheService) {
    ASSERT_NO_FATAL_FAILURE(startWithASignedOutAccount());

    const fs::path output = temp.path() / "client.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start({qvTEST::binaryDir() + "/tests/bin/qvUIAccountJourneyDriver"}, output.string()))
        << client.error();
    ASSERT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
    const std::string events = qvTEST::TempFolder::read(output);
    EXPECT_NE(events.find("restored alice@example.com"), std::string::npos) << events;
    EXPECT_NE(events.find("page loginPage"), std::string::npos) << events;
    EXPECT_NE(events.find("LoggedIn"), std::string::npos) << events;
    EXPECT_EQ(events.find("box "), std::string::npos) << events;

    const auto requests = api.requests();
    std::vector<std::string> paths;
    for (const auto& request : requests) paths.push_back(request.path);
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/v2/subscriber_login");
    EXPECT_EQ(paths[1], "/v2/device_login");
    const auto& login = requests[0].fields;
    EXPECT_NE(std::find(login.begin(), login.end(), std::make_pair(std::string("password"), qvTEST::digestOf("secret"))),
              login.end());

    const auto stored = savedList([](const qvACC::VPN::AccountsContainer& list) {
        return list.latestLoggedIn()->apiToken().text() == qvTEST::kReplyToken;
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latestLoggedIn()->subscriberID().text(), "alice@example.com");
    EXPECT_EQ(stored->latestLoggedIn()->apiToken().text(), qvTEST::kReplyToken);
    EXPECT_EQ(stored->latestLoggedIn()->device().id().text(), "DEV-7");
}

// The list the real service keeps after an address change and a sign-out, as the service has it
// in its file: the client signs the saved session in, the user changes the address on the
// add-device page and signs out. The list held the account twice before, as a client that left
// the old address behind saved it, and another account of the machine with a token left from
// before: no entry keeps a token, the address left goes, every other entry stays.
TEST_F(AccountJourneyTest, TheServiceKeepsTheAccountUnderItsNewAddressAndNoSessionAfterASignOut) {
    qvACC::VPN::AccountsContainer saved;
    saved.setLatestLoggedIn(qvUITest::savedAccount("alice@example.com", "first-session", "DEV-7"));
    saved.setLatestLoggedIn(qvUITest::savedAccount("bob@example.com", "bob-session", "DEV-9"));
    saved.setLatestLoggedIn(qvUITest::savedAccount("alice.new@example.com", "stored-session", "DEV-7"));
    ASSERT_NO_FATAL_FAILURE(startWith(saved));
    api.setReply("/v3/subscriber_rewards", qvTEST::accountReply(R"({"rewards": [{"code": "add_device",
        "menu_title": "Add a device", "reward_title": "Another device", "completed": false}]})"));
    password.unset();  // the saved session signs in

    const fs::path output = temp.path() / "client.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start({"env", "QV_JOURNEY_NEW_ADDRESS=alice.newer@example.com",
                              qvTEST::binaryDir() + "/tests/bin/qvUIAccountJourneyDriver"},
                             output.string()))
        << client.error();
    ASSERT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
    const std::string events = qvTEST::TempFolder::read(output);
    EXPECT_NE(events.find("address updated"), std::string::npos) << events;
    ASSERT_NE(events.find("LoggedOut"), std::string::npos) << events;

    // Read once it holds the new address without a session.
    const auto stored = savedList([](const qvACC::VPN::AccountsContainer& list) {
        return list.latestLoggedIn()->subscriberID().text() == "alice.newer@example.com" &&
               list.latestLoggedIn()->apiToken().text().empty();
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latestLoggedIn()->subscriberID().text(), "alice.newer@example.com");
    EXPECT_FALSE(stored->contains(qvACC::SubscriberID("alice.new@example.com"))) << "the address left goes";
    for (const auto& [address, device] : {std::pair<const char*, const char*>{"alice.newer@example.com", "DEV-7"},
                                          {"alice@example.com", "DEV-7"},
                                          {"bob@example.com", "DEV-9"}}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(stored->contains(qvACC::SubscriberID(address)));
        EXPECT_EQ(stored->accountFor(qvACC::SubscriberID(address))->apiToken().text(), "");
        EXPECT_EQ(stored->accountFor(qvACC::SubscriberID(address))->device().id().text(), device);
    }
}

// A member of the service's group, not root, signs in where /dev/net/tun is root's alone (0600,
// as in many containers): the client goes on to connect through the service, which opens the
// device as root, instead of saying that the driver could not be installed and quitting. The
// member's client runs in a mount namespace of its own whose /dev/net/tun is a node of the test's
// own (mknod, 0600 root), whatever the machine's is; its program, the machine-wide folder and its
// home lie where the member can reach them.
TEST_F(AccountJourneyTest, AMemberConnectsWhereTheTunDeviceIsRootsAlone) {
    QV_REQUIRE_TUN();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    const qvTEST::ReachableFolder reachable;
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
    const fs::path node = reachable.makeFolder("dev") / "tun";
    ASSERT_EQ(0, ::mknod(node.c_str(), S_IFCHR | 0600, makedev(10, 200))) << std::strerror(errno);
    qvTEST::ScopedEnvironment serviceGroup("QV_SERVICE_GROUP", member.group());
    qvTEST::ScopedEnvironment server("QV_SERVER", "127.0.0.1");  // no discovery: the start goes to the service
    dataFolder = reachable.makeFolder("var");
    api.setReply(qvTEST::kGeoListPath, qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}})));
    ASSERT_NO_FATAL_FAILURE(startWithASignedOutAccount());

    const qvUITest::MemberHome home(reachable, member);
    const std::string driver = reachable.copyFromBuild("tests/bin/qvUIAccountJourneyDriver").string();
    const std::string ca = reachable.copy(api.caFile(), "ca.pem").string();
    std::vector<std::string> run = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                                    "mount --bind \"$0\" /dev/net/tun && exec \"$@\"", node.string()};
    for (const std::string& word : home.command({driver}, {"QV_JOURNEY_CA=" + ca, "QV_JOURNEY_AWAIT_VPN=1"})) {
        run.push_back(word);
    }
    const fs::path output = temp.path() / "member.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start(run, output.string())) << client.error();
    ASSERT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
    const std::string events = qvTEST::TempFolder::read(output);
    const std::string log = qvTEST::TempFolder::read(home.clientData() / "Quenvar VPN.log");
    EXPECT_NE(events.find("LoggedIn"), std::string::npos) << events;
    EXPECT_NE(events.find("Connecting"), std::string::npos) << events << log;
    EXPECT_EQ(events.find("box "), std::string::npos) << events;
    EXPECT_NE(log.find("===onVPNAfterLogin==="), std::string::npos) << "the driver check ran";
    EXPECT_EQ(log.find("Installing TAP driver..."), std::string::npos) << log;
}

// The upgrade page opens signed in with a one-time token from the web API. On a desktop without
// a browser the real client, as a user clicks its upgrade button, says so at the click and logs
// the failure with the token masked: neither its standard error nor its log holds the token.
class UpgradeWithoutABrowserTest : public AccountJourneyTest {
protected:
    // Signs in and clicks the upgrade button with `bin` as the client's whole PATH; returns the
    // client's standard output and error.
    std::string clickUpgrade() {
        EXPECT_NE(qvTEST::accountRouteData("/v2/get_auto_login_token").find(kToken), std::string::npos);
        EXPECT_NO_FATAL_FAILURE(startWithASignedOutAccount());
        const fs::path output = temp.path() / "client.out";
        qvTEST::ChildProcess client;
        EXPECT_TRUE(client.start({"env", "PATH=" + bin().string(), "QV_JOURNEY_OPEN_UPGRADE=1",
                                  qvTEST::binaryDir() + "/tests/bin/qvUIAccountJourneyDriver"},
                                 output.string()))
            << client.error();
        EXPECT_TRUE(client.wait(60s));
        const std::string events = qvTEST::TempFolder::read(output);
        EXPECT_NE(events.find("clicked upgrade"), std::string::npos) << events;
        EXPECT_NE(events.find("message No web browser was found to open this page."), std::string::npos) << events;
        EXPECT_EQ(events.find(kToken), std::string::npos) << events;
        return events;
    }
    // The failure's line in the client's log, with the token masked, and no token anywhere.
    void expectLogged(const std::string& reason) const {
        const std::string log = qvTEST::TempFolder::read(clientLog());
        EXPECT_NE(log.find("Could not open https://"), std::string::npos) << log;
        const std::string masked = "?token=***&utm_source=***&utm_campaign=***&utm_medium=***: ";
        EXPECT_NE(log.find(masked + reason), std::string::npos) << log;
        EXPECT_EQ(log.find(kToken), std::string::npos);
    }
    fs::path bin() const { return temp.path() / "bin"; }

    static constexpr char kToken[] = "auto-secret-9";  // the stand-in's one-time token
};

TEST_F(UpgradeWithoutABrowserTest, AnOpenerThatFindsNoBrowser) {
    // As xdg-open does when no browser is there: the address on standard error, then code 3.
    const fs::path handedOver = temp.path() / "handed-over";
    temp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + handedOver.string() +
                                   "'\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    fs::permissions(bin() / "xdg-open", fs::owner_all);
    clickUpgrade();
    EXPECT_NE(qvTEST::TempFolder::read(handedOver).find("?token=" + std::string(kToken) + "&utm_source="),
              std::string::npos)
        << "the page is handed over signed in";
    expectLogged("xdg-open ended with 3");
}

TEST_F(UpgradeWithoutABrowserTest, NoOpenerAtAll) {
    fs::create_directories(bin());
    clickUpgrade();
    expectLogged("xdg-open: No such file or directory");
}

}  // namespace
