// The controller's reactions to the service's events (IPC thread), the stop watchdog, the
// interface watcher and the pop-ups. The class: qvUIVPNConnectionControllerImpl.h.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "qvAPIHosts.h"
#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvNETIPv4Address.h"
#include "qvNETNetworkInterfaceChangeNotifier.h"
#include "qvNETRoute.h"
#include "qvUIMainMenu.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIOneShotTimer.h"
#include "qvUIReachabilityMonitor.h"
#include "qvUIVPNConnectionControllerImpl.h"
#include "qvVPNServiceInterface.h"

namespace qvUI {

using Impl = VPNConnectionController::Impl;

namespace {

// A service signal that calls a handler of the implementation while the controller lives.
template <class Signal, class Handler>
std::shared_ptr<void> track(Signal& signal, Impl& impl, Handler handler) {
    Impl* const self = &impl;
    auto connection = std::make_shared<boost::signals2::scoped_connection>(
        signal.connect(impl.tasks.whileOpen([self, handler](auto&&... arguments) { (self->*handler)(arguments...); })));
    return connection;
}

void cancelPoolTasks(const char* why) {
    QV_LOG_DEBUG(kLog, "Cancelling all pending tasks due to " << why << ".");
    qvCOR::AsyncTask::cancelAllTasks();
}

// How long a pop-up of each priority stays.
int displayMilliseconds(int priority) {
    if (priority == 1) return 3000;
    if (priority == 2) return 5000;
    return 10000000;
}

}  // namespace

void Impl::connectService() {
    if (service == nullptr) return;
    serviceConnections = {
        track(service->connected(), *this, &Impl::onVPNConnected),
        track(service->reconnecting(), *this, &Impl::onVPNReconnecting),
        track(service->stopped(), *this, &Impl::onVPNStopped),
        track(service->tunnelDriverLoadError(), *this, &Impl::onTunnelDriverLoadError),
        track(service->authenticationFailed(), *this, &Impl::onVPNAuthFailed),
        track(service->fatalError(), *this, &Impl::onVPNFatalError),
        track(service->updateStarted(), *this, &Impl::onVPNUpdateStarted),
        track(service->updateError(), *this, &Impl::onVPNUpdateError),
    };
    // Event 0 (no connectable servers, or OpenVPN ended) has no handler: the stopped event
    // that follows it carries the outcome.
}

void Impl::onVPNConnected(const qvNET::Endpoint& endpoint) {
    cancelPoolTasks("VPN connected");
    Emissions out;
    std::string regionCode;
    std::string regionName;
    {
        Lock lock(mutex);
        if (state_ == Stopped) {
            if (stopOwed) {
                QV_LOG_INFO(kLog, "In onVPNConnected -- a stop was given up on; requesting VPN become stopped again.");
                if (service != nullptr) service->stop();
            }
            return;
        }
        if (state_ == Cancelling) {
            // The tunnel came up before the cancel reached the service: cancel it again and
            // wait for the stopped event.
            QV_LOG_DEBUG(kLog, "In onVPNConnected -- Requesting VPN cancel connecting.");
            if (service != nullptr) service->cancel();
            return;
        }
        if (state_ == Stopping) {
            // The service acts on a stop only while the tunnel is up: one sent while OpenVPN
            // reconnected was dropped.
            QV_LOG_DEBUG(kLog, "In onVPNConnected -- Requesting VPN become stopped again.");
            if (service != nullptr) service->stop();
            return;
        }
        connectedServer.reset();
        for (const qvDISC::ServerPtr& server : servers) {
            if (server->endpoint() == endpoint) {
                connectedServer = server;
                break;
            }
        }
        const qvGEO::Region region = connectedServer ? connectedServer->geo() : qvGEO::Region();
        regionCode = region.countryCode();
        regionName = region.name();
        QV_LOG_INFO(kLog, "VPN Service started. Connected to " << endpoint.address().toString() << ":"
                                                               << endpoint.port() << " in " << region.name() << " ("
                                                               << region.countryCode() << ")");
        // Saved once per tunnel: after a reconnect the current host is already the default.
        if (!offlineHostSaved) offlineAPIHost = qvAPI::currentHost();
        offlineHostSaved = true;
        QV_LOG_INFO(kLog, "VPN CONNECTED -- saving offline API host. API host set to default.");
        qvAPI::resetHost();
        transition(Connected);
        out.push_back(&VPNConnectionController::connected);
    }
    emitAll(out);
    // The window and its flags belong to the GUI thread: the pop-up is decided there, after
    // the reconnect flag a reconnecting event posted before.
    post("the connected pop-up", [regionCode, regionName](Impl& self) {
        // Decided when the GUI thread gets to it: a tunnel stopped or cancelled since is not
        // announced.
        if (!self.windowVisible() && !self.reconnectInProgress && self.state() == Connected) {
            self.displayNotification(
                QString::fromStdString(translate("Quenvar VPN connected")),
                QString::fromStdString(translate("You've connected to <b>%1</b> our secure VPN server."))
                    .arg(self.shownRegionName(regionCode, regionName).toHtmlEscaped()),
                true, 1);
        }
        self.reconnectInProgress = false;
    });
}

// A discovered server names its region by code alone: the name is the region list's, as the
// tray shows it; then the server's own, then the code itself.
QString Impl::shownRegionName(const std::string& code, const std::string& serverName) const {
    std::string name = regionNames && !code.empty() ? regionNames(code) : std::string();
    if (name.empty()) name = serverName;
    if (name.empty()) name = code;
    return QString::fromStdString(name);
}

void Impl::onVPNReconnecting() {
    cancelPoolTasks("VPN reconnecting");
    Emissions out;
    {
        Lock lock(mutex);
        // A stop or cancel under way stays so: the tunnel is not wanted back.
        if (state_ == Stopped || state_ == Stopping || state_ == Cancelling) return;
        QV_LOG_INFO(kLog, "VPN Service reconnecting.");
        transition(ConnectingToVPNServer);
        out.push_back(&VPNConnectionController::reconnecting);
    }
    emitAll(out);
    post("the reconnect flag", [](Impl& self) { self.reconnectInProgress = true; });
}

void Impl::onVPNStopped() {
    cancelPoolTasks("VPN stopping");
    QV_LOG_DEBUG(kLog, "VPN Service stopped.");
    Emissions out;
    std::unique_ptr<qvACC::Device> taken;
    {
        Lock lock(mutex);
        // Only a tunnel of this attempt saved a host to put back; without one the host in use
        // stays (unblocking may have found it meanwhile).
        if (offlineHostSaved) qvAPI::setCurrentHost(offlineAPIHost);
        offlineHostSaved = false;
        teardownInterfaceWatcher();
        taken = std::move(device);
        stopOwed = false;
        if (state_ == Stopped) return;
        if (state_ == ConnectingToVPNServer) {
            QV_LOG_INFO(kLog, "No connectable VPN servers.");
            QV_LOG_INFO(kLog, "Since no connectable servers -- reattempt discovery...");
            transition(Restarting);
        } else if (state_ == Connected) {
            QV_LOG_INFO(kLog, "VPN Service stopped for network change...");
            transition(Restarting);
        }
        const int32_t was = state_;
        transition(Stopped);
        const bool announced = restartAnnounced;
        restartAnnounced = false;
        if (was == Restarting && taken && reachability != nullptr && reachability->isConnectionAvailable()) {
            // Begun before the lock goes: a stop or cancel from the GUI thread finds the new
            // attempt, never a Stopped that is about to be left.
            if (!announced) out.push_back(&VPNConnectionController::restarting);
            beginAttempt(*taken, lastRegionCode);
        } else {
            if (was == Restarting && !taken) QV_LOG_WARN(kLog, "No device to restart the VPN with.");
            out.push_back(&VPNConnectionController::disconnected);
        }
    }
    emitAll(out);
}

// The service's three errors end the attempt in every state, Stopped included; a tunnel
// driver error also drops the device.
void Impl::endWithError(const char* message, Signal signal, bool dropDevice) {
    {
        Lock lock(mutex);
        teardownInterfaceWatcher();
        QV_LOG_ERROR(kLog, message);
        if (dropDevice) device.reset();
        transition(Stopped);
    }
    emitAll({signal});
}

void Impl::onTunnelDriverLoadError() {
    endWithError("Tunnel driver failed to load", &VPNConnectionController::tunnelDriverLoadError, true);
}

void Impl::onVPNAuthFailed() { endWithError("VPN Auth failed", &VPNConnectionController::vpnAuthFailed, false); }

void Impl::onVPNFatalError() { endWithError("VPN fatal error", &VPNConnectionController::vpnFatalError, false); }

// The installer's two reports count only while no attempt runs.
void Impl::reportUpdate(const char* message, Signal signal) {
    {
        Lock lock(mutex);
        if (state_ != Stopped) return;
        QV_LOG_INFO(kLog, message);
    }
    emitAll({signal});
}

void Impl::onVPNUpdateStarted() { reportUpdate("VPN Update Started.", &VPNConnectionController::updateStarted); }

void Impl::onVPNUpdateError() { reportUpdate("VPN Update error occured.", &VPNConnectionController::updateError); }

// GUI thread: a stop or cancel the service has not answered within kStopWatchdogMs ends here.
void Impl::onStopWatchdog() {
    {
        Lock lock(mutex);
        if (state_ != Stopping && state_ != Cancelling) return;
        QV_LOG_WARN(kLog, "No stopped event " << kStopWatchdogMs << " ms after the " << stateName(state_)
                                              << " request; the VPN counts as stopped.");
        stopOwed = true;
        device.reset();
        transition(Stopped);
    }
    teardownInterfaceWatcher();
    emitAll({&VPNConnectionController::disconnected});
}

void Impl::setupInterfaceWatcher() {
    const qvNET::Interface watched =
        parts.watchedInterface ? parts.watchedInterface() : qvNET::route(qvNET::IPAddress(qvNET::IPv4Address())).interface();
    QV_LOG_DEBUG(kLog, "Watching network interface " << watched.toString() << " for changes");
    std::shared_ptr<qvNET::NetworkInterfaceChangeNotifier> made =
        parts.watcher ? parts.watcher(watched) : std::make_shared<qvNET::NetworkInterfaceChangeNotifier>(watched);
    if (made) {
        const std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier> source = made;
        made->interfaceChanged().connect(tasks.whileOpen([this, source] { onUnderlyingInterfaceChanged(source); }));
    }
    std::shared_ptr<qvNET::NetworkInterfaceChangeNotifier> earlier;
    {
        Lock lock(mutex);
        earlier = std::move(watcher);
        watcher = std::move(made);
    }
    // Released outside the lock: its destruction joins the watcher thread.
}

void Impl::teardownInterfaceWatcher() {
    QV_LOG_DEBUG(kLog, "Tearing down interface watcher.");
    std::shared_ptr<qvNET::NetworkInterfaceChangeNotifier> released;
    {
        Lock lock(mutex);
        released = std::move(watcher);
        watcher.reset();
    }
    if (!released) QV_LOG_DEBUG(kLog, "Ignoring interface change dispatch.");
}

void Impl::onUnderlyingInterfaceChanged(const std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier>& source) {
    QV_LOG_DEBUG(kLog, "Underlying interface changed... dispatching handler.");
    post("handleUnderlyingInterfaceChange", [source](Impl& self) { self.handleUnderlyingInterfaceChange(source); });
}

void Impl::handleUnderlyingInterfaceChange(const std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier>& source) {
    {
        // One change often comes as several reports (an address removed, then added): only
        // the watcher still in place is listened to, so one change restarts once.
        Lock lock(mutex);
        if (!watcher || watcher != source.lock()) {
            QV_LOG_DEBUG(kLog, "Ignoring a change report of a released interface watcher.");
            return;
        }
    }
    QV_LOG_INFO(kLog, "Network interfaces changed, stopping VPN service");
    teardownInterfaceWatcher();
    emitAll({&VPNConnectionController::restarting});
    Lock lock(mutex);
    restart();
    restartAnnounced = state_ == Restarting;
}

void Impl::showNotification(const QString& title, const QString& message, bool cancelEarlier, int priority) {
    post("a pop-up", [title, message, cancelEarlier, priority](Impl& self) {
        self.displayNotification(title, message, cancelEarlier, priority);
    });
}

void Impl::displayNotification(const QString& title, const QString& message, bool cancelEarlier, int priority) {
    if (windowVisible() || notifications == nullptr) return;
    const NotificationWidget::Pointer popup = NotificationWidget::create(title, message, priority);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect placed = popup->rect();
        placed.moveBottomRight(available.bottomRight() - QPoint(20, 20));
        popup->move(placed.x(), placed.y() + 410);
    }
    if (cancelEarlier) notifications->cancelAll();
    notifications->show(popup, displayMilliseconds(priority));
}

bool Impl::windowVisible() const { return window != nullptr && window->isVisible(); }

bool Impl::regionSwitchInProgress() const { return window != nullptr && window->regionSwitchInProgress(); }

void Impl::clearRegionSwitchInProgress() {
    if (window != nullptr) window->clearRegionSwitchInProgress();
}

}  // namespace qvUI
