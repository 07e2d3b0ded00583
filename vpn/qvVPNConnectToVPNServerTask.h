#pragma once
// ConnectToVPNServerTask: one connection attempt over a list of servers, on a pool thread.
// Internal to qv_vpn: only the runner (qvVPNService.cpp) creates one.
//
// The runner creates the task once its management interface listens, launches it (writes
// OpenVPN's configuration and starts OpenVPN as the interface's management client, on the
// runner's thread) and queues it on the shared pool. run() then waits until OpenVPN reports
// Connected, its management connection ends, the runner aborts the attempt or the attempt's
// deadline passes; it then reports `connected` with the FIRST endpoint of the list (OpenVPN
// chooses among the connection blocks itself; this report is made on the management thread,
// see the hand-over below) or `noConnectableServers`.
//
//   how the attempt ends                                 flags                report
//   OpenVPN reports Connected                            finished, succeeded  connected
//   the management connection ends first                 finished             noConnectableServers
//   authentication failure or FATAL, then the end        finished, aborted    noConnectableServers
//   abort() (also before the launch: run returns at      finished, aborted    noConnectableServers
//     once, nothing is launched)
//   no endpoint, the configuration cannot be written,    finished             noConnectableServers
//     OpenVPN cannot be launched (at once)
//   OpenVPN ends before it reached the management port   finished, aborted    noConnectableServers
//     (noticed within kEarlyExitPoll; endedUnheardText)
//   every server failed its tries (RECONNECTING states   finished             noConnectableServers
//     before CONNECTED): OpenVPN is sent SIGTERM, then
//     its connection ends
//   QV_VPN_CONNECT_TIMEOUT_MS passed, or the pool        finished, aborted    noConnectableServers
//     interrupted the task
// An authentication failure or a FATAL message is never reported as a connection, even when a
// Connected state follows.
//
// The hand-over: when OpenVPN reports Connected, the management thread reports `connected`
// itself (run() then returns without a report), so every later message of OpenVPN (a state,
// the end of its connection) reaches a runner that owns the tunnel. Where run() still has the
// report to make (Connected after a refusal), the management thread waits (bounded) until it
// has made it and the runner's slot has returned.
//
// Threads and locks: run() on its pool thread; the management handlers on the management
// thread; abort() and takeOpenVPNProcess() from the runner (any thread). One mutex guards the
// flags and the process; every flag change is made under it and announced on the condition,
// so run() cannot miss a wake-up between its test and its wait. The mutex is a leaf: nothing
// is called under it that could call back (launching OpenVPN and writing the configuration
// happen under it, so an abort either comes before the launch and prevents it, or after it
// and finds the process to take). The signals are raised with no lock held.
//
// Ownership: created as a shared object (its connections to the management interface are
// tracked by its weak pointer, so they die with it); the runner outlives it, its management
// interface and the relay of OpenVPN's output.
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <memory>
#include <string>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvNETEndpoint.h"
#include "qvOVPNModelState.h"

namespace qvIPC {
class Process;
}
namespace qvOVPN {
class ManagementInterface;
}

namespace qvVPN {

class OpenVPNOutput;

class ConnectToVPNServerTask : public qvCOR::AsyncTask {
public:
    using EndpointSignal = boost::signals2::signal<void(const qvNET::Endpoint&)>;
    using VoidSignal = boost::signals2::signal<void()>;

    EndpointSignal connected;
    VoidSignal noConnectableServers;

    // output: the relay OpenVPN's own output goes through (the runner's).
    static std::shared_ptr<ConnectToVPNServerTask> create(const std::vector<qvNET::Endpoint>& endpoints,
                                                          qvOVPN::ManagementInterface& managementInterface,
                                                          OpenVPNOutput& output);
    ~ConnectToVPNServerTask() override;

    // Writes the configuration and launches OpenVPN now, on the caller's thread (the runner's
    // start, so that OpenVPN starts without waiting for a pool thread); run() then only waits.
    // Nothing when the attempt is over or OpenVPN was launched already; run() launches it
    // itself when nobody did.
    void launch();
    void run() override;
    std::string name() const override;
    // The pool interrupted run(): the attempt is given up and reported.
    void onInterrupted() override;

    // Marks the attempt finished and aborted and wakes run(). Idempotent.
    void abort();
    // Hands the OpenVPN process over (empty when none was launched or it was collected).
    std::shared_ptr<qvIPC::Process> takeOpenVPNProcess();
    std::shared_ptr<qvIPC::Process> openVPNProcess() const;
    // Whether the attempt has finished (the wait is over or never began).
    bool finished() const;
    // Why OpenVPN ended before it reached the management port; empty when it did not.
    std::string endedUnheardText() const;

private:
    struct ReportGuard;
    ConnectToVPNServerTask(const std::vector<qvNET::Endpoint>& endpoints,
                           qvOVPN::ManagementInterface& managementInterface, OpenVPNOutput& output);
    void connectToManagementInterface();
    // Writes the configuration and launches OpenVPN; false when it did not start. Under mutex_.
    bool startOpenVPN();
    void launchUnderLock();
    void onOpenVPNStateChanged(qvOVPN::Model::State::Value state);
    void onOpenVPNTerminated();
    void onAttemptRefused();
    void onAttemptFailed();
    void onOpenVPNHeard();
    bool endedUnheard();
    void finishWith(bool aborted);
    void markReported();

    qvOVPN::ManagementInterface& managementInterface_;
    OpenVPNOutput& output_;  // the runner's; it outlives the task
    std::vector<boost::signals2::scoped_connection> connections_;

    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    // guarded by mutex_:
    std::vector<qvNET::Endpoint> endpoints_;
    std::shared_ptr<qvIPC::Process> openVPNProcess_;
    bool finished_ = false;
    bool aborted_ = false;
    bool succeeded_ = false;
    bool reported_ = false;  // run or onInterrupted has decided the report
    bool reportDone_ = false;  // ... and raised it
    bool launched_ = false;    // the launch was tried (by launch() or run())
    bool heard_ = false;       // OpenVPN reached the management port
    std::string endedUnheardText_;
    int attemptLimit_ = 0;     // failed connection attempts before the attempt is given up
    int failedAttempts_ = 0;
    bool givingUp_ = false;    // OpenVPN was told to end after the last failed attempt
};

}  // namespace qvVPN
