#pragma once
// qvUI::ReachabilityMonitor::Impl: the monitor's state and the handlers of its three sources,
// by name. The on... handlers run on the thread that reports (the OS notifier's thread, a pool
// thread) and only log, read their task and post; the handle... functions and every change of
// the stored tasks, the timer and the signals run on the GUI thread. Every source reaches the
// handlers through `tasks` (qvUIWindowTasks.h), which the monitor's destructor closes first: a
// report that arrives later is dropped. The class: qvUIReachabilityMonitor.h.
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "qvUIReachabilityMonitor.h"
#include "qvUIWindowTasks.h"

namespace qvUI {

struct ReachabilityMonitor::Impl {
    using TaskPtr = std::shared_ptr<qvCOR::AsyncTask>;
    using WeakTask = std::weak_ptr<qvCOR::AsyncTask>;

    Impl(ReachabilityMonitor* monitor, Parts made);

    // The OS notifier (its thread): a network with Internet access exists, or none does.
    void onOSDetectedNetworkConnectionAvailable();
    void handleOSDetectedNetworkConnection();
    void onOSDetectedNetworkConnectionUnavailable();
    void handleOSDetectedNetworkLoss();
    // The probe's end (a pool thread): its result is judged on the GUI thread.
    void onNetworkTestingComplete(const WeakTask& done);
    void onNetworkTestingInterrupted(const WeakTask& done);
    // The unblocking test's end, completed or interrupted (a pool thread).
    void onUnblockNetworkTestingComplete(const WeakTask& done);

    // Runs work on the GUI thread; dropped when the monitor is gone by then.
    void post(std::function<void(Impl&)> work);
    void scheduleRetry();
    void stopRetry();
    void cancelUnblock();

    ReachabilityMonitor* owner;
    std::atomic<bool> available{false};
    WindowTasks tasks;
    Parts parts;
    std::shared_ptr<qvNET::InternetConnectionNotifier> notifier;
    TaskPtr probe;
    TaskPtr unblock;
    QTimer* retry = nullptr;
};

}  // namespace qvUI
