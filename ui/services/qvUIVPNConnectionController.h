#pragma once
// qvUI::VPNConnectionController: drives one VPN connection from the user's request to the
// service's report that the tunnel is up, and back. It discovers servers for the chosen region
// (qvDISC::RequestTask), sends the service the start command (the SHA-1 digest of the device
// id as user name, the device password, every discovered endpoint in discovery order), turns
// each event the service reports into a state change and one of the signals below, retries a
// discovery without servers every 5 s, restarts the connection when the network interface
// under it changes or the tunnel drops, and shows the pop-ups of connecting, connected and
// disconnected.
//
// The controller's state is what it has asked of discovery and of the service; the connection
// state machine, moved by the signals, is what the user sees. States and their transitions:
// qvUIVPNConnectionControllerImpl.h.
//
// "QV_SERVER" (a dotted IPv4 address) replaces discovery's servers by that address on 53/UDP,
// 1194/UDP and 443/TCP, in that order (a WARN line names it at every attempt).
//
// Ownership and threads: made, used and destroyed by the application object on the GUI
// thread; the five pointers are not owned and must outlive the controller. The service
// interface's signals run the event handlers on the client's IPC thread, discovery reports on
// pool threads, the interface watcher on its own thread; all of them post what touches the
// main window, pop-ups or timers to the GUI thread. Signals are emitted on the thread that
// decided them (GUI or IPC thread), never with the controller's lock held; receivers on the
// GUI thread get those of the IPC thread queued. One recursive lock guards the state, the
// stored tasks, the device and the servers; it is never held while waiting for a task.
//
// Logger "ui".
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "qvGEORegion.h"

namespace qvACC {
class Device;
class RegionCountryCode;
}
namespace qvCOR {
class AsyncTask;
}
namespace qvNET {
class Interface;
class NetworkInterfaceChangeNotifier;
}
namespace qvVPN {
class ServiceInterface;
}

namespace qvUI {

class InAppNotifyController;
class MainMenu;
class NotificationManager;
class OneShotTimer;
class ReachabilityMonitor;
class SystemIconViewController;

class VPNConnectionController : public QObject {
    Q_OBJECT
public:
    // What the controller makes and waits with; every empty member is the real one. Tests hand
    // in their own so that no delay is waited out in real time.
    struct Parts {
        // Starts a task on the pool after `delayMs` milliseconds (0: at once). The real one
        // sets the task's start delay (a cancel during it ends the task) and starts it.
        std::function<void(const std::shared_ptr<qvCOR::AsyncTask>& task, unsigned delayMs)> startTask;
        // The interface to watch while a start command is out or the tunnel is up (the real
        // one: the interface of the default route) and the watcher made for it.
        std::function<qvNET::Interface()> watchedInterface;
        std::function<std::shared_ptr<qvNET::NetworkInterfaceChangeNotifier>(const qvNET::Interface&)> watcher;
        // Ends a Stopping or Cancelling the service never answers (kStopWatchdogMs); GUI thread.
        std::shared_ptr<OneShotTimer> watchdog;
    };

    static constexpr unsigned kDiscoveryRetryMs = 5000;
    static constexpr int kStopWatchdogMs = 15000;

    // The tray icon controller is kept for the application and not used by this controller.
    VPNConnectionController(qvVPN::ServiceInterface* service, NotificationManager* notifications,
                            SystemIconViewController* trayIcon, InAppNotifyController* inAppStrip,
                            ReachabilityMonitor* reachability, Parts parts = Parts());
    ~VPNConnectionController() override;

    // The main window (not owned; it outlives the controller), GUI thread: its visibility holds
    // back the pop-ups, and its region switch in progress (set by the region controller when the
    // user picks a region) replaces the "Connecting..." pop-up by the switch's own notice and is
    // cleared here once the discovery of the switch ends. Without a window, every pop-up shows.
    void setMainWindow(MainMenu* window);
    // The region list's name for a region code ("DE"), or an empty text when the list has none.
    // Discovered servers carry the code alone: the connected pop-up names the region through
    // this (the application links its region controller). GUI thread.
    using RegionNames = std::function<std::string(const std::string& countryCode)>;
    void setRegionNames(const RegionNames& nameOf);

    // Begins an attempt unless one runs or a stop is under way. The region: the given one
    // when useGivenRegion is true (null: the default region), else the previous discovery's.
    void start(const qvACC::Device& device, const qvACC::RegionCountryCode* region, bool useGivenRegion);
    // Disconnects: `disconnected` follows when the service reports the tunnel stopped (or
    // the watchdog gives up waiting for it), or at once when no start command went out. Used
    // by the application's quit while connected.
    void stop();
    // Abandons an attempt under way: the service is told to cancel a start it has not answered;
    // a tunnel the controller finds up (the caller may have decided on a Connecting the service
    // has since ended), or one restarting, is stopped as stop() does. Either way `disconnected`
    // follows once the service reports the tunnel stopped; it comes at once only when no start
    // command went out. A stop or cancel already under way is left to end.
    void cancel();
    // Takes a connected tunnel down so that it comes back up.
    void restart();
    // Hands the installer and its parameter file to the service.
    void performUpdate(const boost::filesystem::path& installerPath, const boost::filesystem::path& parameterFile);
    // The region of the server the tunnel came up on; empty when none is recorded.
    qvGEO::Region connectedRegion() const;

    bool isConnected() const;
    bool isConnecting() const;
    bool isStopping() const;

    class Impl;

signals:
    void connected();
    void disconnected();
    void reconnecting();
    void restarting();
    void noInternetConnectionDetected();
    void hotspotDetected();
    void httpProxyDetected();
    void noVPNServersFound();
    void noInternetReconnecting();
    void tunnelDriverLoadError();
    void vpnAuthFailed();
    void vpnFatalError();
    void updateStarted();
    void updateError();

private:
    friend struct VPNConnectionControllerProbe;  // tests: the state table from every state
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvUI
