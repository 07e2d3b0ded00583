#include "qvVPNConnectToVPNServerTask.h"

#include <fcntl.h>

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <algorithm>

#include "qvCORLog.h"
#include "qvIPCProcess.h"
#include "qvIPCProcessArgument.h"
#include "qvOVPNManagementInterface.h"
#include "qvOVPNOptions.h"
#include "qvVPNConnectionAppInfo.h"
#include "qvVPNDeadlines.h"
#include "qvVPNOpenVPNOutput.h"
#include "qvVPNOpenVPNProcess.h"

namespace qvVPN {
namespace {

using Lock = boost::unique_lock<boost::mutex>;

// OpenVPN's own bound on a run of messages of one category (a datagram rejected from every
// sender that reaches its port is one such message a datagram): a flood stops where it is made,
// before it reaches the management interface, its standard output or our log, and OpenVPN, which
// writes out what it holds for us before it reads our next command, still reads a stop at once.
// Its ordinary lines at verb 3 run longer in one category than a flood needs: a connection's
// TLS handshake is some 23 in a row (20 would cut its "VERIFY OK" and cipher lines), so the
// bound is twice that.
constexpr int kOpenVPNMute = 50;

// What the service asks of OpenVPN for every attempt: it is the management client of our
// loopback port, asks us for the credentials, ends when the management session ends. No
// "connect-retry-max": OpenVPN would apply it again after every outage of an established
// tunnel (it counts anew once connected) and end a tunnel that would have come back; the task
// bounds the first attempt itself (triesPerServer).
void fillOptions(qvOVPN::Options& options, const qvAI::AppInfo& info, uint16_t port, const OpenVPNTimers& timers) {
    const boost::filesystem::path templateFile = info.path(qvAI::kOpenVPNConfigFilePath);
    options.setCd(templateFile.parent_path());
    options.setTemplateFile(templateFile);
    options.setConfigFile(info.path(qvAI::kOpenVPNTempConfigFilePath));
    options.setCipherConfigFile(info.path(qvAI::kOpenVPNcipherConfigFilePath));
    options.setManagementEndpoint(
        qvNET::Endpoint(qvNET::IPv4Address(127, 0, 0, 1), port, qvNET::Endpoint::kProtocolTCP));
    options.setManagementClient(true);
    options.setManagementQueryPasswords(true);
    options.setSingleSession(true);
    options.setHandWindow(timers.handWindow);
    options.setPing(timers.ping);
    options.setPingRestart(timers.pingRestart);
    options.setMute(kOpenVPNMute);
    options.setConnectRetry(timers.connectRetry);
    options.setConnectTimeout(timers.connectTimeout);
}

}  // namespace

// Marks the report raised however the slots return.
struct ConnectToVPNServerTask::ReportGuard {
    explicit ReportGuard(ConnectToVPNServerTask& task) : task(task) {}
    ~ReportGuard() { task.markReported(); }
    ConnectToVPNServerTask& task;
};

std::shared_ptr<ConnectToVPNServerTask> ConnectToVPNServerTask::create(
    const std::vector<qvNET::Endpoint>& endpoints, qvOVPN::ManagementInterface& managementInterface,
    OpenVPNOutput& output) {
    std::shared_ptr<ConnectToVPNServerTask> task(new ConnectToVPNServerTask(endpoints, managementInterface, output));
    task->connectToManagementInterface();
    return task;
}

ConnectToVPNServerTask::ConnectToVPNServerTask(const std::vector<qvNET::Endpoint>& endpoints,
                                               qvOVPN::ManagementInterface& managementInterface, OpenVPNOutput& output)
    : managementInterface_(managementInterface), output_(output), endpoints_(endpoints) {}

ConnectToVPNServerTask::~ConnectToVPNServerTask() = default;

void ConnectToVPNServerTask::connectToManagementInterface() {
    // Tracked by the task's weak pointer: a slot never runs on a task that is gone, and a task
    // that is running a slot stays alive until it returns.
    const std::weak_ptr<ConnectToVPNServerTask> self =
        std::static_pointer_cast<ConnectToVPNServerTask>(shared_from_this());
    using StateSlot = qvOVPN::ManagementInterface::StateSignal::slot_type;
    using VoidSlot = qvOVPN::ManagementInterface::VoidSignal::slot_type;
    using TextSlot = qvOVPN::ManagementInterface::TextSignal::slot_type;
    connections_.emplace_back(managementInterface_.stateChanged().connect(
        StateSlot([this](qvOVPN::Model::State::Value state) { onOpenVPNStateChanged(state); }).track_foreign(self)));
    connections_.emplace_back(managementInterface_.clientDisconnected().connect(
        VoidSlot([this] { onOpenVPNTerminated(); }).track_foreign(self)));
    connections_.emplace_back(managementInterface_.authenticationFailed().connect(
        VoidSlot([this] { onAttemptRefused(); }).track_foreign(self)));
    connections_.emplace_back(managementInterface_.fatal().connect(
        TextSlot([this](const std::string&) { onAttemptRefused(); }).track_foreign(self)));
    connections_.emplace_back(managementInterface_.clientConnected().connect(
        VoidSlot([this] { onOpenVPNHeard(); }).track_foreign(self)));
}

void ConnectToVPNServerTask::onOpenVPNHeard() {
    Lock lock(mutex_);
    heard_ = true;
}

// Under mutex_: OpenVPN ended before it reached the management port. The attempt is over; the
// exit is the attempt's FATAL.
bool ConnectToVPNServerTask::endedUnheard() {
    if (heard_ || !openVPNProcess_ || openVPNProcess_->isRunning()) return false;
    const int code = openVPNProcess_->exitCode();
    openVPNProcess_.reset();
    endedUnheardText_ = "OpenVPN ended (exit code " + std::to_string(code) +
                        ") before it reached the management interface";
    QV_LOG_ERROR(kLog, endedUnheardText_ << "; see its output for why.");
    return true;
}

std::string ConnectToVPNServerTask::endedUnheardText() const {
    Lock lock(mutex_);
    return endedUnheardText_;
}

std::string ConnectToVPNServerTask::name() const { return "vpn-connect"; }

void ConnectToVPNServerTask::run() {
    bool succeeded = false;
    qvNET::Endpoint first;
    {
        Lock lock(mutex_);
        if (finished_ && !launched_) {
            QV_LOG_INFO(kLog, "The connection attempt was cancelled before it began; OpenVPN is not started.");
        } else if (!launched_) {
            launchUnderLock();
        }
        const auto limit = settingMilliseconds(qvCOR::Setting::VPNConnectTimeout);
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(limit.count());
        const auto poll = boost::chrono::milliseconds(kEarlyExitPoll.count());
        while (!finished_) {
            // Until OpenVPN is heard on the management port, only its exit would tell that it
            // gave up (a configuration it refuses): look every poll step.
            const bool watch = !heard_ && openVPNProcess_;
            const auto wake = watch ? std::min(deadline, boost::chrono::steady_clock::now() + poll) : deadline;
            // An interruption point: a pool that stops interrupts the attempt (onInterrupted).
            if (changed_.wait_until(lock, wake) != boost::cv_status::timeout || finished_) continue;
            if (endedUnheard()) {
                finished_ = true;
                aborted_ = true;
            } else if (boost::chrono::steady_clock::now() >= deadline) {
                QV_LOG_WARN(kLog, "OpenVPN did not connect within " << limit.count()
                                                                       << " milliseconds; the attempt is given up.");
                finished_ = true;
                aborted_ = true;
            }
        }
        if (reported_) return;  // reported on the management thread (a success)
        reported_ = true;
        if (aborted_) {
            endpoints_.clear();
        } else if (succeeded_ && !endpoints_.empty()) {
            succeeded = true;
            first = endpoints_.front();
        }
    }
    ReportGuard guard(*this);
    if (succeeded) {
        connected(first);
    } else {
        noConnectableServers();
    }
}

void ConnectToVPNServerTask::launch() {
    Lock lock(mutex_);
    if (!finished_ && !launched_) launchUnderLock();
}

void ConnectToVPNServerTask::launchUnderLock() {
    launched_ = true;
    if (!startOpenVPN()) finished_ = true;
}

void ConnectToVPNServerTask::markReported() {
    {
        Lock lock(mutex_);
        reportDone_ = true;
    }
    changed_.notify_all();
}

void ConnectToVPNServerTask::onInterrupted() {
    {
        Lock lock(mutex_);
        if (reported_) return;
        reported_ = true;
        finished_ = true;
        aborted_ = true;
        endpoints_.clear();
    }
    QV_LOG_INFO(kLog, "The connection attempt was interrupted.");
    ReportGuard guard(*this);
    noConnectableServers();
}

bool ConnectToVPNServerTask::startOpenVPN() {
    if (endpoints_.empty()) {
        QV_LOG_WARN(kLog, "No VPN server to connect to; OpenVPN is not started.");
        return false;
    }
    const uint16_t port = managementInterface_.port();
    if (port == 0) {
        QV_LOG_ERROR(kLog, "The management interface is not listening; OpenVPN is not started.");
        return false;
    }
    const std::optional<qvAI::AppInfo> info = connectionAppInfo();
    if (!info) {
        QV_LOG_ERROR(kLog, "No application information names OpenVPN's files; OpenVPN is not started.");
        return false;
    }
    const OpenVPNTimers timers = openVPNTimers();
    attemptLimit_ = static_cast<int>(endpoints_.size()) * std::max(1, timers.triesPerServer);
    qvOVPN::Options options;
    fillOptions(options, *info, port, timers);
    QV_LOG_INFO(kLog, "Attempting to connect to " << endpoints_.front().toString());
    options.setEndpoints(endpoints_);
    const std::vector<std::string> arguments = options.arguments();
    if (arguments.empty()) {
        // The options writer logged why; OpenVPN must not run on whatever file is there.
        QV_LOG_ERROR(kLog, "The OpenVPN configuration could not be written; OpenVPN is not started.");
        return false;
    }
    auto process = std::make_shared<qvIPC::Process>(info->path(qvAI::kOpenVPNBinaryPath), arguments);
    // OpenVPN's own output, masked on its way to ours (its user name echo); without a relay
    // pipe to /dev/null, never unmasked to the service's output. Our copy closes at the end.
    qvSYS::FileDescriptor output = output_.sink();
    if (!output.valid()) output.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!output.valid()) {
        QV_LOG_ERROR(kLog, "No place for OpenVPN's output; OpenVPN is not started.");
        return false;
    }
    process->setOutputDescriptor(output.get());
    if (!process->launch()) {
        QV_LOG_ERROR(kLog, "OpenVPN could not be started: "
                                  << qvIPC::quotedPath(info->path(qvAI::kOpenVPNBinaryPath).string()));
        return false;
    }
    openVPNProcess_ = std::move(process);
    return true;
}

