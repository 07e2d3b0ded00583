#pragma once
// qvUI::VPNConnectionController::Impl: the controller's state and every handler. Split along
// its seams: qvUIVPNConnectionControllerImpl.cpp (start, stop, cancel, restart, discovery and
// the start command), qvUIVPNConnectionControllerEvents.cpp (the service's events, the
// watchdog, the interface watcher, the pop-ups).
//
// States (the controller's own; what may follow each):
//   0 Stopped                no attempt, no tunnel              -> DiscoveringVPNServers (start)
//   1 TestingNCSI            declared, never entered; counts as connecting
//   2 DiscoveringVPNServers  a discovery task runs (maybe in its start delay)
//                            -> ConnectingToVPNServer (servers), Stopped (no servers: retry
//                               series, interrupted, stop, cancel, error events)
//   3 ConnectingToVPNServer  the start command is out           -> Connected, Restarting (stopped
//                               event), Stopping (stop), Cancelling (cancel), Stopped (errors)
//   4 Connected              the service reported the tunnel up -> Restarting (restart, interface
//                               change, stopped event), ConnectingToVPNServer (reconnecting),
//                               Stopping (stop, and a cancel: a tunnel that is up is stopped
//                               whatever the caller last saw), Stopped (errors)
//   5 Stopping               the stop command is out            -> Stopped (stopped event, the
//                               watchdog); a connected event sends stop again; a stop or
//                               cancel waits on
//   6 Restarting             the tunnel goes down to come back  -> DiscoveringVPNServers (stopped
//                               event, without letting the lock go), Stopping (stop or cancel:
//                               the restart's stop command is out, its stopped event ends it)
//   7 Cancelling             the cancel command is out          -> Stopped (stopped event, the
//                               watchdog); a connected event sends cancel again; a stop or
//                               cancel waits on
// Stopped is left only by the GUI thread's start, or within one hold of the lock (the stopped
// event's restart, a discovery's retry), so the operations' first look at Stopped holds; every
// other decision reads the state under the lock it acts under.
// Every change goes through transition(), which logs it.
//
// Lock: `mutex` (recursive) guards state, the last region code, the saved API host, the
// discovery task, device, servers, connected server, the watcher and the flags. Signals are
// collected while it is held and emitted after it is released (Emissions); a task is cancelled
// and waited for with it released. The main window, the reconnect flag and the pop-ups are
// GUI-thread only.
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvACCDevice.h"
#include "qvDISCServer.h"
#include "qvUIVPNConnectionController.h"
#include "qvUIWindowTasks.h"

namespace qvDISC {
class RequestTask;
}
namespace qvNET {
class Endpoint;
}

namespace qvUI {

class VPNConnectionController::Impl {
public:
    enum State : int32_t {
        Stopped = 0,
        TestingNCSI = 1,
        DiscoveringVPNServers = 2,
        ConnectingToVPNServer = 3,
        Connected = 4,
        Stopping = 5,
        Restarting = 6,
        Cancelling = 7,
    };
    static const char* stateName(int32_t state);

    using Signal = void (VPNConnectionController::*)();
    // Signals decided under the lock, emitted once it is released.
    using Emissions = std::vector<Signal>;
    using Lock = std::unique_lock<std::recursive_mutex>;
    using DiscoveryTaskPtr = std::shared_ptr<qvDISC::RequestTask>;

    Impl(VPNConnectionController* owner, qvVPN::ServiceInterface* service, NotificationManager* notifications,
         SystemIconViewController* trayIcon, InAppNotifyController* inAppStrip, ReachabilityMonitor* reachability,
         Parts parts);
    ~Impl();
    // Connects the service interface's signals (after construction).
    void connectService();

    // Public operations (GUI thread).
    void start(const qvACC::Device& device, const qvACC::RegionCountryCode* region, bool useGivenRegion);
    void stop();
    void cancel();
    void restart();
    // What stop() and cancel() ask of the service, decided on the state they find under the lock.
    enum class Ending { Stop, Cancel };
    void endAttempt(Ending asked);
    void performUpdate(const boost::filesystem::path& installerPath, const boost::filesystem::path& parameterFile);
    qvGEO::Region connectedRegion() const;
    bool isConnected() const;
    bool isConnecting() const;
    bool isStopping() const;
    int32_t state() const;

