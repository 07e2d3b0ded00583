#pragma once
// qvVPN::Service: the VPN runner of the service program (the qvVPN::Runner the requests act on). It starts OpenVPN for a list of
// servers, follows it until the tunnel is up, reports connection, reconnection, disconnection
// and stop through its signals, stops or cancels it on request, and launches update
// installers. One runner per service program; the daemon creates it at start-up and relays
// its signals to the clients as connection event codes.
//
// One connection, seen from the signals:
//     start -> connected(endpoint) [-> reconnecting -> connected ...] -> stop
//           -> disconnected -> stopped
// A failed attempt (no server reachable, authentication refused, OpenVPN fatal, a launch
// that failed, an OpenVPN that ended before it reached the management port) gives
// disconnected then stopped; authenticationFailed or fatal come before them when that was the
// cause. A cancelled
// attempt gives only stopped.
//
// States (the only place they change: the transition table kTransitions in qvVPNService.cpp):
//   Stopped     nothing runs
//   Connecting  an attempt is under way, or OpenVPN reconnects after the tunnel was up
//   Connected   the tunnel is up
//   Stopping    OpenVPN was asked to end
//   Cancelling  the attempt is being abandoned
// Stopped is entered only when the management conversation is over (the management thread's
// last act), so a new start never overlaps the previous OpenVPN.
//
// Threads: start, stop, cancel and performUpdate come from the daemon's worker thread, and
// stop/cancel also from its control thread (the last-client rule during a service stop); the
// accessors from anywhere. The management interface's events arrive on the runner's
// management thread (made at the first start and kept: it serves one connection's
// conversation after another); the connect task reports on a pool thread; an update attempt
// (staging, checks and launch) runs on a thread of its own and reports there, so that it holds
// up no other client's command on the worker.
// stop and cancel block their caller until OpenVPN is down or their deadline passed; start
// blocks only until the management port listens (or failed to).
//
// Locks: one runner mutex guards every member; it is never held while a signal is raised,
// while a thread is joined or while a process is waited for, and every wait on it has a
// deadline (but the idle management thread's wait for the next conversation). Below it nest only the management interface's mutex and the connect task's own
// mutex, both leaves with respect to the runner. Slots of the signals may call back into the
// runner (isRunning, stop, ...); a stop or cancel from a slot on the management thread asks
// for the end and returns without waiting for it. No slot may destroy the runner.
//
// Ownership: the runner owns its management interface, the management thread, the current
// connect task (shared with the pool while it runs) and the OpenVPN process once the tunnel is
// up; it shares the update slot with the update attempts. Destroying the runner stops or cancels
// what runs, joins the management thread, and waits a few seconds at most for the update
// attempts (one held by what does not return in time, such as the update API's request, is left
// behind).
#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvNETEndpoint.h"
#include "qvVPNRunner.h"

namespace qvOVPN {
class ManagementInterface;
}

namespace qvVPN {

class Service : public Runner {
public:
    enum class State { Connecting = 0, Connected = 1, Stopping = 2, Stopped = 3, Cancelling = 4 };

    using EndpointSignal = boost::signals2::signal<void(const qvNET::Endpoint&)>;
    using VoidSignal = boost::signals2::signal<void()>;
    using TextSignal = boost::signals2::signal<void(const std::string&)>;
    using UpdateSignal = boost::signals2::signal<void(const Requester&)>;
    using UpdateErrorSignal = boost::signals2::signal<void(const Requester&, const std::string&)>;

    Service();
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts a connection attempt over the endpoints (OpenVPN tries them in this order; the
    // first is the one reported as connected). `appInfo` names OpenVPN's program, template,
    // cipher file and generated configuration for this connection. Only when Stopped;
    // otherwise ignored. Returns once the management port listens, or after the failure to
    // listen was reported (disconnected, stopped).
    void start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints,
               const qvAI::AppInfo& appInfo) override;
    // Stops a connected tunnel (also while OpenVPN reconnects) and waits until OpenVPN has
    // ended. Without a limit the wait is bounded by the setting QV_VPN_STOP_TIMEOUT_MS, after
    // which OpenVPN is killed. Does nothing in any other state.
    void stop() override;
    // The same with a limit in milliseconds (0: as stop()); when it passes, logs a warning and
    // returns with the state still Stopping; the stop carries on.
    void stop(unsigned int limitMilliseconds);
    // Cancels a connection attempt (waits until the management conversation is over, then
    // kills OpenVPN if it still runs), or stops a tunnel that is up. Nothing otherwise.
    void cancel() override;
    // Starts an update attempt for the requester and returns: on a thread of its own, the
    // client's package is staged and verified under the update folder (setting
    // QV_UPDATE_FOLDER; qvVPNUpdateStaging.h) and the staged installer launched from its folder
    // when it is a root-owned file that nobody else may change (qvFSOwnershipCheck.h). Raises
    // updateStarted, or updateError when refused or when the program did not start, with the
    // requester. A request of another form than the accepted one is refused at once. One
    // attempt at a time for each user, and one a second (qvVPNUpdateSlot.h): a request while
    // the same user's attempt is under way, within a second of that user's last attempt, or
    // while an installer launched from staging runs is refused at once; different users'
    // attempts run side by side, and only a package that is the offered update takes the one
    // staging folder. The staging folder is removed when a staging fails, and once a launched
    // installer has exited.
    void performUpdate(const Path& installer, const Path& argument, const Requester& requester) override;

    State state() const;
    bool isRunning() const;     // Connected
    bool isConnecting() const;  // Connecting or Cancelling

    EndpointSignal& connected();         // the tunnel is up: the first endpoint of the request
    VoidSignal& disconnected();          // the attempt failed, or OpenVPN's connection ended
    VoidSignal& reconnecting();          // OpenVPN restarts the connection
    VoidSignal& stopped();               // the management conversation is over
    UpdateSignal& updateStarted();       // the installer was launched for the requester
    UpdateErrorSignal& updateError();    // the requester's installer was refused or did not start
    VoidSignal& tunnelDriverLoadError(); // never raised on Linux (the kernel's tun needs no driver)
    VoidSignal& authenticationFailed();  // the management interface's: credentials refused
    TextSignal& fatal();                 // OpenVPN's FATAL text (the management interface's), or
                                         // why OpenVPN ended before it reached the management port

    qvOVPN::ManagementInterface& managementInterface();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvVPN
