// The application object's seven wiring operations, run once by initApp in this order:
// initConnections (initMenuConnections inside), initLoginStateMachine, initLoginStateHandlers,
// initConnectionStateMachine, initConnectionStateHandlers, initReachability.
//
// Every connection a signal has is made here before either machine is started, so the
// application's slots on a signal run before a machine reacts to it (the machines attach to a
// sender only when they enter a state with a transition on it). A connection that cannot be
// made (a signal or slot that does not exist) is logged as a WARN line naming both ends.
#include <QAbstractButton>
#include <QApplication>

#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"

namespace qvUI {

namespace {

struct Link {
    QObject* sender;
    const char* signal;
    QObject* receiver;
    const char* slot;
};

void connectAll(std::initializer_list<Link> links) {
    for (const Link& link : links) {
        if (!link.sender || !link.receiver || !QObject::connect(link.sender, link.signal, link.receiver, link.slot)) {
            QV_LOG_WARN(kLog, "Wiring: could not connect " << (link.signal + 1) << " to " << (link.slot + 1));
        }
    }
}

}  // namespace

void Application::Impl::initConnections() {
    links_.emplace_back(messageClient.messageReceived().connect([this](const std::string& text) { onMessageReceived(text); }));
    links_.emplace_back(messageClient.connected().connect([this] { onConnectedToService(); }));
    links_.emplace_back(messageClient.connectionFailed().connect([this](const std::string&) { onFailedToConnectToService(); }));
    links_.emplace_back(messageClient.disconnected().connect([this] { onLinkLost("the service closed the link"); }));
    links_.emplace_back(startup.stateRestored.connect(
        [this](const qvACC::VPN::AccountsContainer& restored) { emit aboutToRestore(restored); }));
    qRegisterMetaType<qvACC::VPN::Account>("qvACC::VPN::Account");
    qRegisterMetaType<qvACC::VPN::AccountsContainer>("qvACC::VPN::AccountsContainer");
    connect(this, &Impl::aboutToRestore, this, &Impl::onAccountsRestored);
    links_.emplace_back(accounts.connectChanged([this](bool changed) { onAccountsChanged(changed); }));
    links_.emplace_back(account.connectChanged([this](bool changed) { onAccountChanged(changed); }));

    QObject* qtApp = qApp;
    connectAll({
        {&regions, SIGNAL(setRegionListComplete()), this, SLOT(onVPNAfterLogin())},
        {&regions, SIGNAL(regionSelected(qvGEO::Region&)), this, SLOT(startVPNforSelectedRegion(qvGEO::Region&))},
        {this, SIGNAL(accountsChanged()), &loginController, SLOT(onAccountsChanged())},
        {&loginController, SIGNAL(aborted()), qtApp, SLOT(quit())},
        {&welcomeController, SIGNAL(aborted()), qtApp, SLOT(quit())},
        {&registerController, SIGNAL(aborted()), qtApp, SLOT(quit())},
        {qtApp, SIGNAL(aboutToQuit()), this, SLOT(onAboutToQuit())},
        {&vpn, SIGNAL(updateStarted()), this, SLOT(updateStarted())},
        {&vpn, SIGNAL(updateError()), this, SLOT(updateError())},
        {&vpn, SIGNAL(connected()), this, SLOT(onVPNStarted())},
        {&vpn, SIGNAL(disconnected()), this, SLOT(onVPNStopped())},
        {applet.statusController(), SIGNAL(buttonClicked()), this, SLOT(onConnectionStatusButtonClicked())},
        {&updates, SIGNAL(updateStarted()), this, SLOT(updateApplied())},
        {&updates, SIGNAL(updateError()), this, SLOT(updateError())},
        {&updates, SIGNAL(declinedMandatoryUpdate()), qtApp, SLOT(quit())},
        {&torrents, SIGNAL(torrentClientDetected()), this, SLOT(onTorrentClientDetected())},
        {&mapTimer, SIGNAL(timeout()), this, SLOT(mapRefresh())},
        {&wifiWarning, SIGNAL(wifiWarningDismissed()), &wifiSecurity, SLOT(onDismiss())},
        {&wifiWarning, SIGNAL(wifiWarningEncrypt()), &wifiSecurity, SLOT(onEncrypt())},
        {&vpn, SIGNAL(connected()), &mainMenu, SLOT(on_closeButton_clicked())},
    });
    initMenuConnections();
    connectAll({{&torrentNotification, SIGNAL(executionButtonPressed()), this, SLOT(onTorrentNotificationButtonPressed())}});
}

void Application::Impl::initMenuConnections() {
    QObject* qtApp = qApp;
    auto form = [this](const char* name) -> QObject* { return mainMenu.findChild<QAbstractButton*>(name); };
    QObject* onboardingButton = wifiOnboarding.findChild<QAbstractButton*>("wifiOnboarding_button");
    connectAll({
        {&loginController, SIGNAL(successful()), &menu, SLOT(setSignoutEmail())},
        {&registerController, SIGNAL(setSignoutEmail()), &menu, SLOT(setSignoutEmail())},
        {&menu, SIGNAL(connectionActionClicked()), this, SLOT(onConnectionStatusMenuClicked())},
        {form("menu_vpn_btn"), SIGNAL(clicked()), this, SLOT(onConnectionStatusChangeRequested())},
        {form("menu_vpn_status_on"), SIGNAL(clicked()), this, SLOT(onConnectionStatusChangeRequested())},
        {form("menu_vpn_status_off"), SIGNAL(clicked()), this, SLOT(onConnectionStatusChangeRequested())},
        {&mainMenu, SIGNAL(hideMenu()), &menu, SLOT(hideMenu())},
        {&menu, SIGNAL(updateClicked()), this, SLOT(performUpdate())},
        {&menu, SIGNAL(quitClicked()), qtApp, SLOT(quit())},
        {&updates, SIGNAL(updateReady()), &menu, SLOT(showUpdate())},
        {&updates, SIGNAL(updateReady()), &tray, SLOT(showUpdateMessage())},
        {&updates, SIGNAL(updateReady()), this, SLOT(setWidgetPosition())},
        {&updates, SIGNAL(updateReady()), &updates, SLOT(showUpdateNotification())},
        {&features, SIGNAL(updateFeatureStatus(const qvACC::FeatureRequest&)), &menu, SLOT(onUpdateFeatureStatus(const qvACC::FeatureRequest&))},
        {&features, SIGNAL(updateFeatureStatus(const qvACC::FeatureRequest&)), this, SLOT(onUpdateFeatureStatus(const qvACC::FeatureRequest&))},
        {&features, SIGNAL(invalidAPISession(const QString&)), this, SLOT(handleInvalidAPISession(const QString&))},
        {&updates, SIGNAL(mustApplyUpdate()), &updates, SLOT(showMustApplyUpdate())},
        {&updates, SIGNAL(updateError()), &menu, SLOT(hideUpdate())},
        {&menu, SIGNAL(showStatusWindow()), &applet, SLOT(show())},
        {&menu, SIGNAL(signOutClicked()), this, SLOT(onSignOutClicked())},
        {&menu, SIGNAL(hideStatusWindow()), &applet, SLOT(hide())},
        {&applet, SIGNAL(windowOpened(bool)), &menu, SLOT(setWindowToggle(bool))},
        {&applet, SIGNAL(windowOpened(bool)), this, SLOT(showConnectionWindow(bool))},
        {&menu, SIGNAL(showStatusWindow()), this, SLOT(onConnectionWndActive())},
        {&menu, SIGNAL(hideStatusWindow()), this, SLOT(onConnectionWndInactive())},
        {&mainMenu, SIGNAL(updateDataUsage()), &bandwidth, SLOT(performBandwidthRequest())},
        {&mainMenu, SIGNAL(updateDataUsage()), &features, SLOT(performFeatureRequest())},
        {&bandwidth, SIGNAL(updateBandwidthStatus(const qvACC::BandwidthUsage&)), &menu, SLOT(onUpdateBandwidthStatus(const qvACC::BandwidthUsage&))},
        {&bandwidth, SIGNAL(invalidAPISession(const QString&)), this, SLOT(handleInvalidAPISession(const QString&))},
        {&menu, SIGNAL(aboutClicked()), &mainMenu, SLOT(about())},
        {&mainMenu, SIGNAL(adtrackerClicked()), &menu, SLOT(onAdTrackerClicked())},
        {this, SIGNAL(invalidAPISession(const QString&)), this, SLOT(handleInvalidAPISession(const QString&))},
        {&mainMenu, SIGNAL(invalidAPISession(const QString&)), this, SLOT(handleInvalidAPISession(const QString&))},
        {form("loginButton"), SIGNAL(clicked()), this, SLOT(login())},
        {form("registerButton"), SIGNAL(clicked()), this, SLOT(onRegisterUser())},
        {form("login_signin_btn"), SIGNAL(clicked()), this, SLOT(login())},
        {form("register_signin_btn"), SIGNAL(clicked()), this, SLOT(login())},
        {form("signup_btn"), SIGNAL(clicked()), this, SLOT(onRegisterUser())},
        {form("notification_button"), SIGNAL(clicked()), this, SLOT(applyUpdate())},
        {&mainMenu, SIGNAL(hideWidget()), &menu, SLOT(onWidgetHideClicked())},
        {form("over_bandwidth_turnoff_btn"), SIGNAL(clicked()), this, SLOT(stopVPN())},
        {form("over_bandwidth_turnoff_btn"), SIGNAL(clicked()), this, SLOT(onOverBandwidthOff())},
        {form("wifiSecurity_button"), SIGNAL(clicked()), this, SLOT(transitionUI())},
        {&menu, SIGNAL(updateWidgetPosition()), this, SLOT(setWidgetPosition())},
        {&tray, SIGNAL(showWidget()), this, SLOT(onWidgetShowClicked())},
        {&tray, SIGNAL(hideWidget()), &mainMenu, SLOT(hide())},
        {&tray, SIGNAL(setMenu()), this, SLOT(setContextMenu())},
        {&menu, SIGNAL(turnOnVPN()), this, SLOT(performUserInitiatedVPNConnect())},
        {&wifiSecurity, SIGNAL(wifiSecurityTriggered()), this, SLOT(onWifiSecurity())},
        {&wifiSecurity, SIGNAL(wifiSecurityNotification()), this, SLOT(showWifiSecurityNotLoggedIn())},
        {&wifiWarning, SIGNAL(wifiWarningTriggered()), this, SLOT(onWifiSecurity())},
        {onboardingButton, SIGNAL(clicked()), &wifiOnboarding, SLOT(hide())},
        {onboardingButton, SIGNAL(clicked()), &mainMenu, SLOT(showOnboardingDialog())},
        {&mainMenu, SIGNAL(sleep()), this, SLOT(onSleep())},
        {&mainMenu, SIGNAL(wake()), this, SLOT(onWake())},
        {&menu, SIGNAL(wifiSecurityProtectionSettingsChanged()), this, SLOT(onWifiSecurityProtectionStatusChanged())},
        {&menu, SIGNAL(testClicked()), &wifiSecurity, SLOT(showUnsecureNetworkWarning())},
        {&menu, SIGNAL(testOnboardingClicked()), this, SLOT(onTestOnboardingClicked())},
        {&mainMenu, SIGNAL(authenticated(const QString&, const QString&)), this, SLOT(onboarded())},
        {&mainMenu, SIGNAL(onboardingStarted()), &tray, SLOT(hide())},
        {&mainMenu, SIGNAL(onboardingFinished()), &tray, SLOT(show())},
        {&menu, SIGNAL(overbandwidth()), this, SLOT(stopVPN())},
        {form("torrent_button_no_exit"), SIGNAL(clicked()), this, SLOT(onWillingLeaveTorrentRegion())},
        {form("torrent_button_exit_region"), SIGNAL(clicked()), this, SLOT(onWillingLeaveTorrentRegion())},
    });
}

void Application::Impl::initLoginStateMachine() {
    logins.addTransitions(false, [this](int role) -> QObject* { return loginSender(role); }, this);
}

void Application::Impl::initLoginStateHandlers() {
    logins.connectReactions([this](int role) -> QObject* {
        switch (role) {
        case LoginStateMachine::ApplicationReceiver: return this;
        case LoginStateMachine::TrayReceiver: return &tray;
        case LoginStateMachine::TrayMenuReceiver: return &menu;
        }
        return nullptr;
    });
}

void Application::Impl::initConnectionStateMachine() {
    connections.addTransitions(false, [this](int role) -> QObject* { return connectionSender(role); }, this);
    connectAll({
        {&vpn, SIGNAL(noVPNServersFound()), this, SLOT(showNoServersFoundError())},
        {&vpn, SIGNAL(tunnelDriverLoadError()), this, SLOT(showTunnelDriverLoadError())},
        {&vpn, SIGNAL(vpnAuthFailed()), this, SLOT(showAuthFailedError())},
        {&vpn, SIGNAL(vpnFatalError()), this, SLOT(showVPNFatalError())},
        {&vpn, SIGNAL(noInternetConnectionDetected()), this, SLOT(showNoInternetDetectedError())},
        {&vpn, SIGNAL(noInternetReconnecting()), this, SLOT(showNoInternetReconnecting())},
    });
}

void Application::Impl::initConnectionStateHandlers() {
    connections.connectReactions([this](int role) -> QObject* {
        switch (role) {
        case ConnectionStateMachine::ApplicationReceiver: return this;
        case ConnectionStateMachine::TrayReceiver: return &tray;
        case ConnectionStateMachine::StatusReceiver: return applet.statusController();
        case ConnectionStateMachine::TrayMenuReceiver: return &menu;
        case ConnectionStateMachine::RegionReceiver: return &regions;
        }
        return nullptr;
    });
}

void Application::Impl::initReachability() {
    connectAll({
        {&reachability, SIGNAL(connectionAvailable()), this, SLOT(onReachabilityConnectionAvailable())},
        {&reachability, SIGNAL(connectionUnavailable()), this, SLOT(onReachabilityConnectionUnavailable())},
        {&reachability, SIGNAL(connectionHTTPProxyDetected()), this, SLOT(onReachabilityConnectionHTTPProxyDetected())},
        {&reachability, SIGNAL(connectionHotspotDetected()), this, SLOT(onReachabilityConnectionHotspotDetected())},
    });
    logins.addTransitions(true, [this](int role) -> QObject* { return loginSender(role); }, this);
    connectAll({
        {&reachability, SIGNAL(connectionAvailable()), this, SLOT(onInternetConnectionAvailable())},
        {&reachability, SIGNAL(connectionUnblockingStarted()), this, SLOT(onConnectionUnblockingStarted())},
        {&reachability, SIGNAL(connectionUnblockingFinished()), this, SLOT(onConnectionUnblockingFinished())},
    });
    connections.addTransitions(true, [this](int role) -> QObject* { return connectionSender(role); }, this);
}

QObject* Application::Impl::loginSender(int role) {
    switch (role) {
    case LoginStateMachine::ApplicationSender: return this;
    case LoginStateMachine::ReachabilitySender: return &reachability;
    case LoginStateMachine::LoginControllerSender: return &loginController;
    case LoginStateMachine::RegisterControllerSender: return &registerController;
    case LoginStateMachine::WelcomeControllerSender: return &welcomeController;
    case LoginStateMachine::TrayMenuSender: return &menu;
    }
    return nullptr;
}

QObject* Application::Impl::connectionSender(int role) {
    switch (role) {
    case ConnectionStateMachine::ApplicationSender: return this;
    case ConnectionStateMachine::VPNControllerSender: return &vpn;
    case ConnectionStateMachine::ReachabilitySender: return &reachability;
    }
    return nullptr;
}

}  // namespace qvUI
