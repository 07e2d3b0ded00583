// The application object's reactions: to the two state machines entering and leaving states, to
// the reachability monitor's verdicts, to sleep and wake, and to the user actions that reshape
// the main window. Each state reaction first writes its "==== <slot> ====" DEBUG line.
//
// The machines take a transition after every slot connected to the same signal (the wiring is
// made before they start), so a handler of a signal that also drives a machine sees the state
// before the transition: onInternetConnectionAvailable relies on this.
//
// A change of the tunnel (its start, a reconnect, its stop) cancels the requests that run, the
// account's among them; the account's session hears when the connection changes (Connecting,
// Reconnecting, Disconnecting, Cancelling) and when it has settled (Connected, Disconnected), and
// its pages ask again then what the change cancelled.
//
// A restart is carried over the Disconnected state by regionSwitchPending (a region change),
// restartAfterWake (a wake that found the VPN still going down) or startOnDisconnected (the
// previous region after "no servers found", the retry after "could not connect");
// onDisconnectedEntered starts the VPN when one is set. A lost link to the service clears all
// three on its way to Disconnected (onServiceLost, qvUIApplicationServiceLink.cpp).
//
// GUI thread only. Logger "ui".
#include <QPushButton>
#include <QStackedWidget>

#include <boost/filesystem/operations.hpp>

#include "qvAPIHosts.h"
#include "qvCORLog.h"
#include "qvGEORegion.h"
#include "qvUIApplicationImpl.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

#define QV_REACTION(name) QV_LOG_DEBUG(kLog, "==== " #name " ====")

namespace {
constexpr char kWifiSecurityGroup[] = "wifiSecurity";
}  // namespace

// ---- recurring blocks ----

void Application::Impl::lockRegionChoice(bool locked) {
    regions.setBusy(locked);
    mainMenu.ui->regions->setEnabled(!locked);
    if (QMenu* submenu = menu.regionMenu()) submenu->setEnabled(!locked);
}

void Application::Impl::setPowerControlsEnabled(bool enabled) {
    mainMenu.ui->menu_vpn_btn->setEnabled(enabled);
    mainMenu.ui->menu_vpn_status_on->setEnabled(enabled);
    mainMenu.ui->menu_vpn_status_off->setEnabled(enabled);
}

void Application::Impl::showSignInPage(QWidget* otherwise) {
    if (registerFlowActive) {
        showPage(mainMenu.ui->registerPage);
    } else if (loginFlowActive) {
        showPage(mainMenu.ui->loginPage);
    } else if (otherwise) {
        showPage(otherwise);
    }
}

namespace {
void setRegionButtonVisible(Ui_qvUIMainMenu* form, bool visible) {
    form->regions->setVisible(visible);
    form->region_arrow->setVisible(visible);
}
}  // namespace

// ---- connection machine ----

void Application::Impl::onDisconnectedEntered() {
    QV_REACTION(onDisconnectedEntered);
    session.setConnectionSettled(true);
    const bool keepFailureStrip = failureStripShown;
    failureStripShown = false;
    regions.setBusy(false);
    if (startOnDisconnected) {
        startOnDisconnected = false;
        vpnCancel();  // ends the controller's own retries of the attempt that failed
        startVPN();
    } else if (regionSwitchPending || restartAfterWake) {
        startVPN();
    } else {
        wifiSecurity.doWifiCheck();
    }
    if (!mainMenu.regionSwitchInProgress()) {
        if (!keepFailureStrip) inApp.disconnected();
        lockRegionChoice(false);
        setPowerControlsEnabled(true);
    }
    if (logins.isLoggedIn() && mainMenu.usagePercent() >= 100) onOverBandwidthOff();
}

void Application::Impl::onDisconnectedExited() {
    QV_REACTION(onDisconnectedExited);
    failureStripShown = false;
    setPowerControlsEnabled(false);
}

