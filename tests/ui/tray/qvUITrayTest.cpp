// The tray icon and its menu: the picture by state and update flag, the click reasons, the
// menu's visible and enabled entries after start-up, signed in and per connection state, the
// feature toggles against the HTTPS stand-in, the Wi-Fi options, launch at start-up, the links,
// opening and closing the main window, and a real notification area (trayer on the test's X
// server) showing the icon and opening the window on a click.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>


#include <boost/filesystem/operations.hpp>

#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUILaunchAtStartUp.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUISettings.h"
#include "qvUISystemIconViewController.h"
#include "qvUIFakeTimer.h"
#include "qvUIRealClicks.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::MenuController;
using qvUI::SystemIconViewController;

// ---- The tray icon ----

TEST(SystemIconViewController, StartsHiddenWithTheDisconnectedPicture) {
    // Built without a notification manager; the icon stays hidden until show() and has no tool tip
    // yet.
    SystemIconViewController tray("3.13.41", nullptr);
    EXPECT_FALSE(tray.isIconVisible());
    EXPECT_EQ(tray.currentIconPath(), ":/qv-desktop-disconnected.ico");
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
    EXPECT_TRUE(tray.trayIcon()->toolTip().isEmpty());
}

TEST(SystemIconViewController, PicksThePictureByStateAndUpdateFlag) {
    struct Case {
        void (SystemIconViewController::*slot)();
        const char* plain;
        const char* warning;
    };
    // Disconnecting shares the connecting picture, and no-internet shares the disconnected one;
    // each state has a warning variant that is used while an update is flagged.
    const Case cases[] = {
        {&SystemIconViewController::setConnected, ":/qv-desktop-connected.ico", ":/qv-desktop-connected-warning.ico"},
        {&SystemIconViewController::setConnecting, ":/qv-desktop-connecting.ico", ":/qv-desktop-connecting-warning.ico"},
        {&SystemIconViewController::setDisconnecting, ":/qv-desktop-connecting.ico",
         ":/qv-desktop-connecting-warning.ico"},
        {&SystemIconViewController::setDisconnected, ":/qv-desktop-disconnected.ico",
         ":/qv-desktop-disconnected-warning.ico"},
        {&SystemIconViewController::setNoInternet, ":/qv-desktop-disconnected.ico",
         ":/qv-desktop-disconnected-warning.ico"},
    };
    SystemIconViewController tray("3.13.41", nullptr);
    for (const Case& c : cases) {
        (tray.*c.slot)();
        EXPECT_EQ(tray.currentIconPath(), c.plain);
        // Loading the pixmap checks that the resource path really exists, not just that the path
        // string matches.
        EXPECT_FALSE(QPixmap(c.plain).isNull()) << c.plain;
        tray.showUpdateMessage();
        EXPECT_EQ(tray.currentIconPath(), c.warning);
        EXPECT_FALSE(QPixmap(c.warning).isNull()) << c.warning;
        // Clearing the flag lets the next case start from its plain picture.
        tray.clearUpdateMessage();
    }
}

TEST(SystemIconViewController, TheUpdateMarkOutlivesAStateChangeUntilCleared) {
    SystemIconViewController tray("3.13.41", nullptr);
    tray.setConnected();
    tray.showUpdateMessage();
    EXPECT_EQ(tray.currentIconPath(), ":/qv-desktop-connected-warning.ico");
    // A state change keeps the update flag: the new state's warning picture is chosen.
    tray.setDisconnected();
    EXPECT_EQ(tray.currentIconPath(), ":/qv-desktop-disconnected-warning.ico");
    tray.clearUpdateMessage();
    EXPECT_EQ(tray.currentIconPath(), ":/qv-desktop-disconnected.ico");
}