void ConnectToVPNServerTask::onOpenVPNStateChanged(qvOVPN::Model::State::Value state) {
    QV_LOG_INFO(kLog, "OpenVPN state: " << qvOVPN::Model::State::toString(state));
    if (state == qvOVPN::Model::State::ReconnectingRestart ||
        state == qvOVPN::Model::State::ReconnectingInitInstance) {
        onAttemptFailed();
        return;
    }
    if (state != qvOVPN::Model::State::Connected) return;
    bool reportHere = false;
    qvNET::Endpoint first;
    {
        Lock lock(mutex_);
        if (finished_) return;
        finished_ = true;
        succeeded_ = true;
        // Cleared here, before OpenVPN's connection can end: once connected, an OpenVPN whose
        // connection ends is gone, and the interface must not listen for it again.
        if (!aborted_) managementInterface_.setKeepListening(false);
        // A success is reported from here, on the management thread, without waking run()
        // first (a thread hand-off less between OpenVPN's CONNECTED and the client); run()
        // then finds it reported and returns. Anything else is still run()'s to report.
        reportHere = !aborted_ && !reported_ && !endpoints_.empty();
        if (reportHere) {
            reported_ = true;
            first = endpoints_.front();
        }
    }
    changed_.notify_all();
    if (reportHere) {
        ReportGuard guard(*this);
        connected(first);
        return;
    }
    Lock lock(mutex_);
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(kHandOverDeadline.count());
    if (!changed_.wait_until(lock, deadline, [this] { return reportDone_; })) {
        QV_LOG_WARN(kLog, "The connection attempt did not report within " << kHandOverDeadline.count()
                                                                             << " milliseconds of OpenVPN connecting.");
    }
}