void Application::Impl::onConnectingEntered() {
    QV_REACTION(onConnectingEntered);
    session.setConnectionSettled(false);
    failureStripShown = false;
    lockRegionChoice(true);
    const std::string code = accountRegion();
    mainMenu.setRegionFlag(code);
    if (mainMenu.regionSwitchInProgress()) {
        QString text = tr("Quenvar Optimized");
        if (!code.empty()) {
            // The name comes from the web API's region list: shown as text, not markup.
            if (const std::shared_ptr<qvGEO::Region> region = regions.findRegion(code))
                text = QString::fromStdString(region->name()).toHtmlEscaped();
        }
        inApp.switchingRegions("<b>" + text + "</b>");
    } else {
        inApp.connecting();
    }
    wifiSecurity.hideUnsecureNetworkWarning();
    setRegionButtonVisible(mainMenu.ui, true);
    setPowerControlsEnabled(false);
    showNeutralMapLook();
    reconnectOnNetworkReturn = true;
}

void Application::Impl::onConnectingExited() {
    QV_REACTION(onConnectingExited);
    setPowerControlsEnabled(true);
}

void Application::Impl::onReconnectingEntered() {
    QV_REACTION(onReconnectingEntered);
    session.setConnectionSettled(false);
    failureStripShown = false;
    inApp.reconnecting();
    lockRegionChoice(true);
    setPowerControlsEnabled(false);
    showNeutralMapLook();
}

void Application::Impl::onReconnectingExited() {
    QV_REACTION(onReconnectingExited);
    setPowerControlsEnabled(true);
}

void Application::Impl::onConnectedEntered() {
    QV_REACTION(onConnectedEntered);
    session.setConnectionSettled(true);
    failureStripShown = false;
    inApp.clear();
    setPowerControlsEnabled(true);
    updateMap(3);
    if (!notifications.isSuppressed()) notifications.cancelAll();
    if (mainMenu.updateWaiting()) inApp.updateAvailable();
}

void Application::Impl::onConnectedExited() {
    QV_REACTION(onConnectedExited);
    lockRegionChoice(true);
    setPowerControlsEnabled(false);
}

void Application::Impl::onDisconnectingEntered() {
    QV_REACTION(onDisconnectingEntered);
    session.setConnectionSettled(false);
    inApp.disconnected();
    lockRegionChoice(true);
    setPowerControlsEnabled(false);
    showNotSecureMapLook();
    reconnectOnNetworkReturn = false;
}

void Application::Impl::onDisconnectingExited() {
    QV_REACTION(onDisconnectingExited);
    if (!mainMenu.onboardingPending() && !updateInProgress) updateMap(5);
}

void Application::Impl::onCancellingEntered() {
    QV_REACTION(onCancellingEntered);
    session.setConnectionSettled(false);
    updateMap(5);
    reconnectOnNetworkReturn = false;
    mainMenu.clearRegionSwitchInProgress();
}

void Application::Impl::onCancellingExited() { QV_REACTION(onCancellingExited); }

void Application::Impl::onNoInternetEntered() {
    QV_REACTION(onNoInternetEntered);
    showNoInternetDetectedError();
}

void Application::Impl::onNoInternetExited() {
    QV_REACTION(onNoInternetExited);
    hideNoInternetDetectedError();
}

void Application::Impl::onHotspotEntered() {
    QV_REACTION(onHotspotEntered);
    showHotspotDetectedError();
}

void Application::Impl::onHotspotExited() {
    QV_REACTION(onHotspotExited);
    hideNoInternetDetectedError();
}

void Application::Impl::onWaitingForProxyAuthEntered() {
    QV_REACTION(onWaitingForProxyAuthEntered);
    showProxyDetectedError();
}

void Application::Impl::onWaitingForProxyAuthExited() {
    QV_REACTION(onWaitingForProxyAuthExited);
    hideNoInternetDetectedError();
}

void Application::Impl::hideNoInternetDetectedError() {
    if (logins.isLoggedOut() || logins.isSigningIn()) {
        showSignInPage(nullptr);
    } else if (currentPage() != mainMenu.ui->wifiSecurityPage) {
        showPage(mainMenu.ui->menuPage);
    }
}

// ---- account machine ----

void Application::Impl::onLoggedOutEntered() {
    QV_REACTION(onLoggedOutEntered);
    startIPC();
}

void Application::Impl::onLoggedOut() {
    QV_REACTION(onLoggedOut);
    if (showWelcomeOnSignOut) welcome();
    showWelcomeOnSignOut = false;
}

