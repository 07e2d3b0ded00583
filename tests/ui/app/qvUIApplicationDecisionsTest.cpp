// The client application's VPN decisions, its reactions to state changes and its error screens,
// on the real application object (both state machines, the main window, the wiring) with its
// outside world played by the test:
//   - the VPN connection controller: its operations are recorded ("start <region> given|last",
//     "stop", "cancel", "restart") and its reports are its own signals, emitted by the test;
//   - the data allowance: a flag; the torrent detector: a scripted process table and timers
//     that never fire; the region controller: its regionSelected signal, emitted by the test;
//   - the pop-ups: a display timer that records every pop-up as it reaches the screen;
//   - the service's saved account file: a file at the service's own path.
// Runs in a network namespace of its own (the sign-in sends the torrent-list request nowhere).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <string>
#include <vector>

#include "qvACCFeatureRequest.h"
#include "qvACCRegionCountryCode.h"
#include "qvGEORegion.h"
#include "qvTESTLogCapture.h"
#include "qvUIApplicationDecisionsTestSupport.h"

namespace {

using qvUITest::ApplicationFixture;
using Strings = std::vector<std::string>;

class ApplicationDecisionsTest : public ApplicationFixture {};

// ---- the data allowance ----

// Over the allowance neither entry point starts anything: one "Overbandwidth" pop-up each, the
// machine stays Disconnected and the account keeps its region. While Disconnecting a start does
// nothing at all, not even the pop-up.
TEST_F(ApplicationDecisionsTest, OverTheAllowanceNothingStarts) {
    signIn("US");
    overAllowance = true;
    app().startVPN();
    qvGEO::Region germany("DE", "Germany", "", "");
    emit app().regions.regionSelected(germany);
    EXPECT_EQ(Strings(), calls);
    EXPECT_TRUE(app().connections.isDisconnected());
    EXPECT_EQ("US", app().account.regionCountryCode().text());
    EXPECT_EQ(Strings({"Overbandwidth", "Overbandwidth"}), popupTitles());

    overAllowance = false;
    connectNow();
    app().stopVPN();
    ASSERT_TRUE(app().connections.isDisconnecting());
    calls.clear();
    popups.clear();
    overAllowance = true;
    app().startVPN();
    EXPECT_EQ(Strings(), calls);
    EXPECT_EQ(Strings(), popupTitles());
}

// ---- torrent clients ----

// Without the plan's permission a running torrent client stops every start, and only the first
// detection (once the periodic check runs) tells the user; with it the account moves to "ZZ"
// and the controller is told to use that region.
TEST_F(ApplicationDecisionsTest, TorrentClientTable) {
    struct Case {
        const char* name;
        bool allowed;
        bool checkStarted;
        Strings calls;
        std::string region;
        int notices;  // "no torrent plan" notices
    } cases[] = {
        {"no permission, check running", false, true, {}, "US", 1},
        {"no permission, check not started", false, false, {}, "US", 0},
        {"permission", true, true, {"start ZZ given", "start ZZ given"}, "ZZ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        processes->names = {"aria2c.exe"};
        signIn("US");
        ASSERT_TRUE(app().torrents.isTorrentClientRunning());
        if (c.checkStarted) app().torrents.startTorrentClientCheck();
        app().session.state().features = qvACC::FeatureRequest();
        app().session.state().features->feature(qvUI::kTorrentFeature).on = c.allowed;
        qvTEST::LogCapture log;
        app().startVPN();
        app().startVPN();
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.region, app().account.regionCountryCode().text());
        int notices = 0;
        for (const std::string& line : log.messages("ui"))
            notices += line == "Torrent detected: no torrent plan";
        EXPECT_EQ(c.notices, notices);
        EXPECT_EQ(c.notices > 0, app().torrentNotification.isVisible());
    }
}

// The torrent client goes away: the VPN that the rule stopped comes back once.
TEST_F(ApplicationDecisionsTest, VPNStoppedForATorrentClientComesBackWhenItGoes) {
    app().settings.setVPNEnabled(true);
    signIn("US");
    connectNow();
    processes->names = {"aria2c.exe"};
    emit app().torrents.torrentClientDetected();
    emit app().torrents.torrentClientDetected();
    EXPECT_EQ(Strings({"stop"}), calls);
    emit app().vpn.disconnected();
    processes->names.clear();
    emit app().torrents.torrentClientNotFound();
    emit app().torrents.torrentClientNotFound();
    EXPECT_EQ(Strings({"stop", "start US last"}), calls);
}

// Choosing the torrent region without permission: the notice and the main window hidden, and
// nothing else (the account keeps its region).
TEST_F(ApplicationDecisionsTest, TorrentRegionWithoutPermissionOnlyExplains) {
    signIn("US");
    app().mainMenu.show();
    qvGEO::Region optimized("ZZ", "Torrent", "", "");
    emit app().regions.regionSelected(optimized);
    EXPECT_TRUE(app().torrentNotification.isVisible());
    EXPECT_FALSE(app().mainMenu.isVisible());
    EXPECT_EQ("US", app().account.regionCountryCode().text());
    EXPECT_EQ(Strings(), calls);
}

// The plan's "bittorrent" feature switched on with a torrent client running while disconnected:
// the periodic check starts, the account moves to "ZZ" and the VPN starts there, and the
// notice says so.
TEST_F(ApplicationDecisionsTest, TorrentFeatureSwitchedOnConnectsInTheTorrentRegion) {
    signIn("US");
    processes->names = {"aria2c.exe"};
    qvACC::FeatureRequest features;
    features.feature("bittorrent").on = true;
    emit app().features.updateFeatureStatus(features);
    EXPECT_TRUE(app().torrents.isTorrentCheckStarted());
    EXPECT_TRUE(app().session.state().torrentAllowed());
    EXPECT_EQ(Strings({"start ZZ given"}), calls);
    EXPECT_EQ("ZZ", app().account.regionCountryCode().text());
    EXPECT_TRUE(app().torrentNotification.isVisible());
    emit app().features.updateFeatureStatus(features);  // unchanged: nothing more
    EXPECT_EQ(Strings({"start ZZ given"}), calls);
}

// ---- region choice ----

// A region picked while connected stops the VPN; entering Disconnected starts it again in the
// new region, without the user pressing anything. Picked while disconnected, it starts at once.
TEST_F(ApplicationDecisionsTest, RegionPickedWhileConnectedStopsThenRestartsOnDisconnected) {
    signIn("US");
    connectNow();
    qvGEO::Region france("FR", "France", "", "");
    emit app().regions.regionSelected(france);
    EXPECT_EQ(Strings({"stop"}), calls);
    EXPECT_TRUE(app().connections.isDisconnecting());
    EXPECT_TRUE(app().regionSwitchPending);
    emit app().vpn.disconnected();
    EXPECT_EQ(Strings({"stop", "start FR given"}), calls);
    EXPECT_TRUE(app().connections.isConnecting());
    EXPECT_FALSE(app().regionSwitchPending);

    emit app().vpn.connected();
    emit app().vpn.connected();  // a second report changes nothing
    EXPECT_FALSE(app().session.state().useAccountRegion);
    app().startVPN();  // already up: the controller is asked again and ignores it
    calls.clear();
    app().stopVPN();
    emit app().vpn.disconnected();
    qvGEO::Region automatic("", "Quenvar Optimized", "", "");
    emit app().regions.regionSelected(automatic);
    EXPECT_EQ(Strings({"stop", "start - given"}), calls);
}

// An update the update controller announced stays announced: entering Connected clears the
// strip and shows the update notice again; without one the strip stays clear.
TEST_F(ApplicationDecisionsTest, AnAnnouncedUpdateComesBackOnTheStripWhenConnected) {
    signIn("US");
    const auto header = [this] { return app().mainMenu.ui->notification_header_text->text().toStdString(); };
    connectNow();
    EXPECT_EQ(header(), "");
    app().stopVPN();
    emit app().vpn.disconnected();

    app().mainMenu.showUpdateAlert();
    EXPECT_TRUE(app().mainMenu.updateWaiting());
    connectNow();
    EXPECT_EQ(header(), "New update available!");
}

// ---- sleep and wake ----

TEST_F(ApplicationDecisionsTest, SleepAndWakeTable) {
    struct Case {
        const char* name;
        std::function<void(ApplicationFixture&)> before;  // brings the machine to its state
        std::function<void(ApplicationFixture&)> run;     // sleeps, wakes and reports
        Strings calls;
        const char* logLine;  // "" for none
    } cases[] = {
        {"connected: stopped, started again once Disconnected",
         [](ApplicationFixture& f) { f.connectNow(); },
         [](ApplicationFixture& f) {
             f.sleep();
             f.wake();  // still Disconnecting: the restart waits
             EXPECT_TRUE(f.app().restartAfterWake);
             emit f.app().vpn.disconnected();
         },
         {"stop", "start US last"}, "VPN was stopped on sleep. Starting VPN."},
        {"connecting: cancelled, started on wake when already Disconnected",
         [](ApplicationFixture& f) { f.app().startVPN(); f.calls.clear(); },
         [](ApplicationFixture& f) {
             f.sleep();
             emit f.app().vpn.disconnected();
             EXPECT_TRUE(f.app().connections.isDisconnected());
             f.wake();
         },
         {"cancel", "start US given"}, "VPN up. Stopping VPN."},
        {"two sleeps keep the pending restart",
         [](ApplicationFixture& f) { f.connectNow(); },
         [](ApplicationFixture& f) {
             f.sleep();
             f.wake();
             f.sleep();
             emit f.app().vpn.disconnected();
             f.wake();
         },
         {"stop", "start US last"}, "VPN was not up, but waiting to restart."},
        {"no internet: nothing stopped, the network tested again",
         [](ApplicationFixture& f) { emit f.app().reachability.connectionUnavailable(); },
         [](ApplicationFixture& f) {
             EXPECT_TRUE(f.app().connections.isNoInternet());
             f.sleep();
             f.wake();
         },
         {}, "VPN was offline on sleep. Restart network test."},
        {"disconnected: nothing", [](ApplicationFixture&) {},
         [](ApplicationFixture& f) {
             f.sleep();
             f.wake();
         },
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        signIn("US");
        c.before(*this);
        calls.clear();
        qvTEST::LogCapture log;
        c.run(*this);
        EXPECT_EQ(c.calls, calls);
        if (*c.logLine) {
            EXPECT_TRUE(log.contains("DEBUG", "ui", c.logLine));
        }
    }
}

// ---- the network ----

// The network lost while connected drops the connection; when it is back the VPN is started
// once, and a second "available" verdict does nothing more.
TEST_F(ApplicationDecisionsTest, NetworkBackReconnectsOnce) {
    signIn("US");
    connectNow();
    emit app().reachability.connectionUnavailable();
    EXPECT_TRUE(app().connections.isNoInternet());
    EXPECT_EQ(Strings({"restart"}), calls);
    EXPECT_TRUE(app().reconnectOnNetworkReturn);
    emit app().reachability.connectionAvailable();
    EXPECT_EQ(Strings({"restart", "start US last"}), calls);
    EXPECT_TRUE(app().connections.isConnecting());
    emit app().reachability.connectionAvailable();
    EXPECT_EQ(Strings({"restart", "start US last"}), calls);
}

// Network back while Connected, or a verdict while signed in, changes nothing.
TEST_F(ApplicationDecisionsTest, NetworkBackWhileConnectedDoesNothing) {
    signIn("US");
    connectNow();
    emit app().reachability.connectionAvailable();
    EXPECT_EQ(Strings(), calls);
    EXPECT_TRUE(app().connections.isConnected());
    EXPECT_TRUE(app().logins.isLoggedIn());
}

// Looking for a way round a blocked web API: the "Contacting Quenvar..." pop-up (window hidden)
// and page; at the end the sign-in page in use, or once signed in the menu page.
TEST_F(ApplicationDecisionsTest, APIUnblockingShowsItsPageThenGoesBack) {
    app().loginFlowActive = true;
    emit app().reachability.connectionUnblockingStarted();
    EXPECT_EQ(Strings({"Contacting Quenvar..."}), popupTitles());
    EXPECT_EQ("connectingToAPIProxy", app().currentPageName().toStdString());
    emit app().reachability.connectionUnblockingFinished();
    EXPECT_EQ("loginPage", app().currentPageName().toStdString());

    signIn("US");
    emit app().reachability.connectionUnblockingStarted();
    emit app().reachability.connectionUnblockingFinished();
    EXPECT_EQ("menuPage", app().currentPageName().toStdString());
}

// ---- the power button ----

// The power button (here the tray menu's connection entry, which does the same and is never
// disabled) in all nine states of the connection machine.
TEST_F(ApplicationDecisionsTest, PowerButtonInEveryState) {
    struct Case {
        const char* state;
        std::function<void(ApplicationFixture&)> reach;
        Strings calls;
        int vpnEnabled;  // the "VPN"/"enabled" setting afterwards; -1: unchanged
    } cases[] = {
        {"Disconnected", [](ApplicationFixture&) {}, {"start US given"}, 1},
        {"Connecting", [](ApplicationFixture& f) { f.app().startVPN(); }, {"cancel"}, 0},
        {"Reconnecting",
         [](ApplicationFixture& f) {
             f.connectNow();
             emit f.app().vpn.reconnecting();
         },
         {"stop"}, 0},
        {"Connected", [](ApplicationFixture& f) { f.connectNow(); }, {"stop"}, 0},
        {"Disconnecting",
         [](ApplicationFixture& f) {
             f.connectNow();
             f.app().stopVPN();
         },
         {}, -1},
        {"Cancelling",
         [](ApplicationFixture& f) {
             f.app().startVPN();
             f.app().cancelVPN();
         },
         {}, -1},
        {"NoInternet", [](ApplicationFixture& f) { emit f.app().reachability.connectionUnavailable(); },
         {"start US given"}, 1},
        {"Hotspot", [](ApplicationFixture& f) { emit f.app().reachability.connectionHotspotDetected(); }, {}, -1},
        {"WaitingForProxyAuth", [](ApplicationFixture& f) { emit f.app().reachability.connectionHTTPProxyDetected(); },
         {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        restart();
        signIn("US");
        c.reach(*this);
        ASSERT_EQ(c.state, stateName());
        calls.clear();
        app().settings.setVPNEnabled(c.vpnEnabled != 1);
        app().wifiSecurity.setCheckEnabled(true);
        emit app().menu.connectionActionClicked();
        EXPECT_EQ(c.calls, calls);
        if (c.vpnEnabled >= 0) {
            EXPECT_EQ(c.vpnEnabled == 1, app().settings.isVPNEnabled());
        }
        if (c.vpnEnabled == 0 && std::string(c.state) != "Connecting") {
            EXPECT_FALSE(app().wifiSecurity.isCheckEnabled());
        }
    }
}

// The main window's power button is enabled where it acts at once and locked while the VPN
// changes; clicking it while Disconnected starts.
TEST_F(ApplicationDecisionsTest, PowerControlsFollowTheMachine) {
    signIn("US");
    QPushButton* power = app().mainMenu.findChild<QPushButton*>("menu_vpn_btn");
    ASSERT_NE(nullptr, power);
    EXPECT_TRUE(power->isEnabled());
    power->click();
    EXPECT_EQ(Strings({"start US given"}), calls);
    EXPECT_FALSE(power->isEnabled());
    EXPECT_FALSE(app().menu.regionMenu()->isEnabled());
    emit app().vpn.connected();
    EXPECT_TRUE(power->isEnabled());
    app().stopVPN();
    EXPECT_FALSE(power->isEnabled());
    emit app().vpn.disconnected();
    EXPECT_TRUE(power->isEnabled());
    EXPECT_TRUE(app().menu.regionMenu()->isEnabled());
}

// ---- error screens ----

// Each screen sets its strip (and page); with the main window visible there is no pop-up.
TEST_F(ApplicationDecisionsTest, ErrorScreensTable) {
    struct Case {
        const char* slot;
        const char* popup;
        const char* strip;
        const char* page;  // "" when the page stays
    } cases[] = {
        {"showAuthFailedError", "Oops.", "Oops!", ""},
        {"showVPNFatalError", "Secure tunnel issue", "Oops!", ""},
        {"showTunnelDriverLoadError", "Tunnel driver issue", "Tunnel driver issue", ""},
        {"showNoInternetReconnecting", "No internet detected", "No internet connection", ""},
        {"showNoInternetDetectedError", "No internet detected", "No internet connection", "noInternetPage"},
        {"showHotspotDetectedError", "Hotspot detected", "No internet connection", "hotspotPage"},
        {"showProxyDetectedError", "Proxy server detected", "No internet connection", "waitingForProxyAuthPage"},
        {"showHotspotError", "Hotspot detected", "Hotspot detected", ""},
        {"showHTTPProxyError", "HTTP proxy detected", "HTTP proxy detected", ""},
        {"showTorrentClientRegionError", "Torrent client detected", "Region switching disabled", ""},
    };
    signIn("US");
    for (bool visible : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.slot) + (visible ? " (window visible)" : ""));
            app().showPage(app().mainMenu.ui->menuPage);
            visible ? app().mainMenu.show() : app().mainMenu.hide();
            popups.clear();
            ASSERT_TRUE(QMetaObject::invokeMethod(&app(), c.slot));
            EXPECT_EQ(visible ? Strings() : Strings({c.popup}), popupTitles());
            EXPECT_EQ(c.strip, stripHeader().toStdString());
            EXPECT_EQ(*c.page ? c.page : "menuPage", app().currentPageName().toStdString());
        }
    }
}

// The pop-up's priority gives its picture and its time on screen; a title alone gives an empty
// text, priority 1, and cancels nothing.
TEST_F(ApplicationDecisionsTest, NotificationPriorityGivesPictureAndTime) {
    struct Case {
        int priority;
        bool red;
        int ms;
    } cases[] = {{1, false, 3000}, {2, true, 5000}, {0, false, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        popups.clear();
        app().notifications.cancelAll();
        app().showNotification("Title", "Text", true, c.priority);
        ASSERT_EQ(1u, popups.size());
        EXPECT_EQ(c.red, popups[0].red);
        EXPECT_EQ(c.ms, popups[0].ms);
    }
    popups.clear();
    app().notifications.cancelAll();
    QMetaObject::invokeMethod(&app(), "showNotification", Q_ARG(QString, "First"));
    QMetaObject::invokeMethod(&app(), "showNotification", Q_ARG(QString, "Second"));
    ASSERT_EQ(1u, popups.size());  // the second waits behind the first
    EXPECT_EQ("First", popups[0].title);
    EXPECT_EQ("", popups[0].details);
    EXPECT_EQ(3000, popups[0].ms);
    EXPECT_FALSE(popups[0].red);
    app().mainMenu.show();
    app().showNotification("Hidden window only");
    app().mainMenu.hide();
    firePopupTimer();
    EXPECT_EQ(Strings({"First", "Second"}), popupTitles());
}

// The action pop-up (reached by its slot's name) stands wholly on the screen, its button too:
// its content fills its frame, so it stays where it was made, 20 px in from the available
// area's bottom-right corner (the plain pop-up's drop below the frame's top would put it off
// an 800 x 600 screen).
TEST_F(ApplicationDecisionsTest, TheActionPopUpAndItsButtonAreOnTheScreen) {
    app().mainMenu.hide();
    ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "showActionNotification", Q_ARG(QString, "Turn on?"),
                                          Q_ARG(QString, "Quenvar is off."), Q_ARG(QString, "TURN ON"),
                                          Q_ARG(QString, ":/honk.png"), Q_ARG(int, 1)));
    ASSERT_NE(app().lastActionPopup, nullptr);
    QWidget* frame = app().lastActionPopup->window();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame->geometry())) << frame->geometry().y() << " of " << screen.height();
    QPushButton* button = nullptr;
    for (QPushButton* candidate : app().lastActionPopup->findChildren<QPushButton*>()) {
        if (candidate->text() == "TURN ON") button = candidate;
    }
    ASSERT_NE(button, nullptr);
    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(screen.contains(onScreen)) << onScreen.y() << " of " << screen.height();
    app().notifications.setSuppressed(false);
    app().notifications.cancelAll();
}

