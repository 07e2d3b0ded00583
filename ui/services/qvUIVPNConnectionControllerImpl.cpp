#include "qvUIVPNConnectionControllerImpl.h"

#include <QCoreApplication>

#include <sstream>

#include "qvACCRegionCountryCode.h"
#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvCORSha1.h"
#include "qvDISCRequestTask.h"
#include "qvNETIPv4Address.h"
#include "qvUIOneShotTimer.h"
#include "qvVPNServiceInterface.h"

namespace qvUI {

namespace {

using Impl = VPNConnectionController::Impl;

VPNConnectionController::Parts withDefaults(VPNConnectionController::Parts parts) {
    if (!parts.startTask) {
        parts.startTask = [](const std::shared_ptr<qvCOR::AsyncTask>& task, unsigned delayMs) {
            if (delayMs != 0) task->setStartDelay(delayMs);
            task->start();
        };
    }
    if (!parts.watchdog) parts.watchdog = std::make_shared<QtOneShotTimer>();
    return parts;
}

// "QV_SERVER": every connection goes to that address on three fixed endpoints, whatever
// discovery found. Empty when the setting is not given.
qvDISC::ServerList overrideServers() {
    const std::string value = qvCOR::setting(qvCOR::Setting::VPNServerOverride);
    if (value.empty()) return {};
    const qvNET::IPAddress address(qvNET::IPv4Address::fromString(value));
    qvDISC::ServerList list;
    for (const auto& [port, protocol] : {std::make_pair(53, qvNET::Endpoint::kProtocolUDP),
                                         std::make_pair(1194, qvNET::Endpoint::kProtocolUDP),
                                         std::make_pair(443, qvNET::Endpoint::kProtocolTCP)}) {
        list.push_back(std::make_shared<qvDISC::Server>(qvNET::Endpoint(address, port, protocol)));
    }
    QV_LOG_WARN(kLog, "QV_SERVER is set: connecting to " << address.toString()
                                                         << " (53/UDP, 1194/UDP, 443/TCP), not to the discovered servers");
    return list;
}

// What the discovery request reports about a failure, as one log message.
std::string failureReport(qvAPI::Request& request) {
    std::ostringstream errors;
    for (const qvAPI::Error& error : request.errors()) errors << "{" << error.code << "," << error.message << "}";
    std::ostringstream text;
    text << "No servers returned from discovery:\n"
         << "networkCode: " << request.networkCode() << "\n"
         << "connectStatus: " << request.connectStatus() << "\n"
         << "httpStatus: " << request.httpStatus() << "\n"
         << "api errors: " << errors.str();
    return text.str();
}

// libcurl's code of a transfer aborted because its task was cancelled.
const int kNetworkCodeCancelled = 42;

}  // namespace

const char* Impl::stateName(int32_t state) {
    static const char* const kNames[] = {"Stopped",  "TestingNCSI", "DiscoveringVPNServers", "ConnectingToVPNServer",
                                         "Connected", "Stopping",    "Restarting",            "Cancelling"};
    return state >= 0 && state < 8 ? kNames[state] : "(unknown)";
}

Impl::Impl(VPNConnectionController* owner, qvVPN::ServiceInterface* service, NotificationManager* notifications,
           SystemIconViewController* trayIcon, InAppNotifyController* inAppStrip, ReachabilityMonitor* reachability,
           Parts made)
    : owner(owner),
      service(service),
      notifications(notifications),
      trayIcon(trayIcon),
      inAppStrip(inAppStrip),
      reachability(reachability),
      parts(withDefaults(std::move(made))) {}

// The stored device, discovery task, watcher and servers go with the members; no command is
// sent.
Impl::~Impl() = default;

void Impl::transition(int32_t next) {
    QV_LOG_DEBUG(kLog, "VPN connection state changed (" << stateName(state_) << " ==> " << stateName(next) << ")");
    state_ = next;
}

void Impl::emitAll(const Emissions& pending) {
    for (Signal signal : pending) (owner->*signal)();
}

void Impl::post(const char* what, std::function<void(Impl&)> work) {
    tasks.post([this, what, work] {
        try {
            work(*this);
        } catch (const std::exception& e) {
            QV_LOG_ERROR(kLog, "VPN connection controller: " << what << " failed: " << e.what());
        } catch (...) {
            QV_LOG_ERROR(kLog, "VPN connection controller: " << what << " failed.");
        }
    });
}

std::string Impl::translate(const char* text) {
    return QCoreApplication::translate("qvUI::VPNConnectionController::Impl", text).toStdString();
}

int32_t Impl::state() const {
    Lock lock(mutex);
    return state_;
}

bool Impl::isConnected() const { return state() == Connected; }

bool Impl::isConnecting() const {
    const int32_t now = state();
    return now == TestingNCSI || now == DiscoveringVPNServers || now == ConnectingToVPNServer;
}

bool Impl::isStopping() const { return state() == Stopping; }

void Impl::start(const qvACC::Device& device, const qvACC::RegionCountryCode* region, bool useGivenRegion) {
    Lock lock(mutex);
    if (isConnected() || isConnecting() || isStopping()) {
        QV_LOG_DEBUG(kLog, "Current state is: " << stateName(state_) << ".");
        return;
    }
    const std::string code = !useGivenRegion ? lastRegionCode : (region != nullptr ? region->text() : std::string());
    beginAttempt(device, code);
}

void Impl::beginAttempt(const qvACC::Device& device, const std::string& regionCode) {
    Lock lock(mutex);
    stopOwed = false;
    restartAnnounced = false;
    discoveryRetrying = false;  // a new series
    startDiscovery(device, regionCode, 0);
}

void Impl::startDiscovery(const qvACC::Device& device, const std::string& regionCode, unsigned delayMs) {
    Lock lock(mutex);
    QV_LOG_INFO(kLog, "Initiating discovery.");
    transition(DiscoveringVPNServers);
    const std::string serial = qvCOR::Sha1::hexDigest(device.id().text());
    DiscoveryTaskPtr task;
    lastRegionCode = regionCode;
    if (regionCode.empty()) {
        QV_LOG_INFO(kLog, "Selected Region is default");
        task = std::make_shared<qvDISC::RequestTask>(serial);
    } else {
        QV_LOG_INFO(kLog, "Selected Region is " << regionCode);
        task = std::make_shared<qvDISC::RequestTask>(serial, std::make_shared<qvGEO::Region>("", "", ""),
                                                     std::make_shared<qvGEO::Region>(regionCode, "", ""));
    }
    // An earlier task is replaced, not cancelled: its completion no longer matches.
    discoveryTask = task;
    completedDiscovery.reset();
    task->completed.connect(tasks.whileOpen([this, device](std::weak_ptr<qvCOR::AsyncTask> done) {
        onDiscoveryComplete(done, device);
    }));
    task->interrupted.connect(
        tasks.whileOpen([this](std::weak_ptr<qvCOR::AsyncTask> done) { onDiscoveryInterrupted(done); }));
    parts.startTask(task, delayMs);
}

// Pool thread: only the stored task's report counts; it is taken and handed to the GUI thread.
void Impl::onDiscoveryComplete(const std::weak_ptr<qvCOR::AsyncTask>& done, const qvACC::Device& device) {
    DiscoveryTaskPtr task;
    {
        Lock lock(mutex);
        if (state_ == Stopped) return;
        if (!discoveryTask) {
            QV_LOG_WARN(kLog, "Detected discovery task was interrupted");
            return;
        }
        if (discoveryTask != done.lock()) {
            QV_LOG_DEBUG(kLog, "Ignoring the completion of a replaced discovery task.");
            return;
        }
        QV_LOG_INFO(kLog, "Discover Complete.");
        task = std::move(discoveryTask);
        discoveryTask.reset();
        completedDiscovery = task;
    }
    post("handleDiscoveryComplete", [task, device](Impl& self) { self.handleDiscoveryComplete(task, device); });
}

void Impl::onDiscoveryInterrupted(const std::weak_ptr<qvCOR::AsyncTask>& done) {
    {
        Lock lock(mutex);
        if (state_ == Stopped) return;
        if (!discoveryTask || discoveryTask != done.lock()) {
            QV_LOG_DEBUG(kLog, "Ignoring the interruption of a discovery task that is not the current one.");
            return;
        }
        QV_LOG_WARN(kLog, "Discovery task interrupted.");
    }
    const DiscoveryTaskPtr task = std::static_pointer_cast<qvDISC::RequestTask>(done.lock());
    post("handleDiscoveryInterrupted", [task](Impl& self) { self.handleDiscoveryInterrupted(task); });
}

void Impl::handleDiscoveryInterrupted(const DiscoveryTaskPtr& task) {
    Emissions out;
    {
        Lock lock(mutex);
        // A stop and a new start may have come between the report and now.
        if (discoveryTask != task && state_ != Stopped) return;
        if (state_ != Stopped) {
            discoveryTask.reset();
            transition(Stopped);
            out.push_back(&VPNConnectionController::noVPNServersFound);
        }
        discoveryRetrying = false;
    }
    clearRegionSwitchInProgress();
    emitAll(out);
}

void Impl::handleDiscoveryComplete(const DiscoveryTaskPtr& task, const qvACC::Device& device) {
    Emissions out;
    // Cleared on every way out, also when something below throws.
    struct ClearRegionSwitch {
        Impl& self;
        ~ClearRegionSwitch() { self.clearRegionSwitchInProgress(); }
    } clearRegionSwitch{*this};
    {
        Lock lock(mutex);
        if (state_ == Stopped) {
            discoveryRetrying = false;
            return;
        }
        if (completedDiscovery != task) {
            // A newer discovery was started between the report and now: its result counts.
            QV_LOG_DEBUG(kLog, "Ignoring the result of a discovery replaced since it completed.");
            return;
        }
        completedDiscovery.reset();
        qvDISC::ServerList list = overrideServers();
        if (list.empty()) list = task->request().servers();
        if (!list.empty()) {
            discoveryRetrying = false;
            startVPN(list, device);
            return;
        }
        qvAPI::Request& request = task->request().request();
        QV_LOG_WARN(kLog, failureReport(request));
        const int code = request.networkCode();
        if (code == kNetworkCodeCancelled) {
            QV_LOG_INFO(kLog, "Discovery cancelled.");
            out.push_back(&VPNConnectionController::noVPNServersFound);
            discoveryRetrying = false;
        } else {
            if (code == 0 || request.isSSLError()) {
                QV_LOG_INFO(kLog, "Discovery failed. No servers found.");
                if (!discoveryRetrying) out.push_back(&VPNConnectionController::noVPNServersFound);
            } else {
                QV_LOG_INFO(kLog, "Discovery failed. Network error while making request.");
                if (!discoveryRetrying) out.push_back(&VPNConnectionController::noInternetReconnecting);
            }
            transition(Stopped);
            discoveryRetrying = true;
            startDiscovery(device, lastRegionCode, kDiscoveryRetryMs);
            QV_LOG_DEBUG(kLog, "Discovery restarted");
        }
    }
    emitAll(out);
}

void Impl::startVPN(const qvDISC::ServerList& list, const qvACC::Device& given) {
    Lock lock(mutex);
    QV_LOG_INFO(kLog, "Starting VPN.");
    transition(ConnectingToVPNServer);
    device = std::make_unique<qvACC::Device>(given);
    servers = list;
    std::vector<qvNET::Endpoint> endpoints;
    endpoints.reserve(servers.size());
    for (const qvDISC::ServerPtr& server : servers) endpoints.push_back(server->endpoint());
    const qvVPN::ServiceInterface::Credentials credentials(qvCOR::Sha1::hexDigest(given.id().text()),
                                                           given.password().text());
    if (service != nullptr) service->start(credentials, endpoints);
    if (!regionSwitchInProgress()) {
        showNotification(QString::fromStdString(translate("Connecting...")),
                         QString::fromStdString(translate("Just one sec! We're encrypting your internet connection.")),
                         true, 0);
    }
    setupInterfaceWatcher();
}

// Cancels the stored discovery task and waits for it with the lock released (its completion
// takes the lock), then forgets it.
static void cancelDiscovery(Impl& self) {
    Impl::DiscoveryTaskPtr task;
    {
        Impl::Lock lock(self.mutex);
        task = self.discoveryTask;
    }
    if (!task) return;
    task->cancel();
    task->waitForCompletion();
    Impl::Lock lock(self.mutex);
    if (self.discoveryTask == task) self.discoveryTask.reset();
}

void Impl::stop() {
    showNotification(QString::fromStdString(translate("Disconnected")),
                     QString::fromStdString(translate("Quenvar VPN is disconnected. Your connection is now unprotected.")),
                     false, 1);
    if (state() == Stopped) return;
    cancelDiscovery(*this);
    teardownInterfaceWatcher();
    endAttempt(Ending::Stop);
}

void Impl::cancel() {
    if (state() == Stopped) return;
    cancelDiscovery(*this);
    teardownInterfaceWatcher();
    endAttempt(Ending::Cancel);
}

// The caller chose a stop or a cancel from a picture of the connection (the application's
// state machine, moved by queued signals) that the IPC thread may have outrun since: the
// state read here, under the lock, decides what the service is told. Only a start command
// still unanswered is cancelled; a tunnel that is up is stopped whichever was asked; a stop
// or cancel already out is waited for (its stopped event, or the watchdog, ends it with
// `disconnected`), so the signal never comes before the tunnel is down.
void Impl::endAttempt(Ending asked) {
    Emissions out;
    {
        Lock lock(mutex);
        const int32_t found = state_;
        if (found == ConnectingToVPNServer && asked == Ending::Cancel) {
            QV_LOG_DEBUG(kLog, "Requesting VPN cancel connecting.");
            if (service != nullptr) service->cancel();
            transition(Cancelling);
        } else if (found == ConnectingToVPNServer || found == Connected) {
            if (asked == Ending::Cancel) QV_LOG_INFO(kLog, "Cancel found the VPN connected: stopping it.");
            QV_LOG_DEBUG(kLog, "Requesting VPN become stopped.");
            if (service != nullptr) service->stop();
            transition(Stopping);
        } else if (found == Restarting) {
            // The restart's stop command is out: its stopped event now ends the stop.
            transition(Stopping);
        } else if (found == TestingNCSI || found == DiscoveringVPNServers) {
            // No start command went out, so no stopped event will come: the attempt ends here.
            // A discovery a restart began since the caller cancelled its own goes too.
            if (discoveryTask) discoveryTask->cancel();
            discoveryTask.reset();
            transition(Stopped);
            out.push_back(&VPNConnectionController::disconnected);
        }
        if (state_ != found && (state_ == Stopping || state_ == Cancelling)) {
            parts.watchdog->start(kStopWatchdogMs, tasks.whileOpen([this] { onStopWatchdog(); }));
        }
        QV_LOG_DEBUG(kLog, "State is now: " << stateName(state_) << ".");
    }
    emitAll(out);
}

void Impl::restart() {
    Lock lock(mutex);
    QV_LOG_INFO(kLog, "Restarting VPN Connection Controller.");
    if (state_ == Connected) {
        QV_LOG_INFO(kLog, "In restart -- state is Connected");
        if (service != nullptr) service->stop();
        transition(Restarting);
    } else {
        QV_LOG_INFO(kLog, "In restart -- state is: " << stateName(state_));
    }
}

void Impl::performUpdate(const boost::filesystem::path& installerPath, const boost::filesystem::path& parameterFile) {
    Lock lock(mutex);
    QV_LOG_INFO(kLog, "sending performUpdate VPN Connection Controller.");
    QV_LOG_DEBUG(kLog, "Current state is: " << stateName(state_) << ".");
    if (service != nullptr) service->performUpdate(installerPath, parameterFile);
}

qvGEO::Region Impl::connectedRegion() const {
    Lock lock(mutex);
    return connectedServer ? connectedServer->geo() : qvGEO::Region();
}

}  // namespace qvUI