    // Discovery. beginAttempt: a new attempt from its first discovery (start, and a restart
    // the stopped event begins without letting the lock go).
    void beginAttempt(const qvACC::Device& device, const std::string& regionCode);
    void startDiscovery(const qvACC::Device& device, const std::string& regionCode, unsigned delayMs);
    void onDiscoveryComplete(const std::weak_ptr<qvCOR::AsyncTask>& task, const qvACC::Device& device);
    void onDiscoveryInterrupted(const std::weak_ptr<qvCOR::AsyncTask>& task);
    void handleDiscoveryComplete(const DiscoveryTaskPtr& task, const qvACC::Device& device);
    void handleDiscoveryInterrupted(const DiscoveryTaskPtr& task);
    void startVPN(const qvDISC::ServerList& servers, const qvACC::Device& device);

    // Service events (IPC thread).
    void onVPNConnected(const qvNET::Endpoint& endpoint);
    void onVPNReconnecting();
    void onVPNStopped();
    void onTunnelDriverLoadError();
    void onVPNAuthFailed();
    void onVPNFatalError();
    void onVPNUpdateStarted();
    void onVPNUpdateError();
    void onStopWatchdog();
    void endWithError(const char* message, Signal signal, bool dropDevice);
    void reportUpdate(const char* message, Signal signal);

    // Interface watcher.
    void setupInterfaceWatcher();
    void teardownInterfaceWatcher();
    void onUnderlyingInterfaceChanged(const std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier>& source);
    void handleUnderlyingInterfaceChange(const std::weak_ptr<qvNET::NetworkInterfaceChangeNotifier>& source);

    // Pop-ups: any thread; the display is posted to the GUI thread.
    void showNotification(const QString& title, const QString& message, bool cancelEarlier, int priority);
    void displayNotification(const QString& title, const QString& message, bool cancelEarlier, int priority);
    QString shownRegionName(const std::string& code, const std::string& serverName) const;

    void transition(int32_t next);
    void emitAll(const Emissions& pending);
    // Runs work on the GUI thread while the controller lives; what the work throws is logged.
    void post(const char* what, std::function<void(Impl&)> work);
    static std::string translate(const char* text);

    // Main window (GUI thread); no window: hidden, and no region switch.
    bool windowVisible() const;
    bool regionSwitchInProgress() const;
    void clearRegionSwitchInProgress();

    VPNConnectionController* owner;
    qvVPN::ServiceInterface* service;
    NotificationManager* notifications;
    SystemIconViewController* trayIcon;
    InAppNotifyController* inAppStrip;
    ReachabilityMonitor* reachability;
    // The way back from the IPC thread, the pool and the interface watcher: their handlers run
    // only while the controller lives (its destructor closes the tasks first).
    WindowTasks tasks;
    Parts parts;
    MainMenu* window = nullptr;  // GUI thread
    RegionNames regionNames;     // GUI thread
    // The service reported a reconnect: the tunnel that comes back shows no connected pop-up.
    // Set by the reconnecting event and cleared by the connected event, both through post (GUI
    // thread).
    bool reconnectInProgress = false;

    mutable std::recursive_mutex mutex;
    int32_t state_ = Stopped;
    std::string lastRegionCode;
    std::string offlineAPIHost;
    bool offlineHostSaved = false;  // offlineAPIHost belongs to a tunnel of this attempt
    DiscoveryTaskPtr discoveryTask;
    DiscoveryTaskPtr completedDiscovery;  // taken at its completion, until the GUI thread handles it
    std::unique_ptr<qvACC::Device> device;
    std::shared_ptr<qvNET::NetworkInterfaceChangeNotifier> watcher;
    qvDISC::ServerList servers;
    qvDISC::ServerPtr connectedServer;
    bool discoveryRetrying = false;
    // The watchdog ended a stop the service had not answered: a tunnel that still comes up
    // is stopped again.
    bool stopOwed = false;
    // An interface change already announced the restart in progress: the stopped event that
    // ends it does not announce it again.
    bool restartAnnounced = false;
    std::vector<std::shared_ptr<void>> serviceConnections;
};

}  // namespace qvUI
