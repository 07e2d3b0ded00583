// The torrent rule of a plan without torrenting, on the real application object (both state
// machines, the torrent detector over a scripted process table and windows, its periodic check
// run when the test says): a VPN the rule keeps down, wherever it was on its way up, comes back
// when the torrent client goes; one the user switched off does not. The VPN connection
// controller's operations are recorded ("start <region> given|last", "stop", "cancel",
// "restart") and its reports are its own signals, emitted by the test (ApplicationFixture).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvACCFeatureRequest.h"
#include "qvGEORegion.h"
#include "qvUIApplicationDecisionsTestSupport.h"

namespace {

using qvUITest::ApplicationFixture;
using Strings = std::vector<std::string>;

class ApplicationTorrentTest : public ApplicationFixture {
public:
    // The feature poll's answer, a plan without torrenting; its first answer starts the check.
    void planWithoutTorrenting() {
        qvACC::FeatureRequest features;
        features.feature("bittorrent").on = false;
        emit app().features.updateFeatureStatus(features);
    }
    bool noticeShown() { return app().torrentNotification.isVisible(); }
};

// The client starts with a stored account and the VPN on while a Deluge window is open. Its
// start (once the region list is in) is held back by the torrent rule, the check tells the user
// of the client, and when the window closes the VPN comes up, once; in whichever order the
// start, the plan's answer and the check come.
TEST_F(ApplicationTorrentTest, AStartHeldBackForATorrentClientComesUpWhenItGoes) {
    struct Case {
        const char* name;
        std::function<void(ApplicationTorrentTest&)> run;  // up to the window's closing
        bool notice;
    } cases[] = {
        {"the start, the plan, the check",
         [](ApplicationTorrentTest& f) {
             f.app().startVPN();
             f.planWithoutTorrenting();
             f.checkTorrents();
         },
         true},
        {"the plan, the check, the start",
         [](ApplicationTorrentTest& f) {
             f.planWithoutTorrenting();
             f.checkTorrents();
             f.app().startVPN();
         },
         true},
        {"the window closed before the first check",
         [](ApplicationTorrentTest& f) {
             f.app().startVPN();
             f.planWithoutTorrenting();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        app().settings.setVPNEnabled(true);
        windows->classes = {"Deluge"};
        signIn("US");
        c.run(*this);
        EXPECT_EQ(Strings(), calls);
        EXPECT_EQ("Disconnected", stateName());
        EXPECT_EQ(c.notice, noticeShown());

        windows->classes.clear();
        checkTorrents();
        EXPECT_EQ(Strings({"start US given"}), calls);
        EXPECT_EQ("Connecting", stateName());
        checkTorrents();
        EXPECT_EQ(Strings({"start US given"}), calls) << "one start";
    }
}

// A torrent client found in each state of a VPN that is up or on its way: the rule stops what
// runs, and when the client goes the VPN starts again (the region switch in its new region).
// A VPN the user switched off or cancelled (before or while the rule keeps it down), or that
// sign-out stopped, stays off. The torrent notice goes when the client goes (before the VPN
// brought back shows its "connected" pop-up), or at the sign-out.
TEST_F(ApplicationTorrentTest, AVPNTheRuleStoppedComesBackWhenTheClientGoes) {
    using Step = std::function<void(ApplicationTorrentTest&)>;
    const Step nothing = [](ApplicationTorrentTest&) {};
    const Step ended = [](ApplicationTorrentTest& f) { emit f.app().vpn.disconnected(); };
    struct Case {
        const char* name;
        Step before;          // brings the machine to its state
        const char* state;    // when the client is found
        Strings stopped;      // what the rule did then
        Step after;           // what follows, up to the client's going
        Strings started;      // what the client's going did
        bool noticeStays = true;  // until the client goes
    } cases[] = {
        {"connected", [](ApplicationTorrentTest& f) { f.connectNow(); }, "Connected", {"stop"}, ended,
         {"start US last"}},
        {"connecting", [](ApplicationTorrentTest& f) { f.app().startVPN(); }, "Connecting", {"cancel"}, ended,
         {"start US given"}},
        {"reconnecting",
         [](ApplicationTorrentTest& f) {
             f.connectNow();
             emit f.app().vpn.restarting();
         },
         "Reconnecting", {"stop"}, ended, {"start US last"}},
        {"switching region",
         [](ApplicationTorrentTest& f) {
             f.connectNow();
             qvGEO::Region france("FR", "France", "", "");
             emit f.app().regions.regionSelected(france);
         },
         "Disconnecting", {}, ended, {"start FR given"}},
        {"the network lost, then back",
         [](ApplicationTorrentTest& f) {
             f.connectNow();
             emit f.app().reachability.connectionUnavailable();
         },
         "NoInternet", {}, [](ApplicationTorrentTest& f) { emit f.app().reachability.connectionAvailable(); },
         {"start US last"}},
        {"switched off by the user",
         [](ApplicationTorrentTest& f) {
             f.connectNow();
             f.app().onConnectionStatusChangeRequested();
             emit f.app().vpn.disconnected();
         },
         "Disconnected", {}, nothing, {}},
        {"cancelled by the user",
         [](ApplicationTorrentTest& f) {
             f.app().startVPN();
             f.app().onConnectionStatusChangeRequested();
             emit f.app().vpn.disconnected();
         },
         "Disconnected", {}, nothing, {}},
        {"switched off while kept down", [](ApplicationTorrentTest& f) { f.app().startVPN(); }, "Connecting",
         {"cancel"},
         [](ApplicationTorrentTest& f) {
             emit f.app().vpn.disconnected();
             f.app().performUserInitiatedVPNDisconnect();
         },
         {}},
        {"signed out while kept down", [](ApplicationTorrentTest& f) { f.app().startVPN(); }, "Connecting",
         {"cancel"},
         [](ApplicationTorrentTest& f) {
             emit f.app().vpn.disconnected();
             emit f.app().menu.signOutClicked();
         },
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        app().settings.setVPNEnabled(true);
        signIn("US");
        planWithoutTorrenting();
        checkTorrents();  // nothing runs yet
        c.before(*this);
        ASSERT_EQ(c.state, stateName());
        calls.clear();

        processes->names = {"qbittorrent-nox"};
        checkTorrents();
        EXPECT_TRUE(noticeShown());
        EXPECT_EQ(c.stopped, calls);
        c.after(*this);
        checkTorrents();  // still running
        EXPECT_EQ(c.stopped, calls);
        EXPECT_EQ(c.noticeStays, noticeShown());
        EXPECT_FALSE(app().connections.isConnecting());

        processes->names.clear();
        checkTorrents();
        Strings expected = c.stopped;
        expected.insert(expected.end(), c.started.begin(), c.started.end());
        EXPECT_EQ(expected, calls);
        EXPECT_EQ(c.started.empty() ? "Disconnected" : "Connecting", stateName());
        EXPECT_FALSE(noticeShown()) << "gone with the client";
        if (c.started.empty()) continue;
        emit app().vpn.connected();
        EXPECT_EQ("Connected", stateName());
        EXPECT_FALSE(noticeShown()) << "nothing under the connected pop-up";
    }
}

}  // namespace
