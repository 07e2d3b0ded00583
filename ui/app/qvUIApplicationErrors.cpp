// The application object's error and warning screens. A trouble is told in up to three places:
// a desktop pop-up (only while the main window is hidden: the window shows the same in its own
// strip or page), the in-app strip, and for the network obstacles a page of the main window.
// Most screens then give the map its not-secure look, always last.
//
//   slot                         pop-up title             strip                 page
//   showAuthFailedError          "Oops."                  minorIssue
//   showVPNFatalError            "Secure tunnel issue"    minorIssue
//   showTunnelDriverLoadError    "Tunnel driver issue"    tunnelDriverIssue
//   showNoServersFoundError      "No servers found"       noServersFound
//   showNoConnectableServersError"Could not connect"      couldNotConnect
//   showNoInternetReconnecting   "No internet detected"   noInternetConnection
//   showNoInternetDetectedError  "No internet detected"   noInternetConnection  noInternetPage
//   showHotspotDetectedError     "Hotspot detected"       noInternetConnection  hotspotPage
//   showProxyDetectedError       "Proxy server detected"  noInternetConnection  waitingForProxyAuthPage
//   showHotspotError             "Hotspot detected"       hotspotDetected
//   showHTTPProxyError           "HTTP proxy detected"    httpProxyDetected
//   showTorrentClientRegionError "Torrent client detected" regionSwitchingDisabled
//   showWifiSecurity, showWifiSecurityNotLoggedIn: "Wi-Fi Security" pop-ups only
//   showLinkNotOpened            "Link not opened" (a link of the tray menu or a closed notice;
//                                shown whether or not the window is)
//
// Retries: the first two "could not connect" failures after start-up or a sign-out stop and
// start again at once; later ones only report. "No servers found" in another region than the
// one the VPN last connected to falls back to that region, once the machine is Disconnected.
//
// GUI thread only. Logger "ui".
#include <QGuiApplication>
#include <QScreen>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIApplicationImpl.h"
#include "qvUINotificationWidget.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {
constexpr int kScreenMargin = 20;
constexpr int kBelowScreen = 410;
constexpr int kShortDisplayMs = 3000;
constexpr int kLongDisplayMs = 5000;
constexpr int kActionDisplayMs = 10000000;  // until the user answers
constexpr int kMaxImmediateRetries = 2;
constexpr int kAlert = 2;  // the red picture

// A plain pop-up's place: its bottom-right corner 20 px inside the primary screen's available
// area, then 410 px lower (the pop-up's content draws at the top of its frame).
void place(NotificationWidget& popup) {
    QRect area;
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    QRect frame = popup.rect();
    frame.moveBottomRight(area.bottomRight() - QPoint(kScreenMargin, kScreenMargin));
    popup.move(frame.x(), frame.y() + kBelowScreen);
}
}  // namespace

void Application::Impl::showNotification(const QString& msg, const QString& details, bool cancelPrevious, int priority) {
    if (mainMenu.isVisible()) return;
    const NotificationWidget::Pointer popup = NotificationWidget::create(msg, details, priority);
    place(*popup);
    if (cancelPrevious) notifications.cancelAll();
    notifications.show(popup, priority == 1 ? kShortDisplayMs : kLongDisplayMs);
}

void Application::Impl::showActionNotification(const QString& msg, const QString& details, const QString& btnText,
                                               const QString& imgPath, int) {
    if (mainMenu.isVisible()) return;
    // Made in the bottom-right corner of the available area, 20 px from its edges, where it
    // stays: its content fills its frame, so the plain pop-up's drop would put it (and its
    // button) off the screen.
    const NotificationWidget::Pointer popup = NotificationWidget::createAction(msg, details, btnText, imgPath);
    lastActionPopup = popup->actionContent;
    if (popup->actionContent) {
        connect(popup->actionContent, &ActionGrowlWidget::actionBtnClicked, this,
                &Impl::performUserInitiatedVPNConnect);
    }
    notifications.cancelAll();
    notifications.show(popup, kActionDisplayMs);
    notifications.setSuppressed(true);
}

void Application::Impl::showLinkNotOpened(const QString& message) {
    const NotificationWidget::Pointer popup = NotificationWidget::create(tr("Link not opened"), message, kAlert);
    place(*popup);
    notifications.show(popup, kLongDisplayMs);
}

void Application::Impl::showConnectionWindow(bool open) { updateBandWidthUsage(open ? 0 : 1); }

void Application::Impl::showErrorMessage(const QString& title, const QString& text) {
    environment_.criticalBox(title, text);
}

// ---- the VPN connection controller's errors ----

void Application::Impl::showAuthFailedError() {
    QV_LOG_DEBUG(kLog, "Auth Failure on account.");
    notifications.cancelAll();
    showNotification(tr("Oops."), tr("Looks like a minor issue on our end. Please try again in a minute or two."), true,
                     kAlert);
    failureStripShown = true;
    inApp.minorIssue();
    showNotSecureMapLook();
}

void Application::Impl::showVPNFatalError() {
    QV_LOG_DEBUG(kLog, "Fatal VPN Error -> could not create secure tunnel.");
    showNotification(tr("Secure tunnel issue"),
                     tr("Oops, looks like we couldn't establish a secure connection. Please try again!"), true, kAlert);
    failureStripShown = true;
    inApp.minorIssue();
    showNotSecureMapLook();
}

