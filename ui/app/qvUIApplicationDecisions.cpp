// The application object's VPN start and stop decisions: the connection controller only carries
// out what is decided here.
//
// Before every start the plan's rules apply:
//   - over the data allowance: no start and no region switch, the "Overbandwidth" pop-up instead;
//   - a torrent client running: without the plan's "bittorrent" feature no start (the torrent
//     notice once the periodic check runs); with it the account moves to the torrent region
//     ("ZZ") and the controller is told to use that region.
// The region handed to the controller is the account's (an empty code: the automatic choice,
// sent as no region) when useAccountRegion is set or the torrent rule chose it; otherwise the
// controller reuses the region of its last attempt.
//
// What the decisions keep of the account signed in lives in its state (AccountState, dropped at
// its sign-out): the region it chose (also written to its saved entry), the region of its last
// connection and useAccountRegion (set by a region choice and at each sign-in, cleared when the
// VPN connects); torrentAllowed is its plan's "bittorrent" feature in the last feature status.
// Flags of the run (members of the Impl): regionSwitchPending and restartAfterWake (a restart
// carried over the Disconnected state, cleared by every start), torrentHandled (a detection being
// dealt with: later ones only log until the client is gone), connectedWhenTorrentDetected.
//
// connectedWhenTorrentDetected: the torrent rule keeps down a VPN the user wants, so it starts
// again when the torrent client goes. Set when a detection without the plan's permission stops
// a VPN that is up or on its way up (Connected, Connecting, Reconnecting), and when the rule
// holds back a start (at launch, after a region switch, the network's return or a wake: the
// user's choice as much as a connected VPN); cleared by every start that goes through and when
// the client goes. The start then needs the user still signed in with the VPN switched on.
//
// GUI thread only. Logger "ui".
#include <QUrl>

#include "qvACCFeatureRequest.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvGEORegion.h"
#include "qvUIApplicationImpl.h"
#include "qvUIExternalLinks.h"
#include "qvUIRewardsPanel.h"
#include "qvUIUsagePages.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// Why the usage and feature polls are refreshed (updateBandWidthUsage).
enum BandwidthUsageEvent {
    kStatusWindowOpened = 0,
    kStatusWindowClosed = 1,
    kLoggedInEntered = 2,
    kSignOut = 3,
    kAfterConnect = 4,
};

QString accountsSiteAddress(const QString& path) {
    const auto host =
        qvCOR::isDefined("QV_STAGING") ? qvCOR::Setting::AccountsSiteStagingHost : qvCOR::Setting::AccountsSiteHost;
    return QStringLiteral("https://%1/%2").arg(QString::fromStdString(qvCOR::setting(host)), path);
}

}  // namespace

// ---- the controller's operations, through the seams ----

void Application::Impl::vpnStart(const qvACC::RegionCountryCode* region, bool useGivenRegion) {
    if (environment_.decisions.start) {
        environment_.decisions.start(account.device(), region, useGivenRegion);
        return;
    }
    vpn.start(account.device(), region, useGivenRegion);
}

void Application::Impl::vpnStop() { environment_.decisions.stop ? environment_.decisions.stop() : vpn.stop(); }

void Application::Impl::vpnCancel() { environment_.decisions.cancel ? environment_.decisions.cancel() : vpn.cancel(); }

void Application::Impl::vpnRestart() {
    environment_.decisions.restart ? environment_.decisions.restart() : vpn.restart();
}

bool Application::Impl::isOverAllowance() {
    return environment_.decisions.overAllowance ? environment_.decisions.overAllowance() : menu.isOverBandwidth();
}

// ---- user requests ----

void Application::Impl::performUserInitiatedVPNConnect() {
    settings.setVPNEnabled(true);
    torrentHandled = false;
    startVPN();
}

void Application::Impl::performUserInitiatedVPNDisconnect() {
    settings.setVPNEnabled(false);
    wifiSecurity.setCheckEnabled(false);
    stopVPN();
}

void Application::Impl::performUserInitiatedVPNCancel() {
    settings.setVPNEnabled(false);
    emit vpnCancelling();
    vpnCancel();
}

void Application::Impl::cancelVPN() {
    emit vpnCancelling();
    vpnCancel();
}

// ---- the account's region ----

void Application::Impl::chooseAccountRegion(const std::string& code) {
    session.state().region = code;
    account.setRegionCountryCode(qvACC::RegionCountryCode(code));
}

// ---- start, region switch, stop ----

void Application::Impl::startVPN() {
    QV_LOG_INFO(kLog, "==============startVPN=================");
    if (connections.isDisconnecting()) return;
    if (isOverAllowance()) {
        QV_LOG_DEBUG(kLog, "Aborting startVPN due to overbandwidth");
        showNotification(tr("Overbandwidth"), tr("Your plan is currently overbandwidth."), false, 1);
        return;
    }
    restartAfterWake = false;
    bool newRegion = false;
    if (torrents.isTorrentClientRunning()) {
        if (!session.state().torrentAllowed()) {
            // Held back, not given up: the start comes when the client goes (even before the
            // periodic check has told the user of it).
            connectedWhenTorrentDetected = true;
            connect(&torrents, &BTCheckerController::torrentClientNotFound, this, &Impl::onTorrentClientVanished,
                    Qt::UniqueConnection);
            if (torrents.isTorrentCheckStarted()) onTorrentClientDetected();
            return;
        }
        chooseAccountRegion(RegionController::optimizedRegionCode());
        newRegion = true;
    }
    connectedWhenTorrentDetected = false;
    const qvACC::RegionCountryCode code(accountRegion());
    const std::shared_ptr<qvGEO::Region> region = regions.findRegion(code.text());
    tray.setRegion(region ? *region : qvGEO::Region(code.text(), ""));
    QV_LOG_INFO(kLog, "Set region icon to: " << code.text());
    mainMenu.setRegionFlag(code.text());
    emit vpnStarting();
    vpnStart(code.text().empty() ? nullptr : &code, newRegion || session.state().useAccountRegion);
    regionSwitchPending = false;
}

void Application::Impl::startVPNforSelectedRegion(qvGEO::Region& region) {
    QV_LOG_DEBUG(kLog, "startVPNforSelectedRegion:Selected region is " << region.countryCode());
    if (isOverAllowance()) {
        QV_LOG_DEBUG(kLog, "Aborting region switch due to overbandwidth");
        showNotification(tr("Overbandwidth"), tr("Your plan is currently overbandwidth."), false, 1);
        return;
    }
    const bool torrentRegion = region.countryCode() == RegionController::optimizedRegionCode();
    if (torrentRegion && !session.state().torrentAllowed()) {
        torrentNotification.setTorrentOptimized(false);
        torrentNotification.setVpnDisconnected(connections.isConnected());
        torrentNotification.show();
        mainMenu.hide();
        return;
    }
    if (connections.isConnected() || connections.isConnecting()) regionSwitchPending = true;
    session.state().useAccountRegion = true;
    chooseAccountRegion(region.countryCode());
    mainMenu.setRegionFlag(region.countryCode());
    QV_LOG_DEBUG(kLog, "stop vpn");
    if (!torrentRegion) mainMenu.torrentLeaveRegion();
    if (!torrentRegion && torrents.isTorrentClientRunning()) {
        stopVPN();
        showTorrentClientRegionError();
    } else if (connections.isConnected()) {
        stopVPN();  // Disconnected's entry starts again in the new region (regionSwitchPending)
    } else if (connections.isConnecting()) {
        emit vpnCancelling();
        vpnCancel();
    } else if (connections.isDisconnected() || connections.isNoInternet()) {
        settings.setVPNEnabled(true);
        torrentHandled = false;
        startVPN();
    }
}

void Application::Impl::stopVPN() {
    if (connections.isConnected()) {
        QV_LOG_INFO(kLog, "Stopping VPN -- was connected...");
        emit vpnStopping();
        vpnStop();
    } else if (connections.isReconnecting()) {
        QV_LOG_INFO(kLog, "Stopping VPN -- was reconnecting...");
        emit vpnStopping();
        vpnStop();
    } else if (connections.isConnecting()) {
        QV_LOG_INFO(kLog, "Stopping VPN -- was connecting...");
        emit vpnCancelling();
        vpnCancel();
    }
    if (mainMenu.torrentVisible()) mainMenu.showMap(true);
}

