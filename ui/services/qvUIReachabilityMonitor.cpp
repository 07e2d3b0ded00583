/*
 * Runs the monitor's flow. Reports from the OS notifier start a probe or clear the available flag.
 * Each probe result is looked up in a verdict table that logs, emits a signal, schedules a retry
 * or starts the unblocking test, and the unblocking test's end sets the flag and emits
 * connectionAvailable. Reports from other threads enter through the implementation's on...
 * handlers, which post the real work to the GUI thread through `tasks`, so the stored probe,
 * unblocking task and retry timer change only there. start() must run before OS reports arrive.
 */
#include "qvUIReachabilityMonitor.h"

#include <QTimer>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvDISCUnblockTask.h"
#include "qvNETInternetConnectionNotifier.h"
#include "qvNETNCSITask.h"
#include "qvUIReachabilityMonitorImpl.h"

namespace qvUI {

namespace {

using TaskPtr = ReachabilityMonitor::Impl::TaskPtr;
using WeakTask = ReachabilityMonitor::Impl::WeakTask;

ReachabilityMonitor::Parts withDefaults(ReachabilityMonitor::Parts parts) {
    // Each empty part gets the real implementation, so a test can replace any one factory and keep
    // the rest.
    if (!parts.notifier) parts.notifier = [] { return std::make_shared<qvNET::InternetConnectionNotifier>(); };
    if (!parts.probe) parts.probe = []() -> TaskPtr { return std::make_shared<qvNET::NCSITask>(); };
    if (!parts.probeResult) {
        // Only valid for a task made by the default probe factory, since it casts the task to
        // NCSITask.
        parts.probeResult = [](qvCOR::AsyncTask& task) {
            return static_cast<int>(static_cast<qvNET::NCSITask&>(task).ncsi().result());
        };
    }
    if (!parts.unblock) {
        // The two functions are connected before the task is returned, so the caller never starts
        // an unwired test.
        parts.unblock = [](std::function<void()> started, std::function<void()> finished) -> TaskPtr {
            auto task = std::make_shared<qvDISC::UnblockTask>();
            task->unblockingStarted.connect(started);
            task->unblockingFinished.connect(finished);
            return task;
        };
    }
    return parts;
}

enum class Then { Nothing, Retry, Unblock };
enum class Level { None, Info, Warn };

// One row per probe result.
struct Verdict {
    int result;
    Level level;
    const char* message;
    void (ReachabilityMonitor::*signal)();
    Then then;
};

// Looked up by result in determineNetworkStatus; a result with no row is only logged as unknown.
const Verdict kVerdicts[] = {
    {0, Level::None, "", nullptr, Then::Nothing},
    {1, Level::None, "", nullptr, Then::Retry},
    {2, Level::Warn, "ReachabilityMonitor: Encountered HTTP Proxy.", &ReachabilityMonitor::connectionHTTPProxyDetected,
     Then::Retry},
    {3, Level::Info, "NCSI test passed OK.", nullptr, Then::Unblock},
    {4, Level::Warn, "ReachabilityMonitor: WiFi hotspot detected.  Trying again in 15 seconds.",
     &ReachabilityMonitor::connectionHotspotDetected, Then::Retry},
};

}  // namespace

using Impl = ReachabilityMonitor::Impl;

Impl::Impl(ReachabilityMonitor* monitor, Parts made) : owner(monitor), parts(std::move(made)) {}

void Impl::post(std::function<void(Impl&)> work) {
    // work is copied into the posted lambda, so callers may pass temporaries from another thread.
    tasks.post([this, work] { work(*this); });
}

void Impl::onOSDetectedNetworkConnectionAvailable() {
    QV_LOG_DEBUG(kLog, "OS detected network connection available.");
    post([](Impl& impl) { impl.handleOSDetectedNetworkConnection(); });
}

void Impl::handleOSDetectedNetworkConnection() {
    QV_LOG_DEBUG(kLog, "Starting NCSI loop");
    owner->startNetworkTest();
}

void Impl::onOSDetectedNetworkConnectionUnavailable() {
    QV_LOG_DEBUG(kLog, "OS detected network connection unavailable.");
    post([](Impl& impl) { impl.handleOSDetectedNetworkLoss(); });
}

void Impl::handleOSDetectedNetworkLoss() {
    available = false;
    emit owner->connectionUnavailable();
}

void Impl::onNetworkTestingComplete(const WeakTask& done) {
    QV_LOG_INFO(kLog, "Network Testing Complete.");
    const TaskPtr task = done.lock();
    // The result is read here, on the reporting thread, while the locked pointer keeps the task
    // alive. A task already gone gives 0, which the table maps to no action.
    const int result = task ? parts.probeResult(*task) : 0;
    // The task is captured by shared pointer, so the comparison below stays valid until the posted
    // work runs.
    post([task, result](Impl& impl) {
        // Cleared only when it is still the stored probe, so a newer probe started since then
        // stays in place.
        if (impl.probe == task) impl.probe.reset();
        impl.owner->determineNetworkStatus(result);
    });
}

void Impl::onNetworkTestingInterrupted(const WeakTask& done) {
    QV_LOG_INFO(kLog, "Network Testing Interrupted.");
    const TaskPtr task = done.lock();
    post([task](Impl& impl) {
        if (impl.probe == task) impl.probe.reset();
    });
}

void Impl::onUnblockNetworkTestingComplete(const WeakTask& done) {
    const TaskPtr task = done.lock();
    post([task](Impl& impl) {
        QV_LOG_INFO(kLog, "Unblock API testing complete.");
        if (impl.unblock == task) impl.unblock.reset();
        // The flag is set and connectionAvailable emitted whatever the test found, for completion
        // and interruption alike.
        impl.available = true;
        emit impl.owner->connectionAvailable();
    });
}

void Impl::scheduleRetry() {
    // Deleting the old timer (a no-op when null) makes a new retry replace a pending one instead
    // of adding a second.
    delete retry;
    retry = new QTimer(owner);
    QObject::connect(retry, &QTimer::timeout, owner, &ReachabilityMonitor::startNetworkTest);
    retry->setSingleShot(true);
    retry->start(kRetryMilliseconds);
}

void Impl::stopRetry() {
    if (retry == nullptr) return;
    retry->stop();
    delete retry;
    retry = nullptr;
}

void Impl::cancelUnblock() {
    if (!unblock) return;
    // Waiting for completion blocks the GUI thread until the cancelled task has ended, so reset()
    // never drops a task that is still running.
    unblock->cancel();
    unblock->waitForCompletion();
    unblock.reset();
}

namespace {

// A handler of the implementation for a source on another thread, called while the monitor is
// open.
template <typename... Arguments>
std::function<void(Arguments...)> whileOpen(Impl& impl, void (Impl::*handler)(Arguments...)) {
    Impl* const self = &impl;
    // The wrapper from `tasks` drops calls once the monitor is closed, so a late report never
    // reaches a destroyed implementation.
    return impl.tasks.whileOpen([self, handler](Arguments... arguments) { (self->*handler)(arguments...); });
}

}  // namespace

ReachabilityMonitor::ReachabilityMonitor(bool deferTesting, Parts parts)
    : impl_(std::make_unique<Impl>(this, withDefaults(std::move(parts)))) {
    // With deferTesting set, no probe runs until startNetworkTest is called; OS reports still need
    // start().
    if (!deferTesting) startNetworkTest();
}

ReachabilityMonitor::~ReachabilityMonitor() {
    // `tasks` is closed before stop(), so reports that arrive while stop() waits for the
    // unblocking task are dropped.
    impl_->tasks.close();
    stop();
}

void ReachabilityMonitor::start() {
    // Each call makes a new notifier; resetting the pointer in stop() releases it.
    impl_->notifier = impl_->parts.notifier();
    impl_->notifier->networkAvailable().connect(whileOpen(*impl_, &Impl::onOSDetectedNetworkConnectionAvailable));
    impl_->notifier->networkUnavailable().connect(whileOpen(*impl_, &Impl::onOSDetectedNetworkConnectionUnavailable));
    impl_->notifier->start();
}

void ReachabilityMonitor::stop() {
    impl_->notifier.reset();
    // The flag is set back to true without emitting a signal.
    impl_->available = true;
    impl_->cancelUnblock();
    impl_->stopRetry();
}

bool ReachabilityMonitor::isConnectionAvailable() const { return impl_->available; }

QTimer* ReachabilityMonitor::retryTimer() const { return impl_->retry; }

void ReachabilityMonitor::startNetworkTest() {
    // A probe that ended without a signal (skipped while queued, dropped by a stopped pool,
    // ended by an error) does not block the next one.
    if (impl_->probe && impl_->probe->isDone()) impl_->probe.reset();
    if (impl_->probe) {
        QV_LOG_INFO(kLog, "Network test already started...");
        return;
    }
    QV_LOG_INFO(kLog, "Connection Monitor: Initiating NCSI Test");
    const TaskPtr probe = impl_->parts.probe();
    impl_->probe = probe;
    // Both signals are connected before start(), so even an immediate completion is seen.
    probe->completed.connect(whileOpen<const WeakTask&>(*impl_, &Impl::onNetworkTestingComplete));
    probe->interrupted.connect(whileOpen<const WeakTask&>(*impl_, &Impl::onNetworkTestingInterrupted));
    probe->start();
}

void ReachabilityMonitor::determineNetworkStatus(int result) {
    for (const Verdict& verdict : kVerdicts) {
        // Example: result 4 logs a warning, emits connectionHotspotDetected and schedules a 15 s
        // retry; result 3 logs at INFO and starts the unblocking test.
        if (verdict.result != result) continue;
        if (verdict.level == Level::Info) QV_LOG_INFO(kLog, verdict.message);
        if (verdict.level == Level::Warn) QV_LOG_WARN(kLog, verdict.message);
        if (verdict.signal != nullptr) emit(this->*verdict.signal)();
        if (verdict.then == Then::Retry) impl_->scheduleRetry();
        if (verdict.then == Then::Unblock) startUnblockNetworkTest();
        return;
    }
    // Any result missing from the table ends here with no signal and no retry.
    QV_LOG_WARN(kLog, "Unknown network test result " << result);
}

void ReachabilityMonitor::startUnblockNetworkTest() {
    // The flag is cleared even when a test already runs and this call returns early.
    impl_->available = false;
    QV_LOG_INFO(kLog, "Set network to unavailable");
    if (impl_->unblock && impl_->unblock->isDone()) impl_->unblock.reset();
    if (impl_->unblock) {
        QV_LOG_INFO(kLog, "Unblock test already started...");
        return;
    }
    QV_LOG_INFO(kLog, "Connection Monitor: Initiating Unblock API Test");
    Impl* const self = impl_.get();
    // These run on the task's thread; they post the emit to the GUI thread and do nothing once the
    // monitor is closed.
    const auto started = self->tasks.whileOpen(
        [self] { self->post([](Impl& impl) { emit impl.owner->connectionUnblockingStarted(); }); });
    const auto finished = self->tasks.whileOpen(
        [self] { self->post([](Impl& impl) { emit impl.owner->connectionUnblockingFinished(); }); });
    const TaskPtr task = impl_->parts.unblock(started, finished);
    impl_->unblock = task;
    // An interrupted test ends like a completed one: the Internet is then reported available.
    task->completed.connect(whileOpen<const WeakTask&>(*impl_, &Impl::onUnblockNetworkTestingComplete));
    task->interrupted.connect(whileOpen<const WeakTask&>(*impl_, &Impl::onUnblockNetworkTestingComplete));
    task->start();
}

void ReachabilityMonitor::cancelUnblockNetworkTest() {
    QV_LOG_INFO(kLog, "Unblock API testing cancelled.");
    // Blocks until a running test has ended.
    impl_->cancelUnblock();
    // The flag is set and the signal emitted even when no test was running.
    impl_->available = true;
    emit connectionAvailable();
}

}  // namespace qvUI