void ConnectToVPNServerTask::onOpenVPNTerminated() {
    std::shared_ptr<qvIPC::Process> process;
    {
        Lock lock(mutex_);
        process = std::move(openVPNProcess_);
    }
    if (process) {
        const int code = endOpenVPNProcess(*process);
        QV_LOG_INFO(kLog, "OpenVPN disconnected with status " << code);
    }
    finishWith(false);
}

// OpenVPN restarts after a server failed it. Once every server had its tries, OpenVPN is told
// to end, and its end ends the attempt. (An established tunnel is the runner's: it retries
// without a bound.)
void ConnectToVPNServerTask::onAttemptFailed() {
    int failed = 0;
    {
        Lock lock(mutex_);
        if (finished_ || givingUp_) return;
        failed = ++failedAttempts_;
        if (failed < attemptLimit_) return;
        givingUp_ = true;
    }
    QV_LOG_INFO(kLog, "OpenVPN failed " << failed << " connection attempts over the servers of the list; "
                                           << "the attempt is given up.");
    managementInterface_.sendSignal(qvOVPN::Command::Signal::Term);
}

void ConnectToVPNServerTask::onAttemptRefused() {
    Lock lock(mutex_);
    aborted_ = true;
}

void ConnectToVPNServerTask::abort() { finishWith(true); }

void ConnectToVPNServerTask::finishWith(bool aborted) {
    {
        Lock lock(mutex_);
        if (aborted) aborted_ = true;
        finished_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<qvIPC::Process> ConnectToVPNServerTask::takeOpenVPNProcess() {
    Lock lock(mutex_);
    return std::move(openVPNProcess_);
}

std::shared_ptr<qvIPC::Process> ConnectToVPNServerTask::openVPNProcess() const {
    Lock lock(mutex_);
    return openVPNProcess_;
}

bool ConnectToVPNServerTask::finished() const {
    Lock lock(mutex_);
    return finished_;
}

}  // namespace qvVPN
