#pragma once
// The runner's implementation object, shared by qvVPNService.cpp (start, stop, cancel and the
// handlers) and qvVPNServiceUpdate.cpp (performUpdate). Internal to qv_vpn.
//
// Threads and locks (see also qvVPNService.h):
//   W  the daemon's worker or control thread: start, stop, cancel, performUpdate
//   M  the management thread: runs ManagementInterface::start; every management event
//   P  the pool thread of the connect task: onNoConnectableServers; onConnectedToVPNServer
//      comes on the management thread (M), where OpenVPN's CONNECTED arrives
//   U  the thread of an update attempt (qvVPNServiceUpdate.cpp): it shares only the update slot
//      and its own copy of the request, and reaches the runner (weakly) only to report
// `mutex` guards every member below it; `changed` is notified on every change of the state,
// of the handshake flags and of `conversationsEnded`. Waits on it always have a deadline.
// While `mutex` is held the code may take the management interface's mutex or the connect
// task's mutex (both leaves), never raise a signal, join a thread or wait for a process.
//
// The runner's handlers of the management interface's stateChanged and clientDisconnected are
// connected once, at construction, before any connect task connects its own: within one
// emission the runner's slot always runs first, and `tunnelUp` (set when the runner takes the
// tunnel over from the task) decides whether the event is the runner's or still the task's.
// Connecting them only once the tunnel is up would leave a window in which the end of
// OpenVPN's connection reached nobody.
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvCORLogBudget.h"
#include "qvOVPNManagementInterface.h"
#include "qvVPNOpenVPNOutput.h"
#include "qvVPNService.h"
#include "qvVPNUpdateSlot.h"

namespace qvIPC {
class Process;
}

namespace qvVPN {

class ConnectToVPNServerTask;

struct Service::Impl : std::enable_shared_from_this<Service::Impl> {
    using Lock = std::unique_lock<std::mutex>;
    using TaskPtr = std::shared_ptr<ConnectToVPNServerTask>;
    using WeakTaskPtr = std::weak_ptr<ConnectToVPNServerTask>;

    Impl();
    ~Impl();
    void connectManagementInterface();
    // Stops or cancels what runs and joins the management thread (the owner's destructor).
    void shutdown();
    // Tells the management thread to end once its conversation is over, and joins it.
    void endManagementThread();

    // What changes the state (the table kTransitions in qvVPNService.cpp), and what a row may
    // require beyond the state.
    enum class Event {
        Start,
        ManagementThreadFailed,
        TunnelTakenOver,
        OpenVPNReconnecting,
        OpenVPNConnected,
        Stop,
        Cancel,
        ConversationOver
    };
    enum class Guard { None, TunnelUp, AttemptUnderWay };

    void start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints,
               const qvAI::AppInfo& appInfo);
    // The steps of start. beginAttempt: Stopped -> Connecting; false when the start is ignored.
    // startManagement (under `mutex`, which it releases on failure): the management port
    // listens and the management thread (made at the first start) is handed the conversation;
    // false when it did not listen (reported).
    // makeConnectTask (under `mutex`): the task of the attempt, made current. queueConnectTask:
    // launches OpenVPN on the caller's thread, then puts the task onto the pool to wait for the
    // outcome (a pool that drops it ends the attempt).
    bool beginAttempt(const qvAI::AppInfo& appInfo);
    bool startManagement(Lock& lock, const Credentials& credentials);
    TaskPtr makeConnectTask(const std::vector<qvNET::Endpoint>& endpoints);
    void queueConnectTask(const TaskPtr& task);
    void stop(unsigned int limitMilliseconds);
    void cancel();
    void performUpdate(const Path& installer, const Path& argument, const Requester& requester);
    // W, U: logs why the requester's installer does not run (refuseUpdate also raises the error).
    static void logRefusal(const Path& installer, const std::string& why);
    void refuseUpdate(const Path& installer, const Requester& requester, const std::string& why);
    // The owner's destructor: the update attempt under way is abandoned and waited for, at most
    // kUpdateStopDeadline.
    void endUpdateTask();

    // M: the management thread: one conversation after another, as starts hand them over.
    void serveManagement();
    void runManagement(const Credentials& credentials);
    void onManagementInterfaceStarted(uint16_t port);
    void onManagementInterfaceReadyForCommands();
    void onManagementInterfaceStopped();
    // The conversation is over (stopped, or start threw): Stopped, and `stopped` is raised.
    void conversationOver(bool failed);
    void onOpenVPNStateChanged(qvOVPN::Model::State::Value value);
    void onOpenVPNTerminated();
    // M, P: the connect task's reports.
    void onConnectedToVPNServer(const WeakTaskPtr& weakTask, const qvNET::Endpoint& endpoint);
    void onNoConnectableServers(const WeakTaskPtr& weakTask);

    // Whether the caller is the management thread (a slot of ours called stop or cancel): it
    // must not wait for the end of the conversation it is itself running.
    bool onManagementThread() const;
    // Raises one of the runner's signals; what a slot throws is logged and goes no further (it
    // must not unwind the management conversation or a pool thread).
    template <typename Signal, typename... Args>
    void raise(const char* name, Signal& signal, const Args&... args);
    // Under `mutex`: applies the event's row for the current state (logged, `changed`
    // notified); false when there is none and the state stays.
    bool transition(Event event);
    bool holds(Guard guard) const;

    EndpointSignal connected;
    VoidSignal disconnected;
    VoidSignal reconnecting;
    VoidSignal stopped;
    UpdateSignal updateStarted;
    UpdateErrorSignal updateError;
    VoidSignal tunnelDriverLoadError;
    TextSignal fatal;  // the management interface's, and an OpenVPN that ended unheard

    qvOVPN::ManagementInterface managementInterface;
    // Every OpenVPN's own output, masked on its way to the service's standard output; declared
    // before what holds an OpenVPN, so that it is destroyed after (shutdown has ended them).
    OpenVPNOutput openVPNOutput{STDOUT_FILENO};

    mutable std::mutex mutex;
    std::condition_variable changed;
    // guarded by mutex:
    State state = State::Stopped;
    std::thread managementThread;          // made at the first start, kept; joined at shutdown
    std::optional<Credentials> pendingConversation;  // handed to the management thread by a start
    qvCOR::LogBudget::Cause pendingCause;  // whose start it is: the conversation's lines are theirs
    bool managementExit = false;           // the management thread ends (shutdown)
    bool conversationUnderWay = false;     // handed to the management thread, not yet counted ended
    bool managementStarted = false;        // the handshake: the port listens
    bool managementFailed = false;         // the handshake: start threw
    bool abandonStart = false;             // start gave up waiting: stop the interface once it listens
    uint64_t conversationsEnded = 0;       // ends of conversations, counted after `stopped` is raised
    TaskPtr connectTask;                   // the attempt under way (kept by cancel until it is over)
    bool cancelWaiting = false;            // a cancel waits for the end and then releases the task
    std::shared_ptr<qvIPC::Process> openVPNProcess;  // taken from the task; collected at the end
    bool tunnelUp = false;                 // the runner has taken the tunnel over
    std::optional<qvNET::Endpoint> connectedEndpoint;

    // Not guarded by mutex (it has its own); set at construction, shared with update attempts.
    const std::shared_ptr<UpdateSlot> updateSlot = std::make_shared<UpdateSlot>();
};

template <typename Signal, typename... Args>
void Service::Impl::raise(const char* name, Signal& signal, const Args&... args) {
    qvCOR::logAndContinue(kLog, std::string("VPNService: a handler of ") + name + " failed", [&] { signal(args...); });
}

}  // namespace qvVPN