TEST(SystemIconViewController, ALeftClickOpensTheWindowClosesPopupsAndKeepsTheMenu) {
    auto timer = std::make_unique<qvTEST::FakeOneShotTimer>();
    qvUI::NotificationManager notifications(std::move(timer));
    auto first = qvUI::NotificationWidget::create("One", "text", 0);
    auto second = qvUI::NotificationWidget::create("Two", "text", 0);
    notifications.show(first, 5000);
    notifications.show(second, 5000);
    // The manager is suppressed first, so the test can see that the click lifts the suppression.
    notifications.setSuppressed(true);
    SystemIconViewController tray("3.13.41", &notifications);
    QMenu menu;
    tray.setIconContextMenu(&menu);
    QSignalSpy shown(&tray, &SystemIconViewController::showWidget);
    QSignalSpy menus(&tray, &SystemIconViewController::setMenu);

    // Trigger is a left click: it emits showWidget once, never setMenu, and hides both popups that
    // were shown.
    tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(menus.count(), 0);
    EXPECT_FALSE(notifications.isSuppressed());
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(tray.trayIcon()->contextMenu(), &menu) << "the next right click finds it";
}

// The menu is brought up to date each time it is about to show, whoever shows it.
TEST(SystemIconViewController, TheAttachedMenuAsksForAnUpdateBeforeItShows) {
    SystemIconViewController tray("3.13.41", nullptr);
    QMenu first, second;
    QSignalSpy menus(&tray, &SystemIconViewController::setMenu);
    tray.setIconContextMenu(&first);
    // Attaching the same menu twice must not connect twice; one aboutToShow still yields one
    // request.
    tray.setIconContextMenu(&first);  // again: still one request per showing
    emit first.aboutToShow();
    EXPECT_EQ(menus.count(), 1);
    tray.setIconContextMenu(&second);
    // After a switch, the old menu's aboutToShow no longer counts; only the second menu's showing
    // adds a request.
    emit first.aboutToShow();
    emit second.aboutToShow();
    EXPECT_EQ(menus.count(), 2) << "only the attached menu";
    EXPECT_EQ(tray.trayIcon()->contextMenu(), &second);
}

TEST(SystemIconViewController, ARightClickAsksForTheMenuOtherClicksDoNothing) {
    SystemIconViewController tray("3.13.41", nullptr);
    QSignalSpy shown(&tray, &SystemIconViewController::showWidget);
    QSignalSpy menus(&tray, &SystemIconViewController::setMenu);
    // Context is the right click and asks for the menu; double, middle and unknown clicks emit
    // nothing.
    tray.activated(QSystemTrayIcon::Context);
    EXPECT_EQ(menus.count(), 1);
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        tray.activated(reason);
    }
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(shown.count(), 0);
}

// ---- The tray menu ----

// The entries a user sees, top to bottom: "-" for a separator, submenus by title, a trailing
// "(off)" for an entry that cannot be used.
QStringList visibleEntries(const QMenu* menu) {
    QStringList out;
    for (const QAction* action : menu->actions()) {
        // Hidden entries are skipped, so layouts are compared by what a user sees.
        if (!action->isVisible()) continue;
        QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (!action->isSeparator() && !action->isEnabled()) text += " (off)";
        out << text;
    }
    return out;
}

QAction* find(const QMenu* menu, const QString& prefix) {
    // Depth first in menu order: each entry is checked before its submenu, so the first match
    // wins. A submenu's own entry, such as "Settings", matches by its title.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text().startsWith(prefix)) return action;
        if (action->menu()) {
            if (QAction* inner = find(action->menu(), prefix)) return inner;
        }
    }
    return nullptr;
}

// The entry whose text starts with the prefix, in the menu or its submenus (a failure and a
// stand-in entry when there is none).
QAction* entry(const QMenu* menu, const QString& prefix) {
    if (QAction* found = find(menu, prefix)) return found;
    ADD_FAILURE() << "no entry " << prefix.toStdString();
    // The static action keeps the returned pointer valid, so a caller can still read or trigger it
    // after the recorded failure; every miss shares this one action.
    static QAction missing(nullptr);
    return &missing;
}

class TrayMenuTest : public qvTEST::WebAPITest {
protected:
    TrayMenuTest() {
        info();  // the program's identity (its name is the quit entry's)
        for (const char* name : {"Frankfurt", "Paris"}) regions.addAction(name);
        regions.setTitle("Regions");
        // Stored settings and opened links from earlier tests would otherwise leak into the checks
        // here.
        settings.clear();
        qvTEST::clearOpenedUrls();
        // The subscriber ID is what the sign-out entry shows in parentheses.
        account.setSubscriberID(qvACC::SubscriberID("jane@example.com"));
    }