void Application::Impl::onLoggedOutExited() { QV_REACTION(onLoggedOutExited); }

void Application::Impl::onSigningInEntered() { QV_REACTION(onSigningInEntered); }

void Application::Impl::onSigningInExited() { QV_REACTION(onSigningInExited); }

void Application::Impl::onLoggedInEntered() {
    QV_REACTION(onLoggedInEntered);
    if (wifiOnboardingPending) showWifiSecurityScreen();
    menu.setSignedInLayout(true);
    setRegionButtonVisible(mainMenu.ui, true);
}

void Application::Impl::onLoggedInExited() { QV_REACTION(onLoggedInExited); }

void Application::Impl::onSigningOutEntered() { QV_REACTION(onSigningOutEntered); }

void Application::Impl::onSigningOutExited() { QV_REACTION(onSigningOutExited); }

void Application::Impl::onOfflineEntered() {
    QV_REACTION(onOfflineEntered);
    showNoInternetDetectedError();
}

void Application::Impl::onOfflineExited() {
    QV_REACTION(onOfflineExited);
    showSignInPage(mainMenu.ui->welcomePage);
}

void Application::Impl::onLoginHotspotEntered() {
    QV_REACTION(onLoginHotspotEntered);
    showHotspotDetectedError();
}

void Application::Impl::onLoginHotspotExited() {
    QV_REACTION(onLoginHotspotExited);
    showSignInPage(mainMenu.ui->welcomePage);
}

void Application::Impl::onLoginWaitingForProxyAuthEntered() {
    QV_REACTION(onLoginWaitingForProxyAuthEntered);
    showProxyDetectedError();
}

void Application::Impl::onLoginWaitingForProxyAuthExited() {
    QV_REACTION(onLoginWaitingForProxyAuthExited);
    showSignInPage(mainMenu.ui->welcomePage);
}

// ---- reachability ----

void Application::Impl::onReachabilityConnectionAvailable() {
    QV_REACTION(onReachabilityConnectionAvailable);
    notifications.cancelAll();
    if (reconnectOnNetworkReturn) reconnectVPN();
    reconnectOnNetworkReturn = false;
}

void Application::Impl::onReachabilityConnectionUnavailable() {
    QV_REACTION(onReachabilityConnectionUnavailable);
    wifiSecurity.hideUnsecureNetworkWarning();
    wifiSecurity.setCheckEnabled(true);
    qvAPI::resetHost();
    if (connections.isConnected() || connections.isConnecting() || connections.isReconnecting()) {
        QV_LOG_DEBUG(kLog, "will try to reconnect on network change");
        reconnectOnNetworkReturn = true;
    }
    emit reachabilityConnectionUnavailable();
}

void Application::Impl::onReachabilityConnectionHTTPProxyDetected() {
    QV_REACTION(onReachabilityConnectionHTTPProxyDetected);
}

void Application::Impl::onReachabilityConnectionHotspotDetected() {
    QV_REACTION(onReachabilityConnectionHotspotDetected);
}

void Application::Impl::onInternetConnectionAvailable() {
    QV_REACTION(onInternetConnectionAvailable);
    QV_LOG_DEBUG(kLog, "Internet connection detected.");
    // The account machine has not taken this verdict yet: true means it was already online.
    if (currentPage() == mainMenu.ui->wifiSecurityPage || logins.connectionAvailable()) return;
    if (registerFlowActive) {
        registerController.reconnected();
    } else if (loginFlowActive) {
        QV_LOG_DEBUG(kLog, "Restarting login.");
        loginController.relogin();
    }
}

void Application::Impl::onConnectionUnblockingStarted() {
    QV_REACTION(onConnectionUnblockingStarted);
    QV_LOG_DEBUG(kLog, "Started API unblocking...");
    if (!mainMenu.isVisible()) {
        showNotification(tr("Contacting Quenvar..."),
                         tr("Please wait while we establish a secure connection. This may take up to 60 seconds."),
                         true, 1);
    }
    showPage(mainMenu.ui->connectingToAPIProxy);
}

