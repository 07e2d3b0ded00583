// qvUI::ReachabilityMonitor over stand-in probes, unblocking tests and an offline system: the
// verdict table, the 15 s retry (fired at once, never waited for), "unavailable" from the
// notifier's thread, stop during a retry, and cancelled or interrupted unblocking tests.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <boost/thread/thread.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvNETInternetConnectionNotifier.h"
#include "qvNETNetworkSystem.h"
#include "qvNETStopEvent.h"
#include "qvUIFakeMachine.h"
#include "qvUIReachabilityMonitor.h"
#include "qvUIReachabilityMonitorImpl.h"

namespace qvUI {
// Lives in qvUI so it can reach the monitor's impl_ and give the tests its implementation, whose
// handlers they call directly.
struct ReachabilityMonitorProbe {
    static ReachabilityMonitor::Impl& impl(ReachabilityMonitor& monitor) { return *monitor.impl_; }
};
}  // namespace qvUI

namespace {

using qvUI::ReachabilityMonitor;

// A pool task that runs the given work (a held task sleeps until it is cancelled).
class FakeTask : public qvCOR::AsyncTask {
public:
    // Empty by default, so such a task finishes at once; held probes get holdUntilCancelled, and
    // unblocking tests get a started, optional hold, finished sequence.
    std::function<void()> work;
    int result = 0;
    void run() override {
        if (work) work();
    }
};

// boost's sleep_for is an interruption point, so a cancel that interrupts the pool thread ends it
// long before the 60 s bound.
void holdUntilCancelled() { boost::this_thread::sleep_for(boost::chrono::seconds(60)); }

class ReachabilityMonitorTest : public ::testing::Test {
protected:
    // The notifier always sees an offline system, and each probe or unblocking test is recorded
    // under the lock so the test can later inspect or cancel it.
    ReachabilityMonitor::Parts parts() {
        ReachabilityMonitor::Parts made;
        made.notifier = [] {
            return std::make_shared<qvNET::InternetConnectionNotifier>(std::make_shared<qvUITest::FakeNetworkSystem>(qvUITest::FakeNetworkSystem::Offline));
        };
        made.probe = [this] {
            auto task = std::make_shared<FakeTask>();
            // Result and hold are read when the probe is made, so changing probeResult or
            // holdProbe affects only later probes.
            task->result = probeResult;
            if (holdProbe) task->work = holdUntilCancelled;
            std::lock_guard<std::mutex> guard(lock);
            probes.push_back(task);
            return task;
        };
        // The cast holds because every task handed back here comes from made.probe or is a
        // FakeTask built by the test.
        made.probeResult = [](qvCOR::AsyncTask& task) { return static_cast<FakeTask&>(task).result; };
        made.unblock = [this](std::function<void()> started, std::function<void()> finished) {
            auto task = std::make_shared<FakeTask>();
            // Copied so the work run on the pool thread never reads the fixture's flag.
            const bool hold = holdUnblock;
            task->work = [started, finished, hold] {
                started();
                if (hold) holdUntilCancelled();
                finished();
            };
            std::lock_guard<std::mutex> guard(lock);
            unblocks.push_back(task);
            return task;
        };
        return made;
    }
    // Locked because probes are pushed from whichever thread the monitor asks for a probe on.
    size_t probeCount() {
        std::lock_guard<std::mutex> guard(lock);
        return probes.size();
    }

    // Cancels each recorded task so held work does not keep running after the test ends.
    void TearDown() override {
        for (auto& task : probes) task->cancel();
        for (auto& task : unblocks) task->cancel();
    }