    // setupMenu followed by hideUpdate, as the application starts.
    void start() {
        controller.setupMenu();
        controller.hideUpdate();
        controller.setSignedInLayout(false);
    }
    QMenu* menu() { return controller.menu(); }

    qvACC::VPN::Account account;
    qvUI::Settings settings;
    QMenu regions;
    qvUI::AccountSession session;
    // Declared last, so the account, settings, regions menu and session it refers to are already
    // constructed when it is.
    MenuController controller{session, nullptr, &regions, account, settings, nullptr, nullptr};
};

// The signed-out layout after start(): the Wi-Fi submenu, Help and the quit entry, with their
// separators.
const QStringList kSignedOut = {"Wi-Fi Security", "-", "Help", "-", "Q&uit Quenvar VPN"};

TEST_F(TrayMenuTest, AfterStartUpOnlyWifiHelpAndQuitShow) {
    controller.setupMenu();
    // The update entry is made with "Update available", so the signed-out layout alone keeps it.
    EXPECT_TRUE(visibleEntries(menu()).contains("Update available"));
    // Without hideUpdate the update entry stays visible, which is why start() always calls it.
    controller.hideUpdate();
    controller.setSignedInLayout(false);
    EXPECT_EQ(visibleEntries(menu()), kSignedOut);
    EXPECT_EQ(entry(menu(), "Q&uit")->text(), "Q&uit Quenvar VPN");
    // No top-level entry carries a keyboard shortcut.
    for (QAction* action : menu()->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
}

TEST_F(TrayMenuTest, TheSignedInLayoutAndBack) {
    start();
    // When signed in, the connection entry comes first, and the status and usage rows are
    // disabled, so they are shown as "(off)".
    controller.setSignedInLayout(true);
    EXPECT_EQ(visibleEntries(menu()),
              (QStringList{"Loading...", "-", "Loading... (off)", "Your usage: loading... (off)", "Loading...",
                           "Regions", "-", "Wi-Fi Security", "-", "Settings", "Help", "-", "Q&uit Quenvar VPN"}));
    EXPECT_EQ(visibleEntries(entry(menu(), "Settings")->menu()), (QStringList{"Launch at startup", "-", "Sign out"}));
    EXPECT_EQ(visibleEntries(entry(menu(), "Help")->menu()),
              (QStringList{"About", "-", "Accounts", "Terms of Service", "Privacy Policy", "Contact Support", "-",
                           "Show troubleshooting logs"}));
    controller.showUpdate();
    // With an update flagged, the update entry appears in both layouts; signed out, it sits just
    // above Help.
    controller.setSignedInLayout(true);
    EXPECT_TRUE(visibleEntries(menu()).contains("Update available"));
    controller.setSignedInLayout(false);
    EXPECT_EQ(visibleEntries(menu()), (QStringList{"Wi-Fi Security", "-", "Update available", "Help", "-",
                                                   "Q&uit Quenvar VPN"}));
}

TEST_F(TrayMenuTest, EachConnectionStateWritesItsRowsAndEnablesItsEntries) {
    struct Case {
        void (MenuController::*slot)();
        const char* status;
        const char* connection;
        bool enabled;
    };
    const Case cases[] = {
        {&MenuController::connected, "Quenvar protection: on", "Disconnect", true},
        {&MenuController::connecting, "Connecting...", "Cancel connecting", true},
        {&MenuController::disconnected, "Quenvar protection: off", "Connect", true},
        {&MenuController::disconnecting, "Disconnecting...", "Cancel disconnecting", false},
        {&MenuController::noInternet, "No internet connection", "Connect", false},
        {&MenuController::hotspot, "Waiting for Wi-Fi hotspot sign in", "Connect", false},
        {&MenuController::waitingForProxyAuth, "Waiting for proxy authentication", "Connect", false},
    };
    start();
    controller.setSignedInLayout(true);
    const QStringList followers = {"Accounts", "Terms of Service", "Privacy Policy", "Contact Support", "Sign out"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        (controller.*c.slot)();
        const QStringList entries = visibleEntries(menu());
        ASSERT_GE(entries.size(), 3);
        // Index 0 is the connection entry and index 2 is the status row, which sits past the
        // separator at index 1 and is always disabled.
        EXPECT_EQ(entries[0], QString(c.connection) + (c.enabled ? "" : " (off)"));
        EXPECT_EQ(entries[2], QString(c.status) + " (off)");
        for (QAction* region : regions.actions()) EXPECT_EQ(region->isEnabled(), c.enabled);
        // Accounts, the policy links, support and sign-out follow the same enabled flag as the
        // connection entry.
        for (const QString& name : followers) EXPECT_EQ(entry(menu(), name)->isEnabled(), c.enabled) << name.toStdString();
        // The entries that never depend on the state.
        EXPECT_TRUE(entry(menu(), "About")->isEnabled());
        EXPECT_TRUE(entry(menu(), "Q&uit")->isEnabled());
    }
}

TEST_F(TrayMenuTest, VisibilitySlotsAndTheSignOutAddress) {
    start();
    controller.setSignedInLayout(true);
    // Hiding the status also hides its separator, so the usage row moves up to index 1.
    controller.hideConnectionStatus();
    EXPECT_FALSE(visibleEntries(menu()).contains("Loading... (off)"));
    EXPECT_EQ(visibleEntries(menu()).mid(0, 2), (QStringList{"Loading...", "Your usage: loading... (off)"}));
    controller.showConnectionStatus();
    EXPECT_EQ(visibleEntries(menu()).mid(0, 3), (QStringList{"Loading...", "-", "Loading... (off)"}));
    controller.hideSignOut();
    EXPECT_FALSE(entry(menu(), "Sign out")->isVisible());
    controller.showSignOut();
    // Appends the account's address to the sign-out entry in parentheses.
    controller.setSignoutEmail();
    EXPECT_EQ(entry(menu(), "Sign out")->text(), "Sign out (jane@example.com)");
    controller.showUpdate();
    EXPECT_TRUE(entry(menu(), "Update available")->isEnabled());
    // hideUpdate renames the entry to "Up to date" and hides and disables it, so the "Update
    // available" prefix no longer finds it.
    controller.hideUpdate();
    QAction* update = entry(menu(), "Up to date");
    EXPECT_FALSE(update->isVisible());
    EXPECT_FALSE(update->isEnabled());
}

TEST_F(TrayMenuTest, EntriesRaiseTheirSignals) {
    start();
    controller.setSignedInLayout(true);
    QSignalSpy connection(&controller, &MenuController::connectionActionClicked);
    QSignalSpy signOut(&controller, &MenuController::signOutClicked);
    QSignalSpy quit(&controller, &MenuController::quitClicked);
    QSignalSpy about(&controller, &MenuController::aboutClicked);
    QSignalSpy update(&controller, &MenuController::updateClicked);
    controller.showUpdate();
    // "Loading..." finds the connection entry, the first match in menu order.
    for (const char* name : {"Loading...", "Sign out", "Q&uit", "About", "Update available"}) entry(menu(), name)->trigger();
    // A total of five, for five triggers, shows that no entry raises two signals at once.
    EXPECT_EQ(connection.count() + signOut.count() + quit.count() + about.count() + update.count(), 5);
    EXPECT_EQ(connection.count(), 1);
    EXPECT_EQ(update.count(), 1);
}

TEST_F(TrayMenuTest, DisableWarningsShowsOnlyWhileProtectionIsOff) {
    // Stored before start(), so setupMenu builds the Disable Warnings entry already checked.
    settings.setBoolValue("wifiSecurity", "disableNotifications", true);
    start();
    QMenu* wifi = entry(menu(), "Wi-Fi Security")->menu();
    EXPECT_EQ(visibleEntries(wifi), (QStringList{"Enable Protection", "Disable Warnings"}));
    EXPECT_TRUE(entry(wifi, "Disable Warnings")->isChecked());
    QSignalSpy changed(&controller, &MenuController::wifiSecurityProtectionSettingsChanged);

    // Checking protection writes the setting, hides Disable Warnings and emits the change signal
    // once.
    entry(wifi, "Enable Protection")->trigger();  // checks it
    EXPECT_EQ(visibleEntries(wifi), QStringList{"Enable Protection"});
    EXPECT_TRUE(settings.boolValue("wifiSecurity", "enableProtection", false));
    EXPECT_EQ(changed.count(), 1);
    // Unchecking writes false and shows Disable Warnings again, but emits no second signal, so the
    // count stays at 1.
    entry(wifi, "Enable Protection")->trigger();  // unchecks it
    EXPECT_EQ(visibleEntries(wifi), (QStringList{"Enable Protection", "Disable Warnings"}));
    EXPECT_FALSE(settings.boolValue("wifiSecurity", "enableProtection", true));
    EXPECT_EQ(changed.count(), 1);

    entry(wifi, "Disable Warnings")->trigger();
    EXPECT_FALSE(settings.boolValue("wifiSecurity", "disableNotifications", true));

    // What the Wi-Fi controller reports moves the marks and leaves the settings alone.
    controller.setWifiSecurityEncryptStatus(true);
    // These status setters move the check marks only; the stored settings keep the values the
    // triggers wrote.
    controller.setWifiSecurityNotificationStatus(true);
    EXPECT_EQ(visibleEntries(wifi), QStringList{"Enable Protection"});
    EXPECT_TRUE(entry(wifi, "Disable Warnings")->isChecked());
    EXPECT_FALSE(settings.boolValue("wifiSecurity", "enableProtection", true));
    EXPECT_FALSE(settings.boolValue("wifiSecurity", "disableNotifications", true));
}

TEST_F(TrayMenuTest, LaunchAtStartupWritesAndRemovesTheAutostartEntry) {
    const qvUI::LaunchAtStartUp launch;
    // Removed first, so the entry starts unchecked whatever an earlier run left behind.
    launch.removeAppAtStartup();
    start();
    QAction* action = entry(menu(), "Launch at startup");
    EXPECT_FALSE(action->isChecked());
    action->trigger();
    EXPECT_TRUE(boost::filesystem::exists(launch.entryFile()));
    action->trigger();
    EXPECT_FALSE(boost::filesystem::exists(launch.entryFile()));
    // Setting the check from code creates no autostart file.
    controller.setLaunchAtStartupChecked(true);
    EXPECT_TRUE(action->isChecked());
    EXPECT_FALSE(boost::filesystem::exists(launch.entryFile()));
    // A menu built while the entry exists starts checked.
    ASSERT_TRUE(launch.addAppAtStartup());
    // A second controller reads whether the file exists in setupMenu and starts checked from it.
    MenuController other(session, nullptr, &regions, account, settings, nullptr, nullptr);
    other.setupMenu();
    EXPECT_TRUE(other.isLaunchAtStartupChecked());
    // Removed again so no autostart entry outlives the test.
    launch.removeAppAtStartup();
}

TEST_F(TrayMenuTest, HelpLinksOpenTheSitesPages) {
    start();
    for (const char* name : {"Contact Support", "Privacy Policy", "Terms of Service"}) entry(menu(), name)->trigger();
    // The links open in the order the entries were triggered.
    EXPECT_EQ(qvTEST::openedUrls(), (QList<QUrl>{QUrl("https://support.quenvar.invalid/"),
                                                 QUrl("https://www.quenvar.invalid/privacy_policy"),
                                                 QUrl("https://www.quenvar.invalid/terms_of_service")}));
}

// ---- Feature toggles through the web API ----

qvACC::FeatureRequest featureStatus(bool dataCompression, bool adTracker, bool torrents) {
    // The session token set here is what later shows up in the request's Cookie header.
    qvACC::FeatureRequest status{qvACC::APIToken("session-token"), qvACC::DeviceID("device-1")};
    status.feature("data_compression").on = dataCompression;
    status.feature("ad_tracker_blocking").on = adTracker;
    status.feature("bittorrent").on = torrents;
    return status;
}

std::string echo(const char* id, bool on) {
    // The server's answer: the feature and the state it now has.
    return std::string(R"({"feature": {"feature_id": ")") + id + R"(", "description": "x", "on": )" +
           (on ? "true" : "false") + "}}";
}

std::vector<std::string> sentValues(const qvTEST::HttpStandIn& server, const std::string& feature) {
    // Collects the "on" field of every feature_configure request for one feature, in the order the
    // requests arrived.
    std::vector<std::string> values;
    for (const auto& request : server.requests("https")) {
        if (request.path != "/v2/feature_configure") continue;
        std::string id, on;
        for (const auto& field : request.fields) {
            if (field.first == "feature_id") id = field.second;
            if (field.first == "on") on = field.second;
        }
        if (id == feature) values.push_back(on);
    }
    return values;
}

TEST_F(TrayMenuTest, TheStoredFeatureStatusNamesTheEntries) {
    start();
    controller.onUpdateFeatureStatus(featureStatus(true, false, true));
    EXPECT_EQ(entry(menu(), "Data compression")->text(), "Data compression: on");
    EXPECT_EQ(entry(menu(), "Ad tracker")->text(), "Ad tracker blocking: off");
    EXPECT_TRUE(controller.isTorrentAllowed());
    controller.onUpdateFeatureStatus(featureStatus(false, true, false));
    EXPECT_EQ(entry(menu(), "Data compression")->text(), "Data compression: off");
    EXPECT_EQ(entry(menu(), "Ad tracker")->text(), "Ad tracker blocking: on");
    EXPECT_FALSE(controller.isTorrentAllowed());
    // An empty request holds no record for any feature, and each missing record is read as off.
    controller.onUpdateFeatureStatus(qvACC::FeatureRequest());  // a missing record is off
    EXPECT_EQ(entry(menu(), "Ad tracker")->text(), "Ad tracker blocking: off");
}

TEST_F(TrayMenuTest, ADoubleClickSendsTheSameValueTwiceAndTheAnswerSwitchesTheEntry) {
    server->setReply("/v2/feature_configure", qvTEST::accountReply(echo("ad_tracker_blocking", true)));
    start();
    controller.onUpdateFeatureStatus(featureStatus(false, false, false));
    QAction* adTracker = entry(menu(), "Ad tracker");
    adTracker->trigger();
    // Both clicks come before any answer, so both read the stored state "off" and send "true".
    adTracker->trigger();
    EXPECT_EQ(adTracker->text(), "Ad tracker blocking: off");  // nothing changes before the answer
    ASSERT_TRUE(server->waitForRequests(2, "https"));
    EXPECT_EQ(sentValues(*server, "ad_tracker_blocking"), (std::vector<std::string>{"true", "true"}));
    const auto request = server->requests("https").front();
    // The first request carries the API session token as a cookie.
    EXPECT_NE(request.header("Cookie").find("api_session=session-token"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return adTracker->text() == "Ad tracker blocking: on"; }, 10000));

    // The next click sends the opposite of the state the answer stored.
    server->clearRequests();
    server->setReply("/v2/feature_configure", qvTEST::accountReply(echo("ad_tracker_blocking", false)));
    // The stored state is now on, so the click sends "false".
    controller.onAdTrackerClicked();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    EXPECT_EQ(sentValues(*server, "ad_tracker_blocking"), std::vector<std::string>{"false"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return adTracker->text() == "Ad tracker blocking: off"; }, 10000));
}

// A switch the server did not take (an API error, an answer that cannot be read, no answer)
// leaves the feature as it was shown: on.
TEST_F(TrayMenuTest, AFailedToggleLeavesTheFeatureAsShown) {
    qvTEST::HttpReply noAnswer = qvTEST::accountReply("{}");
    // Close makes the server drop the connection without answering.
    noAnswer.action = qvTEST::HttpReply::Action::Close;
    const qvTEST::HttpReply replies[] = {
        qvTEST::accountReply(echo("data_compression", false), qvTEST::AccountFault::APIError),
        qvTEST::accountReply(echo("data_compression", false), qvTEST::AccountFault::BadJSON),
        noAnswer,
    };
    for (const qvTEST::HttpReply& reply : replies) {
        SCOPED_TRACE(reply.body);
        server->clearRequests();
        server->setReply("/v2/feature_configure", reply);
        // A fresh controller for each reply, so a failure left by one reply cannot affect the
        // next.
        MenuController fresh(session, nullptr, &regions, account, settings, nullptr, nullptr);
        fresh.setupMenu();
        fresh.onUpdateFeatureStatus(featureStatus(true, false, false));
        QAction* compression = entry(fresh.menu(), "Data compression");
        ASSERT_EQ(compression->text(), "Data compression: on");
        // The capture starts before the trigger so that it sees the failure warning.
        qvTEST::LogCapture log;
        compression->trigger();
        ASSERT_TRUE(server->waitForRequests(1, "https"));
        EXPECT_EQ(sentValues(*server, "data_compression"), std::vector<std::string>{"false"});
        EXPECT_TRUE(log.waitFor("WARN", "", "Switching data_compression failed"));
        // Lets any late update land before the text is checked.
        QApplication::processEvents();
        EXPECT_EQ(compression->text(), "Data compression: on");
    }
}