void Application::Impl::onConnectionUnblockingFinished() {
    QV_REACTION(onConnectionUnblockingFinished);
    QV_LOG_DEBUG(kLog, "Finished API unblocking.");
    if (logins.isLoggedOut() || logins.isSigningIn() || logins.isInitial()) {
        showSignInPage(nullptr);
    } else {
        showPage(mainMenu.ui->menuPage);
    }
}

// ---- sleep and wake ----

void Application::Impl::onSleep() {
    QV_REACTION(onSleep);
    stoppedOnSleep = false;
    if (connections.isConnected() || connections.isConnecting() || connections.isReconnecting()) {
        QV_LOG_DEBUG(kLog, "VPN up. Stopping VPN.");
        stoppedOnSleep = true;
        stopVPN();
    } else if (restartAfterWake) {
        QV_LOG_DEBUG(kLog, "VPN was not up, but waiting to restart.");
        stoppedOnSleep = true;
    }
}

void Application::Impl::onWake() {
    QV_REACTION(onWake);
    if (stoppedOnSleep) {
        QV_LOG_DEBUG(kLog, "VPN was stopped on sleep. Starting VPN.");
        if (connections.isDisconnected()) {
            startVPN();
        } else {
            restartAfterWake = true;
        }
    } else if (connections.isNoInternet() || connections.isHotspot() || connections.isWaitingForProxyAuth()) {
        QV_LOG_DEBUG(kLog, "VPN was offline on sleep. Restart network test.");
        reachability.startNetworkTest();
    }
}

// ---- user actions ----

// The account's own state goes last, in one step (AccountSession::end): what its replies wrote,
// its plan and the warnings of its plan, its region, and with them every page, form and tray line
// that showed any of it (the window's, the tray menu's and the region menu's reactions).
void Application::Impl::onSignOutClicked() {
    QV_REACTION(onSignOutClicked);
    Ui_qvUIMainMenu* form = mainMenu.ui;
    mainMenu.setOnboardingPending();
    torrentNotification.hide();  // it spoke of the account's VPN
    stopVPN();
    updateBandWidthUsage(3);
    bandwidth.stop();
    features.stop();
    mainMenu.bandwidthWarning(true);
    setRegionButtonVisible(form, false);
    showWelcomeOnSignOut = true;
    noConnectableServersRetries = 0;
    mainMenu.show();
    mainMenu.torrentLeaveRegion();
    mainMenu.showMap(false);
    form->login_signin_btn->setText(tr("SIGN IN"));
    for (QLabel* label : {form->connection_text_value, form->internet_text_value, form->ip_address_text_value})
        label->setText(tr("Loading..."));
    menu.setSignedInLayout(false);
    setRegionButtonVisible(form, false);
    form->settings->setVisible(true);
    session.end();
}

void Application::Impl::onRegisterUser() {
    QV_REACTION(onRegisterUser);
    QV_LOG_DEBUG(kLog, "Showing the register dialog");
    showPage(mainMenu.ui->registerPage);
    if (!registerFlowActive) registerController.start(mainMenu);
    registerFlowActive = true;
    loginFlowActive = false;
}

void Application::Impl::onboarded() {
    QV_REACTION(onboarded);
    QV_LOG_DEBUG(kLog, "User onboarded successfully");
    showPage(mainMenu.ui->loginPage);
    if (!loginFlowActive) loginController.start(mainMenu);
    if (logins.connectionAvailable()) loginController.relogin();
    registerFlowActive = false;
    loginFlowActive = true;
}

void Application::Impl::onTestOnboardingClicked() {
    QV_REACTION(onTestOnboardingClicked);
    QV_LOG_DEBUG(kLog, "Show test onboarding dialog");
    mainMenu.launchOnboarding();
}

void Application::Impl::onWidgetShowClicked() {
    QV_REACTION(onWidgetShowClicked);
    if (!qvACC::valueIsSet(account.subscriberID()) && (logins.isSigningIn() || logins.isLoggedOut())) {
        menu.showOnboarding();
    } else {
        menu.onWidgetShowClicked();
    }
}

