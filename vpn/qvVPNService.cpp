// The VPN runner: start, stop, cancel, the management handlers and the connect task's reports.
// The state changes only through transition(), by the table kTransitions below: every way into
// and out of each state is one row of it, and an event without a row leaves the state as it is.
#include "qvVPNService.h"

#include <pthread.h>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvCORLogBudget.h"
#include "qvIPCProcess.h"
#include "qvOVPNLog.h"
#include "qvVPNConnectToVPNServerTask.h"
#include "qvVPNConnectionAppInfo.h"
#include "qvVPNDeadlines.h"
#include "qvVPNOpenVPNProcess.h"
#include "qvVPNServiceImpl.h"

namespace qvVPN {
namespace {


using State = Service::State;
using Event = Service::Impl::Event;
using Guard = Service::Impl::Guard;

// The runner's states, one row a way in or out. What is raised follows the change, with no
// lock held; the rows of one state are tried in order, the first whose guard holds applies.
struct Transition {
    State from;
    Event event;
    Guard guard;
    State to;  // raised afterwards
};
constexpr Transition kTransitions[] = {
    // a new attempt
    {State::Stopped, Event::Start, Guard::None, State::Connecting},
    {State::Connecting, Event::ManagementThreadFailed, Guard::None, State::Stopped},  // disconnected, stopped
    // the connect task hands the tunnel over (management interface still Ready)
    {State::Connecting, Event::TunnelTakenOver, Guard::None, State::Connected},  // connected
    // OpenVPN's own states once the tunnel is the runner's
    {State::Connected, Event::OpenVPNReconnecting, Guard::TunnelUp, State::Connecting},   // reconnecting
    {State::Connecting, Event::OpenVPNReconnecting, Guard::TunnelUp, State::Connecting},  // reconnecting
    {State::Connecting, Event::OpenVPNConnected, Guard::TunnelUp, State::Connected},      // connected
    {State::Connected, Event::OpenVPNConnected, Guard::TunnelUp, State::Connected},       // connected
    // stop (also cancel) of a tunnel that is up, or reconnecting
    {State::Connected, Event::Stop, Guard::None, State::Stopping},
    {State::Connecting, Event::Stop, Guard::TunnelUp, State::Stopping},
    // cancel of an attempt under way
    {State::Connecting, Event::Cancel, Guard::AttemptUnderWay, State::Cancelling},
    // the management conversation is over: the only way back to Stopped after a start
    {State::Connecting, Event::ConversationOver, Guard::None, State::Stopped},  // stopped
    {State::Connected, Event::ConversationOver, Guard::None, State::Stopped},   // stopped
    {State::Stopping, Event::ConversationOver, Guard::None, State::Stopped},    // stopped
    {State::Cancelling, Event::ConversationOver, Guard::None, State::Stopped},  // stopped
    {State::Stopped, Event::ConversationOver, Guard::None, State::Stopped},     // stopped
};

const char* stateName(State state) {
    switch (state) {
        case State::Connecting: return "connecting";
        case State::Connected: return "connected";
        case State::Stopping: return "stopping";
        case State::Stopped: return "stopped";
        case State::Cancelling: return "cancelling";
    }
    return "?";
}

// A thread whose work is over (or ends in a moment) is joined; one that is the caller itself
// (a slot of `stopped` starting again) cannot be, and is left to end by itself.
void joinThread(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace

Service::Impl::Impl() = default;

Service::Impl::~Impl() {
    // shutdown() ran in ~Service; this only covers a thread that is somehow still there.
    endManagementThread();
}

void Service::Impl::endManagementThread() {
    std::thread thread;
    {
        Lock lock(mutex);
        managementExit = true;
        pendingConversation.reset();
        thread = std::move(managementThread);
    }
    changed.notify_all();
    joinThread(thread);
}

void Service::Impl::shutdown() {
    // Nobody hears the runner any more; what runs is brought down within the deadlines.
    for (VoidSignal* signal : {&disconnected, &reconnecting, &stopped, &tunnelDriverLoadError})
        signal->disconnect_all_slots();
    connected.disconnect_all_slots();
    updateStarted.disconnect_all_slots();
    updateError.disconnect_all_slots();
    fatal.disconnect_all_slots();
    cancel();
    stop(0);
    TaskPtr task;
    {
        Lock lock(mutex);
        task = connectTask;
    }
    if (task) task->abort();
    managementInterface.stop();
    endManagementThread();
    endUpdateTask();
}

void Service::Impl::connectManagementInterface() {
    // The interface is a member and the management thread is joined before it is destroyed, so
    // these slots may hold `this`. The interface's own "state on" slot was connected first.
    managementInterface.started().connect([this](uint16_t port) { onManagementInterfaceStarted(port); });
    managementInterface.stopped().connect([this] { onManagementInterfaceStopped(); });
    managementInterface.readyForCommands().connect([this] { onManagementInterfaceReadyForCommands(); });
    managementInterface.log().connect([](const qvOVPN::Model::Log::Line& line) { qvOVPN::log(line); });
    managementInterface.fatal().connect([this](const std::string& text) { raise("fatal", fatal, text); });
    managementInterface.stateChanged().connect([this](qvOVPN::Model::State::Value value) { onOpenVPNStateChanged(value); });
    managementInterface.clientDisconnected().connect([this] { onOpenVPNTerminated(); });
}

bool Service::Impl::onManagementThread() const {
    Lock lock(mutex);
    return managementThread.get_id() == std::this_thread::get_id();
}

bool Service::Impl::holds(Guard guard) const {
    switch (guard) {
        case Guard::None: return true;
        case Guard::TunnelUp: return tunnelUp;
        case Guard::AttemptUnderWay: return !tunnelUp && connectTask != nullptr;
    }
    return false;
}

bool Service::Impl::transition(Event event) {
    for (const Transition& row : kTransitions) {
        if (row.from != state || row.event != event || !holds(row.guard)) continue;
        if (row.to != state) {
            QV_LOG_DEBUG(kLog, "VPNService: state " << stateName(state) << " -> " << stateName(row.to));
            state = row.to;
            changed.notify_all();
        }
        return true;
    }
    return false;
}

// A start, step by step: the attempt begins (Stopped -> Connecting), the management thread
// listens, the connect task is made and queued. Each step that fails has reported why.
void Service::Impl::start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints,
                          const qvAI::AppInfo& appInfo) {
    if (!beginAttempt(appInfo)) return;
    TaskPtr task;
    {
        Lock lock(mutex);
        if (!startManagement(lock, credentials)) return;
        task = makeConnectTask(endpoints);
    }
    queueConnectTask(task);
}

bool Service::Impl::beginAttempt(const qvAI::AppInfo& appInfo) {
    {
        Lock lock(mutex);
        if (!transition(Event::Start)) {
            QV_LOG_DEBUG(kLog, "VPNService: start ignored while " << stateName(state));
            return false;
        }
        // The previous conversation is over; its thread may still be raising `stopped`. It is
        // let finish (counted in conversationsEnded), so that a stop or cancel of this attempt
        // never takes the previous end for its own. A slot of `stopped` on that thread itself
        // cannot wait for it.
        if (managementThread.get_id() != std::this_thread::get_id() &&
            !changed.wait_for(lock, kManagementStartDeadline, [this] { return !conversationUnderWay; })) {
            QV_LOG_ERROR(kLog, "VPNService: the previous management conversation did not end within "
                                   << kManagementStartDeadline.count() << " milliseconds.");
        }
        setConnectionAppInfo(appInfo);
        managementStarted = false;
        managementFailed = false;
        abandonStart = false;
    }
    // The management thread takes this attempt's conversation once the previous one is done.
    managementInterface.setKeepListening(true);
    return true;
}

bool Service::Impl::startManagement(Lock& lock, const Credentials& credentials) {
    // The thread is made at the first start and kept: it waits for the next conversation.
    try {
        if (!managementThread.joinable()) managementThread = std::thread([this] { serveManagement(); });
    } catch (const std::system_error& error) {
        QV_LOG_ERROR(kLog, "VPNService: the management thread could not be started: " << error.what());
        clearConnectionAppInfo();
        transition(Event::ManagementThreadFailed);
        lock.unlock();
        raise("disconnected", disconnected);
        raise("stopped", stopped);
        return false;
    }
    // Listening from here, the port is known at once: OpenVPN is launched without waiting for
    // the management thread to take the conversation (it serves this listener). Should the
    // port not be free, the thread's own start answers.
    if (managementInterface.listenAhead()) managementStarted = true;
    pendingConversation = credentials;
    pendingCause = qvCOR::LogBudget::Scope::current();
    conversationUnderWay = true;
    changed.notify_all();
    if (!managementStarted && managementThread.get_id() == std::this_thread::get_id()) {
        // A slot of ours on the management thread, and the port not free: the thread takes the
        // conversation only once the slot returns, so its answer cannot be awaited here. The
        // attempt is given up as when the answer does not come; the conversation ends itself.
        abandonStart = true;
        lock.unlock();
        raise("disconnected", disconnected);
        return false;
    }
    const bool answered =
        changed.wait_for(lock, kManagementStartDeadline, [this] { return managementStarted || managementFailed; });
    if (!answered) {
        QV_LOG_ERROR(kLog, "VPNService: the management interface did not listen within "
                                  << kManagementStartDeadline.count() << " milliseconds.");
        abandonStart = true;
    }
    // A failure was reported, with Stopped, on the management thread.
    if (!managementStarted || state != State::Connecting) {
        lock.unlock();
        if (!answered) raise("disconnected", disconnected);
        return false;
    }
    return true;
}

Service::Impl::TaskPtr Service::Impl::makeConnectTask(const std::vector<qvNET::Endpoint>& endpoints) {
    TaskPtr task = ConnectToVPNServerTask::create(endpoints, managementInterface, openVPNOutput);
    const std::weak_ptr<Impl> self = weak_from_this();
    const WeakTaskPtr weakTask = task;
    task->connected.connect(ConnectToVPNServerTask::EndpointSignal::slot_type([this, weakTask](
                                                                                  const qvNET::Endpoint& endpoint) {
                                onConnectedToVPNServer(weakTask, endpoint);
                            }).track_foreign(self));
    task->noConnectableServers.connect(
        ConnectToVPNServerTask::VoidSignal::slot_type([this, weakTask] { onNoConnectableServers(weakTask); })
            .track_foreign(self));
    connectTask = task;
    return task;
}

void Service::Impl::queueConnectTask(const TaskPtr& task) {
    task->launch();  // OpenVPN starts now; the pool thread only waits for the outcome
    task->start();
    // A stopped pool (the program is ending) drops the task without running it.
    if (task->isDone() && !task->finished()) {
        QV_LOG_ERROR(kLog, "VPNService: the connection attempt could not be queued.");
        onNoConnectableServers(task);
    }
}

void Service::Impl::stop(unsigned int limitMilliseconds) {
    uint64_t ended = 0;
    {
        Lock lock(mutex);
        if (!transition(Event::Stop)) return;
        QV_LOG_INFO(kLog, "VPNService: Requesting VPN Shutdown...");
        ended = conversationsEnded;
    }
    managementInterface.stop();  // "signal SIGTERM" to OpenVPN
    if (onManagementThread()) return;  // a slot of ours: the end can only come after it returns

    const auto over = [this, ended] { return conversationsEnded != ended; };
    const std::chrono::milliseconds wait = limitMilliseconds != 0 ? std::chrono::milliseconds(limitMilliseconds)
                                                                  : settingMilliseconds(qvCOR::Setting::VPNStopTimeout);
    std::shared_ptr<qvIPC::Process> victim;
    {
        Lock lock(mutex);
        if (changed.wait_for(lock, wait, over)) {
            if (limitMilliseconds != 0) {
                QV_LOG_INFO(kLog, "VPNService: VPN Shutdown properly within " << limitMilliseconds << " milliseconds.");
            } else {
                QV_LOG_INFO(kLog, "VPNService: VPN Shutdown properly");
            }
            return;
        }
        if (limitMilliseconds != 0) {
            // The caller set the limit: it goes on; the stop carries on without it.
            QV_LOG_WARN(kLog, "VPNService: VPN did not shutdown properly "
                                     << "after " << limitMilliseconds << " milliseconds."
                                     << " We're probably going to crash now.");
            return;
        }
        QV_LOG_WARN(kLog, "VPNService: VPN did not shutdown properly after " << wait.count()
                                                                                << " milliseconds; killing OpenVPN.");
        victim = std::move(openVPNProcess);
    }
    // Its connection ends with it, and so does the conversation.
    if (victim && victim->isRunning()) victim->terminate();
    Lock lock(mutex);
    if (!changed.wait_for(lock, kAfterKillDeadline, over)) {
        QV_LOG_ERROR(kLog, "VPNService: the management conversation did not end after OpenVPN was killed.");
    }
}

void Service::Impl::cancel() {
    TaskPtr task;
    uint64_t ended = 0;
    bool waits = true;
    {
        Lock lock(mutex);
        if (state == State::Connected || (state == State::Connecting && tunnelUp)) {
            lock.unlock();
            stop(0);  // a cancel of a tunnel that is up stops it
            return;
        }
        if (!transition(Event::Cancel)) return;
        QV_LOG_INFO(kLog, "VPNService: Requesting VPN Connection Cancellation...");
        task = connectTask;
        ended = conversationsEnded;
        waits = managementThread.get_id() != std::this_thread::get_id();
        cancelWaiting = waits;
    }
    // The task ends without a report the runner would act on (it is Cancelling); a task that
    // has not begun returns at once without starting OpenVPN.
    task->abort();
    managementInterface.stop();
    if (!waits) return;  // a slot of ours: the end of the conversation collects OpenVPN

    const auto wait = settingMilliseconds(qvCOR::Setting::VPNStopTimeout);
    bool over = false;
    {
        Lock lock(mutex);
        over = changed.wait_for(lock, wait, [this, ended] { return conversationsEnded != ended; });
        cancelWaiting = false;
        if (connectTask == task) connectTask.reset();
    }
    if (!over) {
        QV_LOG_WARN(kLog, "VPNService: the connection attempt did not end within " << wait.count()
                                                                                      << " milliseconds; killing OpenVPN.");
    }
    if (const std::shared_ptr<qvIPC::Process> process = task->takeOpenVPNProcess()) {
        endOpenVPNProcess(*process, over ? kCancelExitGrace : std::chrono::milliseconds(0));
    }
    if (over) QV_LOG_INFO(kLog, "VPNService: VPN Connection Cancelled properly");
}

void Service::Impl::serveManagement() {
    pthread_setname_np(pthread_self(), "vpn-management");
    Lock lock(mutex);
    for (;;) {
        // Idle between attempts (no deadline): woken by a start or by the end of the runner.
        changed.wait(lock, [this] { return pendingConversation.has_value() || managementExit; });
        if (managementExit) return;
        const Credentials credentials = std::move(*pendingConversation);
        pendingConversation.reset();
        const qvCOR::LogBudget::Cause cause = pendingCause;
        lock.unlock();
        {
            // A user starting and cancelling in a loop makes a conversation each time.
            const qvCOR::LogBudget::Scope charged(cause);
            runManagement(credentials);
        }
        lock.lock();
    }
}

void Service::Impl::runManagement(const Credentials& credentials) {
    if (qvCOR::logAndContinue(kLog, "VPNService: the OpenVPN management interface failed",
                              [&] { managementInterface.start(credentials.first, credentials.second); })) {
        return;
    }
    conversationOver(true);
}

void Service::Impl::onManagementInterfaceStarted(uint16_t port) {
    QV_LOG_DEBUG(kLog, "Service::Impl::onManagementInterfaceStarted");
    bool stopNow = false;
    {
        Lock lock(mutex);
        managementStarted = true;
        stopNow = abandonStart;
        changed.notify_all();
    }
    if (stopNow) managementInterface.stop();
}

void Service::Impl::onManagementInterfaceReadyForCommands() {
    QV_LOG_DEBUG(kLog, "Service::Impl::onManagementInterfaceReadyForCommands");
    managementInterface.enableLogging();  // queued after "state on", ahead of the credentials
}

void Service::Impl::onManagementInterfaceStopped() {
    QV_LOG_DEBUG(kLog, "Service::Impl::onManagementInterfaceStopped");
    conversationOver(false);
}

void Service::Impl::conversationOver(bool failed) {
    std::shared_ptr<qvIPC::Process> process;
    TaskPtr task;
    {
        Lock lock(mutex);
        process = std::move(openVPNProcess);
        tunnelUp = false;
        connectedEndpoint.reset();
        // A waiting cancel cleans up its own task once it sees the end.
        if (!cancelWaiting) task = std::move(connectTask);
    }
    // Nobody can talk to OpenVPN any more: whatever still runs of it is collected or killed.
    if (task) {
        task->abort();
        if (const std::shared_ptr<qvIPC::Process> taskProcess = task->takeOpenVPNProcess())
            endOpenVPNProcess(*taskProcess);
    }
    if (process) endOpenVPNProcess(*process);
    {
        Lock lock(mutex);
        managementStarted = false;
        if (failed) managementFailed = true;
        clearConnectionAppInfo();
        transition(Event::ConversationOver);
    }
    if (failed) raise("disconnected", disconnected);
    raise("stopped", stopped);
    // Counted once `stopped` is out, so that a stop or cancel returns after it.
    Lock lock(mutex);
    ++conversationsEnded;
    conversationUnderWay = false;
    changed.notify_all();
}

void Service::Impl::onOpenVPNStateChanged(qvOVPN::Model::State::Value value) {
    enum class Action { None, Reconnecting, Connected, Terminate } action = Action::None;
    qvNET::Endpoint endpoint;
    {
        Lock lock(mutex);
        if (!tunnelUp) return;  // still the connect task's
        switch (value) {
            case qvOVPN::Model::State::ReconnectingRestart:
                QV_LOG_INFO(kLog, "OpenVPN reported Reconnecting");
                if (transition(Event::OpenVPNReconnecting)) action = Action::Reconnecting;
                break;
            case qvOVPN::Model::State::Connected:
                QV_LOG_INFO(kLog, "OpenVPN reported Connected");
                if (connectedEndpoint && transition(Event::OpenVPNConnected)) {
                    endpoint = *connectedEndpoint;
                    action = Action::Connected;
                }
                break;
            case qvOVPN::Model::State::Exiting:
                QV_LOG_INFO(kLog, "OpenVPN reported Exiting.  We should see disconnected soon.");
                break;
            case qvOVPN::Model::State::ReconnectingInitInstance:
                QV_LOG_INFO(kLog, "OpenVPN reported reconnecting init-instance... shutting down OpenVPN.");
                action = Action::Terminate;
                break;
            default:
                break;
        }
    }
    switch (action) {
        case Action::Reconnecting: raise("reconnecting", reconnecting); break;
        case Action::Connected: raise("connected", connected, endpoint); break;
        case Action::Terminate: managementInterface.sendSignal(qvOVPN::Command::Signal::Term); break;
        case Action::None: break;
    }
}

void Service::Impl::onOpenVPNTerminated() {
    std::shared_ptr<qvIPC::Process> process;
    {
        Lock lock(mutex);
        if (!tunnelUp) return;  // the connect task's
        tunnelUp = false;
        process = std::move(openVPNProcess);
        connectedEndpoint.reset();
    }
    const int code = process ? endOpenVPNProcess(*process) : -1;
    QV_LOG_INFO(kLog, "OpenVPN disconnected with status " << code);
    raise("disconnected", disconnected);
}

void Service::Impl::onConnectedToVPNServer(const WeakTaskPtr& weakTask, const qvNET::Endpoint& endpoint) {
    const TaskPtr task = weakTask.lock();
    if (!task) return;
    bool tookOver = false;
    {
        Lock lock(mutex);
        // Not the attempt under way, or it is being cancelled: the cancel takes care of it.
        if (task != connectTask || state != State::Connecting) return;
        connectTask.reset();
        openVPNProcess = task->takeOpenVPNProcess();
        // Ready means OpenVPN's connection has not ended yet; its end will then reach
        // onOpenVPNTerminated, which waits for this lock and finds tunnelUp.
        tookOver = openVPNProcess && managementInterface.state() == qvOVPN::ManagementInterface::State::Ready;
        if (tookOver) {
            managementInterface.setKeepListening(false);
            connectedEndpoint = endpoint;
            tunnelUp = true;
            transition(Event::TunnelTakenOver);
        }
    }
    if (tookOver) {
        raise("connected", connected, endpoint);
        return;
    }
    QV_LOG_INFO(kLog, "OpenVPN's connection ended before the tunnel was taken over.");
    raise("disconnected", disconnected);
    managementInterface.stop();
}

void Service::Impl::onNoConnectableServers(const WeakTaskPtr& weakTask) {
    QV_LOG_INFO(kLog, "No connectable VPN servers!");
    const TaskPtr task = weakTask.lock();
    if (!task) return;
    {
        Lock lock(mutex);
        if (task != connectTask || state != State::Connecting) return;
        connectTask.reset();
        // Collected when the conversation is over, should the task not have done it.
        if (std::shared_ptr<qvIPC::Process> process = task->takeOpenVPNProcess()) openVPNProcess = std::move(process);
    }
    // OpenVPN that ended unheard said nothing on the management port: its end is the FATAL.
    const std::string endedUnheard = task->endedUnheardText();
    if (!endedUnheard.empty()) raise("fatal", fatal, endedUnheard);
    raise("disconnected", disconnected);
    managementInterface.stop();
}

Service::Service() : impl_(std::make_shared<Impl>()) { impl_->connectManagementInterface(); }

// Shut down here, on the owner's thread: the last reference to the implementation may be a
// report of the connect task still returning on a pool thread, which must not be the one to
// wait for the management thread.
Service::~Service() { impl_->shutdown(); }

void Service::start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints,
                    const qvAI::AppInfo& appInfo) {
    impl_->start(credentials, endpoints, appInfo);
}

void Service::stop() { impl_->stop(0); }
void Service::stop(unsigned int limitMilliseconds) { impl_->stop(limitMilliseconds); }
void Service::cancel() { impl_->cancel(); }
void Service::performUpdate(const Path& installer, const Path& argument, const Requester& requester) {
    impl_->performUpdate(installer, argument, requester);
}

Service::State Service::state() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->state;
}

bool Service::isRunning() const { return state() == State::Connected; }

bool Service::isConnecting() const {
    const State current = state();
    return current == State::Connecting || current == State::Cancelling;
}

Service::EndpointSignal& Service::connected() { return impl_->connected; }
Service::VoidSignal& Service::disconnected() { return impl_->disconnected; }
Service::VoidSignal& Service::reconnecting() { return impl_->reconnecting; }
Service::VoidSignal& Service::stopped() { return impl_->stopped; }
Service::UpdateSignal& Service::updateStarted() { return impl_->updateStarted; }
Service::UpdateErrorSignal& Service::updateError() { return impl_->updateError; }
Service::VoidSignal& Service::tunnelDriverLoadError() { return impl_->tunnelDriverLoadError; }
Service::VoidSignal& Service::authenticationFailed() { return impl_->managementInterface.authenticationFailed(); }
Service::TextSignal& Service::fatal() { return impl_->fatal; }
qvOVPN::ManagementInterface& Service::managementInterface() { return impl_->managementInterface; }

}  // namespace qvVPN