TEST_F(TrayMenuTest, TheAdTrackerStateReachesTheMainWindowLabels) {
    qvUI::MainMenu window(session, nullptr, &account);
    controller.mainMenu = &window;
    start();
    Ui_qvUIMainMenu* form = window.ui;
    form->menu_vpn_btn->setEnabled(true);
    form->connection_text_value->setText("Secure");
    controller.onUpdateFeatureStatus(featureStatus(false, true, false));
    EXPECT_EQ(form->ad_tracker_text_value->text(), "Enabled");
    EXPECT_EQ(form->torrent_tracker_blocking_state->text(), "Enabled");
    EXPECT_EQ(form->torrent_tracker_blocking_state->styleSheet(), "QLabel{color: #6ec572; font: bold 13px;}");
    // Pixmaps are compared as images, since pixmap objects do not compare by content.
    const QImage green = QPixmap(":/green_bottomright").toImage();
    EXPECT_EQ(form->bubble_bottom_right_image->pixmap(Qt::ReturnByValue).toImage(), green);
    controller.onUpdateFeatureStatus(featureStatus(false, false, false));
    EXPECT_EQ(form->ad_tracker_text_value->text(), "Disabled");
    // When disabled, the style keeps the font but drops the green color.
    EXPECT_EQ(form->torrent_tracker_blocking_state->styleSheet(), "QLabel{font: bold 13px;}");
    EXPECT_EQ(form->bubble_bottom_right_image->pixmap(Qt::ReturnByValue).toImage(), QPixmap(":/red_bottomright").toImage());
}