// Three failed attempts in one signed-in run: the first two start again at once, the third only
// reports; every one shows the "Could not connect" pop-up, and the last one's strip stays.
TEST_F(ApplicationDecisionsTest, ThreeConnectFailures) {
    signIn("US");
    app().startVPN();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(app().connections.isConnecting());
        emit app().vpn.disconnected();
        EXPECT_EQ(i < 2, app().connections.isConnecting());
        EXPECT_EQ(i < 2 ? "Connecting..." : "Could not connect", stripHeader().toStdString());
    }
    EXPECT_EQ(Strings({"start US given", "cancel", "start US given", "cancel", "start US given"}), calls);
    EXPECT_EQ(Strings({"Could not connect", "Could not connect", "Could not connect"}), popupTitles());
    EXPECT_TRUE(app().connections.isDisconnected());

    // Sign-out sets the count back: the next failure retries again.
    emit app().menu.signOutClicked();
    EXPECT_EQ(0, app().noConnectableServersRetries);
}

// "No servers found" in the region the VPN last connected to only reports; in another region it
// falls back: the account returns to the previous region and the VPN starts there once the
// machine is Disconnected, and that start ends connected with the UI showing it.
TEST_F(ApplicationDecisionsTest, NoServersFoundFallsBackToThePreviousRegion) {
    signIn("US");
    connectNow();
    EXPECT_EQ("US", app().session.state().connectedRegionCode);
    app().stopVPN();
    emit app().vpn.disconnected();
    calls.clear();

    emit app().vpn.noVPNServersFound();  // while Disconnected, same region: a report only
    EXPECT_EQ(Strings(), calls);

    qvGEO::Region germany("DE", "Germany", "", "");
    emit app().regions.regionSelected(germany);
    ASSERT_EQ(Strings({"start DE given"}), calls);
    popups.clear();
    emit app().vpn.noVPNServersFound();
    EXPECT_EQ(Strings({"start DE given", "cancel", "start US given"}), calls);
    EXPECT_EQ("US", app().account.regionCountryCode().text());
    EXPECT_TRUE(app().connections.isConnecting());
    EXPECT_EQ(Strings({"No servers found"}), popupTitles());
    emit app().vpn.connected();
    EXPECT_TRUE(app().connections.isConnected());
    EXPECT_EQ("", stripHeader().toStdString());
}