    std::mutex lock;
    std::vector<std::shared_ptr<FakeTask>> probes;
    std::vector<std::shared_ptr<FakeTask>> unblocks;
    // Copied into each new probe; 4 is the result later tests use to get a hotspot verdict.
    int probeResult = 0;
    bool holdProbe = false;
    // Makes each new unblocking test sleep between started and finished until it is cancelled.
    bool holdUnblock = false;
};

TEST_F(ReachabilityMonitorTest, VerdictOfEachProbeResult) {
    struct Case {
        int result;
        int hotspot, proxy, available;
        bool retry;
    };
    // Each row is result, hotspot, proxy, available, retry: result 2 gives one proxy signal and a
    // retry, result 3 gives available and no retry, result 0 gives nothing.
    const Case cases[] = {
        {0, 0, 0, 0, false}, {1, 0, 0, 0, true}, {2, 0, 1, 0, true}, {3, 0, 0, 1, false}, {4, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh monitor per row keeps signal counts and the retry timer separate; constructed
        // with true it makes no probe, as the last check of each row confirms.
        ReachabilityMonitor monitor(true, parts());
        QSignalSpy hotspot(&monitor, &ReachabilityMonitor::connectionHotspotDetected);
        QSignalSpy proxy(&monitor, &ReachabilityMonitor::connectionHTTPProxyDetected);
        QSignalSpy available(&monitor, &ReachabilityMonitor::connectionAvailable);
        QSignalSpy unavailable(&monitor, &ReachabilityMonitor::connectionUnavailable);
        QSignalSpy finished(&monitor, &ReachabilityMonitor::connectionUnblockingFinished);
        monitor.determineNetworkStatus(c.result);
        // Not yet available even for result 3: availability is reported only when the unblocking
        // test it leads to finishes.
        EXPECT_FALSE(monitor.isConnectionAvailable()) << c.result;
        if (c.available != 0) {
            EXPECT_TRUE(available.wait(10000)) << c.result;
            EXPECT_TRUE(monitor.isConnectionAvailable());
            EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
        }
        EXPECT_EQ(hotspot.count(), c.hotspot) << c.result;
        EXPECT_EQ(proxy.count(), c.proxy) << c.result;
        EXPECT_EQ(available.count(), c.available) << c.result;
        EXPECT_EQ(unavailable.count(), 0) << c.result;
        // Only results that arm a retry leave a timer, and it must be single-shot, 15000 ms and
        // already running.
        QTimer* retry = monitor.retryTimer();
        ASSERT_EQ(retry != nullptr, c.retry) << c.result;
        if (retry != nullptr) {
            EXPECT_TRUE(retry->isActive());
            EXPECT_TRUE(retry->isSingleShot());
            EXPECT_EQ(retry->interval(), 15000);
        }
        // A verdict alone starts no probe; probing again is left to the retry timer.
        EXPECT_EQ(probeCount(), 0u);
    }
}

TEST_F(ReachabilityMonitorTest, RetryProbesAgainAndAPersistingHotspotIsReportedAgain) {
    probeResult = 4;
    ReachabilityMonitor monitor(true, parts());
    QSignalSpy hotspot(&monitor, &ReachabilityMonitor::connectionHotspotDetected);
    monitor.determineNetworkStatus(4);
    QTimer* first = monitor.retryTimer();
    ASSERT_NE(first, nullptr);
    // Restarting with interval 0 fires the pending retry on the next turn of the loop.
    first->start(0);  // the 15 s, elapsed at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotspot.count() == 2; }, 10000));
    // The retry made exactly one probe; its result 4 produced the second hotspot signal and a new
    // retry timer.
    EXPECT_EQ(probeCount(), 1u);
    ASSERT_NE(monitor.retryTimer(), nullptr);
    EXPECT_TRUE(monitor.retryTimer()->isActive());
    // The fired single-shot timer was replaced rather than reused, so only one QTimer child
    // remains.
    EXPECT_EQ(monitor.findChildren<QTimer*>().size(), 1);  // the previous timer is gone
}

TEST_F(ReachabilityMonitorTest, OneProbeAtATimeAndAnImmediateTestWithoutDeferral) {
    holdProbe = true;
    // With false the constructor probes at once, and holdProbe keeps that probe outstanding.
    ReachabilityMonitor monitor(false, parts());
    EXPECT_EQ(probeCount(), 1u);
    monitor.startNetworkTest();
    // A test requested while a probe is outstanding neither starts nor queues a second one.
    EXPECT_EQ(probeCount(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probes[0]->isRunning(); }, 10000));
    probes[0]->cancel();  // interrupted: no verdict, the next test may start
    // Retried inside the wait because the cancelled probe is forgotten asynchronously; once it is,
    // startNetworkTest makes the second probe.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            monitor.startNetworkTest();
            return probeCount() == 2;
        },
        10000));
    // An interrupted probe gives no verdict, so no retry was armed.
    EXPECT_EQ(monitor.retryTimer(), nullptr);
    // Cancelled at once (skipped while queued, or interrupted): never a stuck probe.
    probes[1]->cancel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            monitor.startNetworkTest();
            return probeCount() == 3;
        },
        10000));
}