// ---- The main window ----

TEST_F(TrayMenuTest, ClicksOnTheIconOpenAndCloseTheMainWindow) {
    qvUI::MainMenu window(session, nullptr, &account);
    controller.mainMenu = &window;
    start();
    QSignalSpy placed(&controller, &MenuController::updateWidgetPosition);
    // onWidgetShowClicked toggles the window; updateWidgetPosition is emitted only when the window
    // is shown, so the count stays at 1 after hiding.
    controller.onWidgetShowClicked();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(placed.count(), 1);
    controller.onWidgetShowClicked();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(placed.count(), 1);
    controller.onWidgetShowClicked();
    EXPECT_TRUE(window.isVisible());
    window.hide();
}

// ---- A real notification area ----

// trayer on the test's X server: the icon docks there, and a click on it opens the window.
TEST_F(TrayMenuTest, TheIconDocksInARealTrayAndAClickOpensTheWindow) {
    QV_REQUIRE_DESKTOP();
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());

    qvUI::MainMenu window(session, nullptr, &account);
    controller.mainMenu = &window;
    start();
    SystemIconViewController tray("3.13.41", nullptr);
    // Wires the icon's click signal to the controller, so a real click reaches the window.
    QObject::connect(&tray, &SystemIconViewController::showWidget, &controller, &MenuController::onWidgetShowClicked);
    tray.show();
    // Docked: the icon's window lives inside the tray's panel, at the bottom of the screen.
    ASSERT_TRUE(area.waitForIcon());
    EXPECT_GT(area.dockedIcon().y, 400);
    EXPECT_FALSE(window.isVisible());
    // clickIcon waits until the predicate holds: the window is open.
    EXPECT_TRUE(area.clickIcon(qvUITest::kLeftButton, [&] { return window.isVisible(); }));
    // Both are hidden again so later tests start with the window and icon closed.
    window.hide();
    tray.hide();
}

}  // namespace
