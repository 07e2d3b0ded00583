#pragma once
// qvUI::ReachabilityMonitor: whether the client can use the Internet, told to the rest of the
// client through Qt signals. Three sources:
//   - the system's verdict (qvNET::InternetConnectionNotifier): a network with Internet access
//     exists (-> probe) or none does (-> flag cleared, connectionUnavailable);
//   - the connectivity probe (qvNET::NCSITask), table below;
//   - after a passed probe, the API host unblocking (qvDISC::UnblockTask), which ends in
//     connectionAvailable whatever it found, also when it is cancelled or interrupted.
//
// Probe result -> verdict (on the GUI thread):
//   0 no verdict          nothing
//   1 no answer           retry
//   2 proxy wants login   WARN, connectionHTTPProxyDetected, retry
//   3 passed              INFO, unblocking test (flag cleared until it ends)
//   4 wrong answer        WARN, connectionHotspotDetected, retry
// A stored probe or unblocking test that is done without having raised a signal (skipped while
// queued, dropped by a stopped pool, ended by an error) is forgotten by the next start, so it
// never blocks later tests.
// The retry is one single-shot timer of 15 s (a child of the monitor, retryTimer()) that calls
// startNetworkTest; a new retry replaces a pending one; stop() stops it.
//
// Threads: the constructor, start, stop, the slots and the verdicts run on the GUI thread. The
// notifier's thread and the pool threads only post to it (qvUI::WindowTasks) through
// the implementation's handlers (onOSDetectedNetworkConnectionAvailable and ...Unavailable,
// onNetworkTestingComplete, onNetworkTestingInterrupted, onUnblockNetworkTestingComplete), so
// the stored tasks and the timer are touched on the GUI thread alone; the signals are emitted
// there. The internet-available flag is atomic: isConnectionAvailable() may be called from
// any thread. cancelUnblockNetworkTest and stop block while a cancelled task ends.
//
// Logger "ui".
#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace qvCOR {
class AsyncTask;
}
namespace qvNET {
class InternetConnectionNotifier;
}

namespace qvUI {

class ReachabilityMonitor : public QObject {
    Q_OBJECT
public:
    // What the monitor makes; the defaults are the real notifier, probe and unblocking test
    // (tests hand in their own).
    struct Parts {
        std::function<std::shared_ptr<qvNET::InternetConnectionNotifier>()> notifier;
        // A probe task and how to read its result once it has completed.
        std::function<std::shared_ptr<qvCOR::AsyncTask>()> probe;
        std::function<int(qvCOR::AsyncTask&)> probeResult;
        // The unblocking test, with its two signals wired to the given functions.
        std::function<std::shared_ptr<qvCOR::AsyncTask>(std::function<void()> started,
                                                        std::function<void()> finished)>
            unblock;
    };
    static const int kRetryMilliseconds = 15000;

    explicit ReachabilityMonitor(bool deferTesting, Parts parts = Parts());
    ~ReachabilityMonitor() override;

    void start();
    void stop();
    bool isConnectionAvailable() const;

    // The verdict of one probe result (the probe's completion posts it; tests call it).
    void determineNetworkStatus(int result);
    // The pending retry, or null.
    QTimer* retryTimer() const;

signals:
    void connectionUnblockingStarted();
    void connectionUnblockingFinished();
    void connectionBlocked();
    void connectionAvailable();
    void connectionHotspotDetected();
    void connectionHTTPProxyDetected();
    void connectionUnavailable();

public slots:
    void startNetworkTest();
    void startUnblockNetworkTest();
    void cancelUnblockNetworkTest();

public:
    struct Impl;  // qvUIReachabilityMonitorImpl.h

private:
    friend struct ReachabilityMonitorProbe;  // tests: the handlers by name
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvUI
