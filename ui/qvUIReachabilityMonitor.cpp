/*
 * Tracks whether the Internet can be reached. An OS notifier reports the network going up or down;
 * each "up" starts a probe task, and the probe's integer result is looked up in a verdict table
 * that logs it, may emit a signal, and then retries, starts an unblock test or does nothing. Task
 * and notifier callbacks hold only a weak pointer to the shared Impl and post their work to the
 * GUI thread; work that runs after the destructor has cleared Impl::owner is dropped. The
 * available flag is false from construction and during an unblock test. It becomes true when that
 * test ends or is cancelled, and on stop().
 */
#include "qvUIReachabilityMonitor.h"

#include <QTimer>

#include <atomic>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvDISCUnblockTask.h"
#include "qvNETInternetConnectionNotifier.h"
#include "qvNETNCSITask.h"
#include "qvUIMainThreadDispatcher.h"

namespace qvUI {

namespace {


using TaskPtr = std::shared_ptr<qvCOR::AsyncTask>;
using WeakTask = std::weak_ptr<qvCOR::AsyncTask>;

// Only empty factories are replaced, so a caller can supply just the parts it wants to swap and
// get the network classes for the rest.
ReachabilityMonitor::Parts withDefaults(ReachabilityMonitor::Parts parts) {
    if (!parts.notifier) parts.notifier = [] { return std::make_shared<qvNET::InternetConnectionNotifier>(); };
    if (!parts.probe) parts.probe = []() -> TaskPtr { return std::make_shared<qvNET::NCSITask>(); };
    if (!parts.probeResult) {
        parts.probeResult = [](qvCOR::AsyncTask& task) {
            // The default reader pairs with the default probe: it downcasts to NCSITask and turns
            // its result into the int that kVerdicts matches on.
            return static_cast<int>(static_cast<qvNET::NCSITask&>(task).ncsi().result());
        };
    }
    if (!parts.unblock) {
        // Both callbacks are connected before the task is returned, so they are in place before
        // the caller starts it.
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
    // The probe result this row matches; a result with no row is only logged as unknown.
    int result;
    Level level;
    const char* message;
    // Signal emitted for this row; null emits nothing.
    void (ReachabilityMonitor::*signal)();
    Then then;
};

// Example: result 4 logs a warning, emits connectionHotspotDetected and arms the retry timer.
// Result 3 logs at info level and starts the unblock test. Result 1 only retries, and result 0
// does nothing.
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

// shared_from_this lets post() hand a strong reference to the queued work, so Impl outlives the
// monitor until that work has run.
struct ReachabilityMonitor::Impl : std::enable_shared_from_this<Impl> {
    ReachabilityMonitor* owner;
    std::atomic<bool> available{false};
    MainThreadDispatcher dispatcher;
    Parts parts;
    std::shared_ptr<qvNET::InternetConnectionNotifier> notifier;
    TaskPtr probe;
    TaskPtr unblock;
    // Made with the monitor as its Qt parent. It stays non-null from the first scheduled retry
    // until stopRetry(), even after it has fired.
    QTimer* retry = nullptr;

    Impl(ReachabilityMonitor* monitor, Parts made) : owner(monitor), parts(std::move(made)) {}

    // Runs work on the GUI thread, the implementation kept alive until then; dropped when the
    // monitor is gone by then.
    void post(std::function<void(Impl&)> work) {
        auto self = shared_from_this();
        dispatcher.post([self, work] {
            // owner is cleared by the monitor's destructor, so work queued before destruction but
            // run afterwards does nothing.
            if (self->owner != nullptr) work(*self);
        });
    }
    // The same from a thread that holds only a weak pointer.
    static void post(const std::weak_ptr<Impl>& weak, std::function<void(Impl&)> work) {
        // If the monitor and its Impl are already gone, the lock fails and the work is dropped.
        if (auto self = weak.lock()) self->post(std::move(work));
    }

    void scheduleRetry() {
        // Replacing the timer keeps at most one retry pending; a second call restarts the wait
        // from zero.
        delete retry;
        retry = new QTimer(owner);
        // On timeout, startNetworkTest runs a fresh probe, unless one is still running.
        QObject::connect(retry, &QTimer::timeout, owner, &ReachabilityMonitor::startNetworkTest);
        retry->setSingleShot(true);
        retry->start(kRetryMilliseconds);
    }

    void stopRetry() {
        if (retry == nullptr) return;
        retry->stop();
        delete retry;
        retry = nullptr;
    }

    void unblockEnded(const TaskPtr& task) {
        QV_LOG_INFO(kLog, "Unblock API testing complete.");
        // Clears the member only if it still holds this task.
        if (unblock == task) unblock.reset();
        // Every end of the unblock test, completed or interrupted, reports the connection
        // available.
        available = true;
        emit owner->connectionAvailable();
    }

    void cancelUnblock() {
        if (!unblock) return;
        unblock->cancel();
        // Blocks until the task has ended, so no unblock task is still running once the pointer is
        // dropped.
        unblock->waitForCompletion();
        unblock.reset();
    }
};

ReachabilityMonitor::ReachabilityMonitor(bool deferTesting, Parts parts)
    : impl_(std::make_shared<Impl>(this, withDefaults(std::move(parts)))) {
    // With deferTesting false, the first probe starts before start() has connected the OS
    // notifier.
    if (!deferTesting) startNetworkTest();
}

ReachabilityMonitor::~ReachabilityMonitor() {
    // stop() runs while owner is still set; any work queued afterwards is then dropped by post's
    // owner check.
    stop();
    impl_->owner = nullptr;
}

void ReachabilityMonitor::start() {
    std::weak_ptr<Impl> weak = impl_;
    impl_->notifier = impl_->parts.notifier();
    impl_->notifier->networkAvailable().connect([weak] {
        QV_LOG_DEBUG(kLog, "OS detected network connection available.");
        Impl::post(weak, [](Impl& impl) {
            QV_LOG_DEBUG(kLog, "Starting NCSI loop");
            impl.owner->startNetworkTest();
        });
    });
    impl_->notifier->networkUnavailable().connect([weak] {
        QV_LOG_DEBUG(kLog, "OS detected network connection unavailable.");
        Impl::post(weak, [](Impl& impl) {
            // Going down clears available at once. The next "up" only starts a probe, and
            // available turns true again only when an unblock test ends or is cancelled.
            impl.available = false;
            emit impl.owner->connectionUnavailable();
        });
    });
    impl_->notifier->start();
}

void ReachabilityMonitor::stop() {
    impl_->notifier.reset();
    // After stop(), isConnectionAvailable answers true.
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
    // A probe still running makes this call a no-op; a later retry or OS report starts the next
    // one.
    if (impl_->probe) {
        QV_LOG_INFO(kLog, "Network test already started...");
        return;
    }
    QV_LOG_INFO(kLog, "Connection Monitor: Initiating NCSI Test");
    std::weak_ptr<Impl> weak = impl_;
    const TaskPtr probe = impl_->parts.probe();
    impl_->probe = probe;
    const auto reader = impl_->parts.probeResult;
    // Connected before probe->start(), so a quick completion is still heard. The result is read in
    // the callback itself with a copied reader, and a task that is already gone reads as 0, which
    // changes nothing.
    probe->completed.connect([weak, reader](WeakTask done) {
        QV_LOG_INFO(kLog, "Network Testing Complete.");
        const TaskPtr task = done.lock();
        const int result = task ? reader(*task) : 0;
        Impl::post(weak, [task, result](Impl& impl) {
            // Frees the slot only if it still holds this probe, so a newer probe is left alone.
            if (impl.probe == task) impl.probe.reset();
            impl.owner->determineNetworkStatus(result);
        });
    });
    // An interrupted probe frees the slot but runs no verdict, so no retry is scheduled.
    probe->interrupted.connect([weak](WeakTask done) {
        QV_LOG_INFO(kLog, "Network Testing Interrupted.");
        const TaskPtr task = done.lock();
        Impl::post(weak, [task](Impl& impl) {
            if (impl.probe == task) impl.probe.reset();
        });
    });
    probe->start();
}

void ReachabilityMonitor::determineNetworkStatus(int result) {
    for (const Verdict& verdict : kVerdicts) {
        if (verdict.result != result) continue;
        if (verdict.level == Level::Info) QV_LOG_INFO(kLog, verdict.message);
        if (verdict.level == Level::Warn) QV_LOG_WARN(kLog, verdict.message);
        if (verdict.signal != nullptr) emit(this->*verdict.signal)();
        if (verdict.then == Then::Retry) impl_->scheduleRetry();
        if (verdict.then == Then::Unblock) startUnblockNetworkTest();
        return;
    }
    // An unknown result arms no retry, so probing waits for the next OS report or an explicit
    // startNetworkTest.
    QV_LOG_WARN(kLog, "Unknown network test result " << result);
}

void ReachabilityMonitor::startUnblockNetworkTest() {
    // Set before the already-started check, so another result 3 while a test runs still marks the
    // network unavailable.
    impl_->available = false;
    QV_LOG_INFO(kLog, "Set network to unavailable");
    if (impl_->unblock && impl_->unblock->isDone()) impl_->unblock.reset();
    if (impl_->unblock) {
        QV_LOG_INFO(kLog, "Unblock test already started...");
        return;
    }
    QV_LOG_INFO(kLog, "Connection Monitor: Initiating Unblock API Test");
    std::weak_ptr<Impl> weak = impl_;
    // Both callbacks post, so the signals are always emitted on the GUI thread.
    const auto started = [weak] { Impl::post(weak, [](Impl& impl) { emit impl.owner->connectionUnblockingStarted(); }); };
    const auto finished = [weak] {
        Impl::post(weak, [](Impl& impl) { emit impl.owner->connectionUnblockingFinished(); });
    };
    const TaskPtr task = impl_->parts.unblock(started, finished);
    impl_->unblock = task;
    // An interrupted test ends like a completed one: the Internet is then reported available.
    const auto ended = [weak](WeakTask done) {
        const TaskPtr ending = done.lock();
        Impl::post(weak, [ending](Impl& impl) { impl.unblockEnded(ending); });
    };
    task->completed.connect(ended);
    task->interrupted.connect(ended);
    task->start();
}

void ReachabilityMonitor::cancelUnblockNetworkTest() {
    QV_LOG_INFO(kLog, "Unblock API testing cancelled.");
    impl_->cancelUnblock();
    // Set after cancelUnblock() has waited for the task to end.
    impl_->available = true;
    emit connectionAvailable();
}

}  // namespace qvUI