TEST_F(ReachabilityMonitorTest, StopDuringARetryStopsTheTimer) {
    ReachabilityMonitor monitor(true, parts());
    monitor.determineNetworkStatus(1);
    ASSERT_NE(monitor.retryTimer(), nullptr);
    monitor.stop();
    EXPECT_EQ(monitor.retryTimer(), nullptr);
    for (QTimer* timer : monitor.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    // After stop the monitor reports the connection available, and the 50 ms wait shows no probe
    // starts afterwards.
    EXPECT_TRUE(monitor.isConnectionAvailable());
    QTest::qWait(50);
    EXPECT_EQ(probeCount(), 0u);
}

TEST_F(ReachabilityMonitorTest, AnInterruptedUnblockingTestStillEndsInAvailable) {
    holdUnblock = true;
    ReachabilityMonitor monitor(true, parts());
    QSignalSpy started(&monitor, &ReachabilityMonitor::connectionUnblockingStarted);
    QSignalSpy available(&monitor, &ReachabilityMonitor::connectionAvailable);
    monitor.determineNetworkStatus(3);
    ASSERT_TRUE(started.wait(10000));
    EXPECT_FALSE(monitor.isConnectionAvailable());
    unblocks[0]->cancel();  // as when every running pool task is cancelled
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.count() == 1; }, 10000));
    EXPECT_TRUE(monitor.isConnectionAvailable());
    // A new request replaces the interrupted test, giving a second recorded task and marking the
    // connection unavailable until it ends.
    monitor.startUnblockNetworkTest();  // not stuck on the interrupted one
    EXPECT_EQ(unblocks.size(), 2u);
    EXPECT_FALSE(monitor.isConnectionAvailable());

    // Cancelling a running test reports the Internet available at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 2; }, 10000));
    // Made while the second test is held; available is emitted before this call returns, as the
    // immediate count shows, and the task ends up done.
    monitor.cancelUnblockNetworkTest();
    EXPECT_EQ(available.count(), 2);
    EXPECT_TRUE(monitor.isConnectionAvailable());
    EXPECT_TRUE(unblocks[1]->isDone());
}

TEST_F(ReachabilityMonitorTest, OfflineMachineIsReportedUnavailableFromTheNotifierThreadWithoutAProbe) {
    ReachabilityMonitor monitor(true, parts());
    QSignalSpy unavailable(&monitor, &ReachabilityMonitor::connectionUnavailable);
    monitor.start();
    // Right after start the notifier sees the offline system and reports unavailable without the
    // monitor probing.
    ASSERT_TRUE(unavailable.wait(10000));
    EXPECT_FALSE(monitor.isConnectionAvailable());
    EXPECT_EQ(probeCount(), 0u);
    monitor.stop();
}

}  // namespace

namespace {

// Runs a handler on a thread of its own, as the OS notifier or a pool thread calls it.
void onAnotherThread(const std::function<void()>& handler) { std::thread(handler).join(); }

// The handlers by their names, each called from another thread: what they report reaches the
// GUI thread (nothing is emitted on the reporting thread).
TEST_F(ReachabilityMonitorTest, TheNamedHandlersCarryEachReportToTheGuiThread) {
    // Held so the probe started by the available handler stays outstanding until the test
    // interrupts it.
    holdProbe = true;
    ReachabilityMonitor monitor(true, parts());
    ReachabilityMonitor::Impl& impl = qvUI::ReachabilityMonitorProbe::impl(monitor);
    QSignalSpy unavailable(&monitor, &ReachabilityMonitor::connectionUnavailable);
    QSignalSpy hotspot(&monitor, &ReachabilityMonitor::connectionHotspotDetected);
    QSignalSpy available(&monitor, &ReachabilityMonitor::connectionAvailable);

    onAnotherThread([&] { impl.onOSDetectedNetworkConnectionUnavailable(); });
    // The handler has already returned on its thread, yet the count is still zero: the signal
    // arrives later through the GUI thread's loop.
    EXPECT_EQ(unavailable.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() == 1; }, 10000));

    onAnotherThread([&] { impl.onOSDetectedNetworkConnectionAvailable(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probeCount() == 1; }, 10000)) << "a probe starts";
    std::shared_ptr<FakeTask> running;
    {
        std::lock_guard<std::mutex> guard(lock);
        running = probes.front();
    }
    // It is interrupted: forgotten, so the next test starts a new probe.
    onAnotherThread([&] { impl.onNetworkTestingInterrupted(running); });
    QTest::qWait(50);
    monitor.startNetworkTest();
    EXPECT_EQ(probeCount(), 2u);

    // A finished task that was never recorded as a probe, carrying result 4, feeds the completion
    // handler the hotspot verdict directly.
    auto finished = std::make_shared<FakeTask>();
    finished->result = 4;
    onAnotherThread([&] { impl.onNetworkTestingComplete(finished); });
    EXPECT_EQ(hotspot.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotspot.count() == 1; }, 10000)) << "the verdict of result 4";
    EXPECT_NE(monitor.retryTimer(), nullptr);

    // The same task is reused for the unblocking handler; the call itself is what leads to
    // available on the GUI thread.
    onAnotherThread([&] { impl.onUnblockNetworkTestingComplete(finished); });
    EXPECT_EQ(available.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.count() == 1; }, 10000));
    EXPECT_TRUE(monitor.isConnectionAvailable());
}

}  // namespace
