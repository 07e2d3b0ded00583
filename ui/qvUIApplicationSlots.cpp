// The application object's slots whose behaviour belongs to the VPN decisions, the update
// hand-off, the reactions to state changes, the error screens and the map. They exist, with
// the start of their behaviour, so every connection of the wiring is made once; each state
// reaction first writes its "==== <slot> ====" DEBUG line.
#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"
#include "qvUITunDriver.h"
#include "qvUITunDriverSystem.h"

namespace qvUI {

// #name turns the slot's name into a string that the adjacent literals join, so
// QV_REACTION(onSleep) logs "==== onSleep ====" at DEBUG on kLog, which must be in scope wherever
// the macro is used.
#define QV_REACTION(name) QV_LOG_DEBUG(kLog, "==== " #name " ====")

// Entering the logged-out state is where startIPC runs; nothing else in this file calls it.
void Application::Impl::onLoggedOutEntered() {
    QV_REACTION(onLoggedOutEntered);
    startIPC();
}

// The flag makes the welcome screen a one-shot: it is cleared whether or not it was set, so a
// later sign-out shows the welcome only if something sets showWelcomeOnSignOut to true again
// first.
void Application::Impl::onLoggedOut() {
    QV_REACTION(onLoggedOut);
    if (showWelcomeOnSignOut) welcome();
    showWelcomeOnSignOut = false;
}

void Application::Impl::startVPN() {}

void Application::Impl::reconnectVPN() {}

void Application::Impl::performUserInitiatedVPNConnect() {}

void Application::Impl::performUserInitiatedVPNDisconnect() {}

void Application::Impl::onConnectionStatusChangeRequested() {}

void Application::Impl::onConnectionStatusMenuClicked() {}

void Application::Impl::onConnectionStatusButtonClicked() {}

void Application::Impl::onOverBandwidthOff() {}

void Application::Impl::updateBandwidthUsageOnLogin() {}

void Application::Impl::onTorrentClientDetected() {}

void Application::Impl::onTorrentClientVanished() {}

void Application::Impl::onTorrentNotificationButtonPressed() {}

void Application::Impl::onWillingLeaveTorrentRegion() {}

void Application::Impl::onVPNStarted() {}

void Application::Impl::onVPNStopped() {}

void Application::Impl::onVPNRestarting() {}

// Entered and Exited reactions come in pairs, and the two DEBUG lines of a pair bracket in the log
// the time spent in that state.
void Application::Impl::onDisconnectedEntered() {
    QV_REACTION(onDisconnectedEntered);
}

void Application::Impl::onDisconnectedExited() {
    QV_REACTION(onDisconnectedExited);
}

void Application::Impl::onConnectingEntered() {
    QV_REACTION(onConnectingEntered);
}

void Application::Impl::onConnectingExited() {
    QV_REACTION(onConnectingExited);
}

void Application::Impl::onReconnectingEntered() {
    QV_REACTION(onReconnectingEntered);
}

void Application::Impl::onReconnectingExited() {
    QV_REACTION(onReconnectingExited);
}

void Application::Impl::onConnectedEntered() {
    QV_REACTION(onConnectedEntered);
}

void Application::Impl::onConnectedExited() {
    QV_REACTION(onConnectedExited);
}

void Application::Impl::onDisconnectingEntered() {
    QV_REACTION(onDisconnectingEntered);
}

void Application::Impl::onDisconnectingExited() {
    QV_REACTION(onDisconnectingExited);
}

void Application::Impl::onCancellingEntered() {
    QV_REACTION(onCancellingEntered);
}

void Application::Impl::onCancellingExited() {
    QV_REACTION(onCancellingExited);
}

void Application::Impl::onNoInternetEntered() {
    QV_REACTION(onNoInternetEntered);
}

void Application::Impl::onNoInternetExited() {
    QV_REACTION(onNoInternetExited);
}

void Application::Impl::onHotspotEntered() {
    QV_REACTION(onHotspotEntered);
}

void Application::Impl::onHotspotExited() {
    QV_REACTION(onHotspotExited);
}

void Application::Impl::onWaitingForProxyAuthEntered() {
    QV_REACTION(onWaitingForProxyAuthEntered);
}

void Application::Impl::onWaitingForProxyAuthExited() {
    QV_REACTION(onWaitingForProxyAuthExited);
}

// Logs only, apart from its partner onLoggedOutEntered above, which also starts the IPC.
void Application::Impl::onLoggedOutExited() {
    QV_REACTION(onLoggedOutExited);
}

void Application::Impl::onSigningInEntered() {
    QV_REACTION(onSigningInEntered);
}

void Application::Impl::onSigningInExited() {
    QV_REACTION(onSigningInExited);
}

// The login states form a second set of pairs beside the connection ones; both sets write to the
// same kLog, so their lines interleave in the order the slots were called.
void Application::Impl::onLoggedInEntered() {
    QV_REACTION(onLoggedInEntered);
}

void Application::Impl::onLoggedInExited() {
    QV_REACTION(onLoggedInExited);
}

void Application::Impl::onSigningOutEntered() {
    QV_REACTION(onSigningOutEntered);
}

void Application::Impl::onSigningOutExited() {
    QV_REACTION(onSigningOutExited);
}

void Application::Impl::onOfflineEntered() {
    QV_REACTION(onOfflineEntered);
}

void Application::Impl::onOfflineExited() {
    QV_REACTION(onOfflineExited);
}

void Application::Impl::onLoginHotspotEntered() {
    QV_REACTION(onLoginHotspotEntered);
}

void Application::Impl::onLoginHotspotExited() {
    QV_REACTION(onLoginHotspotExited);
}

void Application::Impl::onLoginWaitingForProxyAuthEntered() {
    QV_REACTION(onLoginWaitingForProxyAuthEntered);
}

void Application::Impl::onLoginWaitingForProxyAuthExited() {
    QV_REACTION(onLoginWaitingForProxyAuthExited);
}

// The reachability reactions only log, so their DEBUG lines are how the order in which they arrive
// can be followed.
void Application::Impl::onReachabilityConnectionAvailable() {
    QV_REACTION(onReachabilityConnectionAvailable);
}

void Application::Impl::onReachabilityConnectionUnavailable() {
    QV_REACTION(onReachabilityConnectionUnavailable);
}

void Application::Impl::onReachabilityConnectionHTTPProxyDetected() {
    QV_REACTION(onReachabilityConnectionHTTPProxyDetected);
}

void Application::Impl::onReachabilityConnectionHotspotDetected() {
    QV_REACTION(onReachabilityConnectionHotspotDetected);
}

void Application::Impl::onInternetConnectionAvailable() {
    QV_REACTION(onInternetConnectionAvailable);
}

void Application::Impl::onConnectionUnblockingStarted() {
    QV_REACTION(onConnectionUnblockingStarted);
}

void Application::Impl::onConnectionUnblockingFinished() {
    QV_REACTION(onConnectionUnblockingFinished);
}

void Application::Impl::connectionDropped() {
    QV_REACTION(connectionDropped);
}

// A click reaction logged like the state reactions; it leaves showWelcomeOnSignOut alone, which in
// this file only onLoggedOut reads and clears.
void Application::Impl::onSignOutClicked() {
    QV_REACTION(onSignOutClicked);
}

void Application::Impl::onRegisterUser() {
    QV_REACTION(onRegisterUser);
}

void Application::Impl::onboarded() {
    QV_REACTION(onboarded);
}

// onSleep and onWake write their names like the state reactions, so the log shows when they were
// called relative to the state changes.
void Application::Impl::onSleep() {
    QV_REACTION(onSleep);
}

void Application::Impl::onWake() {
    QV_REACTION(onWake);
}

void Application::Impl::onWidgetShowClicked() {
    QV_REACTION(onWidgetShowClicked);
}

// The bool is unnamed and not logged, so the DEBUG line is the same whichever value arrives.
void Application::Impl::showConnectionWindow(bool) {
    QV_REACTION(showConnectionWindow);
}

void Application::Impl::onConnectionWndActive() {
    QV_REACTION(onConnectionWndActive);
}

void Application::Impl::onConnectionWndInactive() {
    QV_REACTION(onConnectionWndInactive);
}

void Application::Impl::onWifiSecurity() {
    QV_REACTION(onWifiSecurity);
}

void Application::Impl::onWifiSecurityProtectionStatusChanged() {
    QV_REACTION(onWifiSecurityProtectionStatusChanged);
}

void Application::Impl::onTestOnboardingClicked() {
    QV_REACTION(onTestOnboardingClicked);
}

void Application::Impl::showWifiSecurityNotLoggedIn() {
    QV_REACTION(showWifiSecurityNotLoggedIn);
}

void Application::Impl::showNoConnectableServersError() {}

void Application::Impl::showNoServersFoundError() {}

void Application::Impl::showTunnelDriverLoadError() {}

void Application::Impl::showAuthFailedError() {}

void Application::Impl::showVPNFatalError() {}

void Application::Impl::showNoInternetDetectedError() {}

void Application::Impl::showNoInternetReconnecting() {}

void Application::Impl::showHotspotError() {}

void Application::Impl::showHTTPProxyError() {}

void Application::Impl::startVPNforSelectedRegion(qvGEO::Region&) {}
void Application::Impl::onUpdateFeatureStatus(const qvACC::FeatureRequest&) {}
void Application::Impl::updateBandWidthUsage(int) {}
// Delegates the whole refresh to regions.performGeoListRequest, adding no logging or state of its
// own.
void Application::Impl::updateRegionList() { regions.performGeoListRequest(); }
// A TunDriver is built for each call on the Linux system layer and dropped on return. The method
// returns true when that driver reports the driver installed; otherwise it posts the failure
// notice and returns false.
bool Application::Impl::installTAPDriver() {
    // The callback captures this and hides the main menu when the driver invokes it; driver is a
    // local, so it ends before this Impl can.
    TunDriver driver(info, TunDriverSystem::linuxSystem(), [this] { mainMenu.hide(); });
    if (driver.installTAPDriver()) return true;
    // The failure notice is handed to the dispatcher instead of being called inline; the lambda
    // captures nothing, so it needs nothing of this object whenever it runs.
    dispatcher.post([] { TunDriver::showInstallFailure(); });
    return false;
}

}  // namespace qvUI