void Application::Impl::reconnectVPN() {
    if (connections.isDown()) {
        QV_LOG_DEBUG(kLog, "Network available again, restarting VPN");
        startVPN();
    }
}

void Application::Impl::connectionDropped() {
    QV_LOG_DEBUG(kLog, "==== connectionDropped ====");
    vpnRestart();
}

// ---- what the controller reports ----

void Application::Impl::onVPNStarted() {
    QV_LOG_DEBUG(kLog, "=========onVPNStarted==========");
    // The controller's `connected` comes queued from the IPC thread: a tunnel that came up after
    // the application asked for its stop or cancel is on its way down (the controller stops it).
    // It is not drawn, and a region switch waiting for Disconnected keeps its region (this would
    // clear useAccountRegion). The machine still shows the state before this signal's own
    // transition.
    if (connections.isGoingDown()) {
        QV_LOG_INFO(kLog, "The VPN came up after its stop or cancel was asked: not shown as connected.");
        return;
    }
    reachability.cancelUnblockNetworkTest();
    session.state().connectedRegionCode = accountRegion();
    const qvGEO::Region connected = vpn.connectedRegion();
    const std::shared_ptr<qvGEO::Region> region = regions.findRegion(connected.countryCode());
    const qvGEO::Region shown = region ? *region : connected;
    QV_LOG_INFO(kLog, "RegionPtr returned from Region Controller in Application:onVPNStarted" << shown.name());
    mainMenu.setRegionFlag(accountRegion());
    tray.setRegion(shown);
    tray.setConnected();
    regions.connectedTo(connected.countryCode());
    updateBandWidthUsage(kAfterConnect);
    session.state().useAccountRegion = false;
    const bool inTorrentRegion = connected.countryCode() == RegionController::optimizedRegionCode();
    if (session.state().torrentAllowed() && inTorrentRegion && torrents.isTorrentClientRunning()) {
        mainMenu.torrentEnterRegion(QString::fromStdString(shown.name()), mapCache.publicAddress);
    } else if (!inTorrentRegion) {
        mainMenu.torrentLeaveRegion();
    }
    reconnectOnNetworkReturn = false;
    mainMenu.on_closeButton_clicked();  // an About page open makes way once the VPN is up
}

void Application::Impl::onVPNStopped() {
    QV_LOG_DEBUG(kLog, "VPN Stopped");
    showNotSecureMapLook();
}

void Application::Impl::onVPNRestarting() {
    QV_LOG_DEBUG(kLog, "VPN Restarting");
    reconnectOnNetworkReturn = true;
}

void Application::Impl::onOverBandwidthOff() {
    QV_LOG_DEBUG(kLog, "Over bandwidth screen shown - turn off button clicked.");
    mainMenu.ui->free_over_bandwidth_page->hide();
    mainMenu.bandwidthWarning(true);
    mainMenu.on_free_home_clicked();
    mainMenu.showMap(true);
}

// ---- usage and features ----

void Application::Impl::updateBandWidthUsage(int event) {
    if (!logins.isLoggedIn() && !logins.isSigningIn()) return;
    const int interval = usageRefreshSeconds();
    QV_LOG_DEBUG(kLog, "Bandwidth timer:" << interval);
    if (event != kSignOut) {
        features.setInterval(interval);
        bandwidth.setInterval(interval);
        features.sendRequest();
        bandwidth.sendRequest();
    }
    if (mainMenu.freePlan()) {
        mainMenu.usagePages().drawGraph();
        mainMenu.rewardsPanel().drawRewards();
    }
}

void Application::Impl::updateBandwidthUsageOnLogin() { updateBandWidthUsage(kLoggedInEntered); }

// The tray menu takes the feature status into the account's state (AccountSession::takeFeatures)
// after this slot has run; a change of the torrent permission it brings is acted on as it is
// taken (onTorrentAllowedChanged).
void Application::Impl::onUpdateFeatureStatus(const qvACC::FeatureRequest&) {
    QV_LOG_INFO(kLog, "====onUpdateFeatureStatus===");
    if (!torrents.isTorrentCheckStarted()) torrents.startTorrentClientCheck();
}