void Application::Impl::onWillingLeaveTorrentRegion() {
    const std::string running = torrents.runningAppName();
    if (!running.empty()) {
        mainMenu.torrentStillOpen(BTCheckerController::richTextName(running));
    } else {
        regions.selectRegion("");
    }
}

void Application::Impl::onWifiSecurityProtectionStatusChanged() {
    QV_REACTION(onWifiSecurityProtectionStatusChanged);
    wifiSecurity.setCheckEnabled(true);
    wifiSecurity.doWifiCheck();
}

namespace {
// What the power button, the status window's button and the tray menu's connection entry do.
enum class PowerAction { Stop, Start, Cancel, Nothing };

PowerAction powerAction(const ConnectionStateMachine& machine) {
    if (machine.isConnected() || machine.isReconnecting()) return PowerAction::Stop;
    if (machine.isDisconnected() || machine.isNoInternet()) return PowerAction::Start;
    if (machine.isConnecting()) return PowerAction::Cancel;
    return PowerAction::Nothing;  // Disconnecting, Cancelling, Hotspot, WaitingForProxyAuth
}
}  // namespace

void Application::Impl::onConnectionStatusChangeRequested() {
    switch (powerAction(connections)) {
    case PowerAction::Stop:
        settings.setVPNEnabled(false);
        wifiSecurity.setCheckEnabled(false);
        stopVPN();
        break;
    case PowerAction::Start:
        performUserInitiatedVPNConnect();
        break;
    case PowerAction::Cancel:
        performUserInitiatedVPNCancel();
        break;
    case PowerAction::Nothing:
        break;
    }
}

void Application::Impl::onConnectionStatusButtonClicked() { onConnectionStatusChangeRequested(); }

void Application::Impl::onConnectionStatusMenuClicked() { onConnectionStatusChangeRequested(); }

void Application::Impl::onConnectionWndActive() {
    QV_REACTION(onConnectionWndActive);
    updateBandWidthUsage(0);
}

void Application::Impl::onConnectionWndInactive() {
    QV_REACTION(onConnectionWndInactive);
    updateBandWidthUsage(1);
}

// ---- Wi-Fi security ----

void Application::Impl::onWifiSecurity() {
    QV_REACTION(onWifiSecurity);
    const bool notificationsOff = settings.boolValue(kWifiSecurityGroup, "disableNotifications", false);
    const bool protection = settings.boolValue(kWifiSecurityGroup, "enableProtection", false);
    auto secureNow = [this](bool showPage) {
        settings.setVPNEnabled(true);
        torrentHandled = false;
        startVPN();
        if (showPage) showWifiSecurityScreen();
        showWifiSecurity();
    };
    if (!protection || notificationsOff) {
        if (logins.isLoggedIn()) {
            secureNow(false);
        } else {
            showWifiSecurityNotLoggedIn();
        }
        return;
    }
    // Someone has signed in on this computer before when the service keeps a saved account file
    // (its folder lets a member of the service's group test for the file, not list it).
    const boost::filesystem::path saved = wifiSecurity.serviceAccountFile();
    QV_LOG_DEBUG(kLog, "PATH: \"" << saved.string() << "\"");
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(saved, error);
    if (!error && status.type() != boost::filesystem::file_not_found && status.type() != boost::filesystem::status_error) {
        QV_LOG_DEBUG(kLog, "Previous user triggered Wi-Fi security. Show wifi security widget");
        if (logins.isLoggedIn()) {
            secureNow(true);
        } else {
            showWifiSecurityNotLoggedIn();
        }
        return;
    }
    QV_LOG_DEBUG(kLog, "New user triggered Wi-Fi security. Show them onboarding flow");
    tray.hide();
    mainMenu.hide();
    wifiOnboarding.show();
    wifiOnboardingPending = true;
}

void Application::Impl::showWifiSecurityScreen() {
    if (settings.boolValue(kWifiSecurityGroup, "showedWifiSecurityScreenAlready", false)) return;
    showPage(mainMenu.ui->wifiSecurityPage);
    mainMenu.show();
    mainMenu.raise();
    settings.setBoolValue(kWifiSecurityGroup, "showedWifiSecurityScreenAlready", true);
    wifiOnboardingPending = false;
}

}  // namespace qvUI