void Application::Impl::showTunnelDriverLoadError() {
    QV_LOG_ERROR(kLog, "Tunnel driver could not load.");
    const QString support = QString::fromStdString(qvCOR::setting(qvCOR::Setting::SupportEmailAddress)).toHtmlEscaped();
    showNotification(tr("Tunnel driver issue"),
                     tr("Please contact our support team at ") + "<b>" + support + "</b>" + tr(" for help."), true,
                     kAlert);
    failureStripShown = true;
    inApp.tunnelDriverIssue();
    showNotSecureMapLook();
}

void Application::Impl::showNoServersFoundError() {
    const std::string current = accountRegion();
    QV_LOG_DEBUG(kLog, "Previous Region :" << session.state().connectedRegionCode);
    QV_LOG_DEBUG(kLog, "Current Region :" << current);
    const bool fallBack = session.state().connectedRegionCode != current;
    const QString text =
        fallBack ? tr("Could not find any servers to connect to. Falling back to previous region.")
                 : tr("Could not find any servers to connect to. Please check your internet connection.");
    QV_LOG_DEBUG(kLog, "No servers found.");
    failureStripShown = true;
    inApp.noServersFound();
    showNotification(tr("No servers found"), text, true, kAlert);
    if (fallBack) {
        chooseAccountRegion(session.state().connectedRegionCode);
        session.state().useAccountRegion = true;
        // The machine leaves Connecting (or Reconnecting, Cancelling) on this very signal, after
        // this slot: a start now would be ignored there. Disconnected's entry starts instead.
        startOnDisconnected = true;
        if (connections.isDisconnected()) {
            startOnDisconnected = false;
            vpnCancel();
            startVPN();
        }
    }
    showNotSecureMapLook();
}

void Application::Impl::showNoConnectableServersError() {
    if (noConnectableServersRetries < kMaxImmediateRetries) {
        showNotSecureMapLook();
        ++noConnectableServersRetries;
        QV_LOG_DEBUG(kLog, "Couldn't find any connectable servers -- trying again.");
        stopVPN();
        // This runs inside the machine's move from Connecting to Disconnected, where a
        // vpnStarting() would be lost: Disconnected's entry starts again.
        startOnDisconnected = true;
    }
    failureStripShown = true;
    inApp.couldNotConnect();
    showNotification(tr("Could not connect"), tr("Please check your internet connection and try again."), true, kAlert);
}

void Application::Impl::showNoInternetReconnecting() {
    updateMap(5);
    showNotification(tr("No internet detected"),
                     tr("You are not connected to the internet. Make sure it's working and we'll reconnect you."), true,
                     kAlert);
    inApp.noInternetConnection();
}

// ---- network obstacles ----

void Application::Impl::showNoInternetDetectedError() {
    showNotification(tr("No internet detected"), tr("It seems you are not currently connected to the internet."), true,
                     kAlert);
    inApp.noInternetConnection();
    showPage(mainMenu.ui->noInternetPage);
}

void Application::Impl::showHotspotDetectedError() {
    notifications.cancelAll();
    showNotification(tr("Hotspot detected"), tr("It seems you are behind a Wi-Fi hotspot that requires sign in."), true,
                     kAlert);
    inApp.noInternetConnection();
    showPage(mainMenu.ui->hotspotPage);
}

void Application::Impl::showProxyDetectedError() {
    notifications.cancelAll();
    showNotification(tr("Proxy server detected"), tr("It seems you are behind a proxy server that requires sign in."),
                     true, kAlert);
    inApp.noInternetConnection();
    showPage(mainMenu.ui->waitingForProxyAuthPage);
}

void Application::Impl::showHotspotError() {
    QV_LOG_DEBUG(kLog, "Hotspot detected.");
    showNotification(tr("Hotspot detected"), tr("A Wi-Fi hotspot is preventing a connection to the Quenvar network."),
                     true, kAlert);
    inApp.hotspotDetected();
    showNotSecureMapLook();
}

void Application::Impl::showHTTPProxyError() {
    QV_LOG_DEBUG(kLog, "HTTP proxy detected.");
    showNotification(tr("HTTP proxy detected"), tr("A HTTP proxy is preventing a connection to the Quenvar network."),
                     true, kAlert);
    inApp.httpProxyDetected();
    showNotSecureMapLook();
}

// ---- torrent and Wi-Fi notices ----

void Application::Impl::showTorrentClientRegionError() {
    notifications.cancelAll();
    showNotification(tr("Torrent client detected"), tr("Region switching is disabled."), true, kAlert);
    inApp.regionSwitchingDisabled();
}

void Application::Impl::showWifiSecurity() {
    showNotification(tr("Wi-Fi Security"), tr("We've secured your unsecure Wi-Fi network."), false, 0);
}

void Application::Impl::showWifiSecurityNotLoggedIn() {
    showNotification(tr("Wi-Fi Security"),
                     tr("You've connected to an unsecure Wi-Fi network. Sign in to secure your connection."), false, 0);
}

}  // namespace qvUI