void Application::Impl::onTorrentAllowedChanged() {
    const bool wasAllowed = !session.state().torrentAllowed();
    if (torrents.isTorrentClientRunning()) {
        onTorrentClientDetected();
        return;
    }
    if (wasAllowed && (connections.isConnected() || connections.isConnecting()) &&
        accountRegion() == RegionController::optimizedRegionCode()) {
        regions.selectRegion("");  // the automatic choice; its regionSelected switches the connection
    }
}

// ---- torrent clients ----

void Application::Impl::onTorrentClientDetected() {
    QV_LOG_INFO(kLog, "===onTorrentClientDetected====");
    QV_LOG_DEBUG(kLog, "Torrent detected" << (torrentHandled ? " already" : ""));
    if (torrentHandled) return;
    connect(&torrents, &BTCheckerController::torrentClientNotFound, this, &Impl::onTorrentClientVanished,
            Qt::UniqueConnection);
    torrentHandled = true;
    // Up or on its way up; a start held back by the rule is already recorded.
    if (connections.isConnected() || connections.isConnecting() || connections.isReconnecting()) {
        connectedWhenTorrentDetected = true;
    }
    if (!logins.isLoggedIn()) {
        QV_LOG_DEBUG(kLog, "Torrent detected: user not logged in");
        torrentNotification.setTorrentOptimized(false);
        torrentNotification.setLoggedIn(false);
        torrentNotification.setVpnDisconnected(false);
        torrentNotification.show();
        return;
    }
    QV_LOG_DEBUG(kLog, "Torrent detected: User logged in");
    torrentNotification.setLoggedIn(true);
    if (!session.state().torrentAllowed()) {
        QV_LOG_DEBUG(kLog, "Torrent detected: no torrent plan");
        torrentNotification.setTorrentOptimized(false);
        torrentNotification.setVpnDisconnected(connections.isConnected());
        stopVPN();
        torrentNotification.show();
        return;
    }
    QV_LOG_DEBUG(kLog, "Torrent detected: torrent allowed");
    const qvGEO::Region connected = vpn.connectedRegion();
    if (connections.isConnected() && connected.countryCode() == RegionController::optimizedRegionCode()) {
        QV_LOG_DEBUG(kLog, "Torrent detected: already connected to torrent region");
        const std::shared_ptr<qvGEO::Region> region = regions.findRegion(connected.countryCode());
        mainMenu.torrentEnterRegion(QString::fromStdString(region ? region->name() : connected.name()),
                                    mapCache.publicAddress);
        return;
    }
    if (connections.isConnected()) {
        QV_LOG_DEBUG(kLog, "Torrent detected: switching to torrent region");
        const bool selected = regions.selectOptimizedRegion();
        QV_LOG_DEBUG(kLog, "Switch to torrent region failed? " << (selected ? 1 : 0));
    } else {
        QV_LOG_DEBUG(kLog, "Torrent detected: connecting to torrent region");
        settings.setVPNEnabled(true);
        torrentHandled = false;
        startVPN();
        torrentHandled = true;
    }
    torrentNotification.setTorrentOptimized(true);
    torrentNotification.setVpnDisconnected(true);
    torrentNotification.show();
}

// The notice told of a client that has gone: it goes too, before a VPN brought back brings its
// own pop-up.
void Application::Impl::onTorrentClientVanished() {
    torrentNotification.hide();
    torrentHandled = false;
    const bool keptDown = connectedWhenTorrentDetected;
    connectedWhenTorrentDetected = false;
    if (!session.state().torrentAllowed() && keptDown && logins.isLoggedIn() && settings.isVPNEnabled()) startVPN();
    disconnect(&torrents, &BTCheckerController::torrentClientNotFound, this, &Impl::onTorrentClientVanished);
}

void Application::Impl::onTorrentNotificationButtonPressed() {
    mainMenu.openAccountLink(accountsSiteAddress("upgrade/cresk-vpn-torrenting"));
}

void Application::Impl::onUpgradeAccount() { openExternal(QUrl(accountsSiteAddress(""))); }

void Application::Impl::updateRegionList() {
    QV_LOG_INFO(kLog, "Getting list of regions...");
    regions.performGeoListRequest();
}

}  // namespace qvUI