// ---- Wi-Fi security ----

// Automatic protection on. Someone signed in on this computer before when the service keeps its
// saved account file (at the service's own path): signed out, the user only gets the "sign in"
// notice; signed in, the VPN starts. Without the file the onboarding window opens, and the Wi-Fi
// page is shown once, after the next sign-in.
TEST_F(ApplicationDecisionsTest, WifiSecurityLooksForTheServicesAccountFile) {
    app().settings.setBoolValue("wifiSecurity", "enableProtection", true);
    app().settings.setBoolValue("wifiSecurity", "showedWifiSecurityScreenAlready", false);
    const boost::filesystem::path saved = app().wifiSecurity.serviceAccountFile();
    ASSERT_EQ(temp.path() / "var" / "QuenvarService" / "account_info.qv", saved);
    temp.write("var/QuenvarService/account_info.qv", "saved");

    emit app().wifiSecurity.wifiSecurityTriggered();
    EXPECT_EQ(Strings({"Wi-Fi Security"}), popupTitles());
    EXPECT_EQ(Strings(), calls);
    EXPECT_FALSE(app().wifiOnboarding.isVisible());

    boost::filesystem::remove(saved);
    popups.clear();
    emit app().wifiSecurity.wifiSecurityTriggered();
    EXPECT_EQ(Strings(), popupTitles());
    EXPECT_TRUE(app().wifiOnboarding.isVisible());
    EXPECT_TRUE(app().wifiOnboardingPending);
    signIn("US");
    EXPECT_EQ("wifiSecurityPage", app().currentPageName().toStdString());
    EXPECT_FALSE(app().wifiOnboardingPending);

    temp.write("var/QuenvarService/account_info.qv", "saved");
    app().mainMenu.hide();  // the page was shown once; the pop-up tells the rest
    emit app().wifiSecurity.wifiSecurityTriggered();
    EXPECT_EQ(Strings({"start US given"}), calls);
    EXPECT_EQ(Strings({"Wi-Fi Security"}), popupTitles());
    app().settings.setBoolValue("wifiSecurity", "enableProtection", false);
}

}  // namespace
