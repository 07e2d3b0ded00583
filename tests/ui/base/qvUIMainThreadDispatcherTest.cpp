// qvUI::MainThreadDispatcher: posting order from a worker, no inline run, empty and orphaned calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

#include "qvUIMainThreadDispatcher.h"

namespace {

// Runs the event loop until the condition holds or ten seconds pass.
template <typename Condition>
bool processUntil(Condition condition) {
    // Each processEvents call spends at most 10 ms, so the condition is checked again at least
    // that often until 10000 ms have passed.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The condition is checked once more, so a result that became true right at the deadline still
    // counts.
    return condition();
}

TEST(MainThreadDispatcher, CallsPostedFromAWorkerRunOnTheGuiThreadInPostingOrder) {
    qvUI::MainThreadDispatcher dispatcher;
    const int kCalls = 200;
    std::vector<int> order;
    bool allOnGuiThread = true;
    QThread* gui = QThread::currentThread();
    // All 200 calls are posted before any runs, since the worker is joined first. order and
    // allOnGuiThread are only touched by the calls themselves, on the GUI thread.
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            dispatcher.post([&, i] {
                order.push_back(i);
                allOnGuiThread = allOnGuiThread && QThread::currentThread() == gui;
            });
        }
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return order.size() == kCalls; }));
    // Each index at its own position shows the calls ran first in, first out.
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(order[i], i);
    EXPECT_TRUE(allOnGuiThread);
}

TEST(MainThreadDispatcher, ACallPostedOnTheGuiThreadRunsOnALaterTurnNotInsidePost) {
    qvUI::MainThreadDispatcher dispatcher;
    bool ran = false;
    dispatcher.post([&] { ran = true; });
    // Even from the GUI thread, post only queues the call.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(processUntil([&] { return ran; }));
}

// Counts the queued calls that reach an object.
struct QueuedCalls : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Queued invocations reach the object as MetaCall events, so this counts what was queued.
        // Returning false lets each event through to the dispatcher.
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

TEST(MainThreadDispatcher, AnEmptyCallableIsDroppedBeforeItIsQueued) {
    // Queued, it would be called on the loop's turn: an empty callable throws there, out of the
    // event loop.
    qvUI::MainThreadDispatcher dispatcher;
    QueuedCalls calls;
    dispatcher.installEventFilter(&calls);
    bool ran = false;
    dispatcher.post(qvUI::MainThreadDispatcher::Callback());
    dispatcher.post([&] { ran = true; });
    ASSERT_TRUE(processUntil([&] { return ran; }));
    // One more turn, so a further queued call would have been counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count, 1) << "only the call that holds something";
}

TEST(MainThreadDispatcher, ACallOfADeadDispatcherNeverRuns) {
    int runs = 0;
    {
        qvUI::MainThreadDispatcher dispatcher;
        dispatcher.post([&] { ++runs; });
    }
    // The witness's call is queued after the dead dispatcher's. Once it has run, the earlier call
    // had its turn and did not run.
    qvUI::MainThreadDispatcher witness;
    bool witnessRan = false;
    witness.post([&] { witnessRan = true; });
    ASSERT_TRUE(processUntil([&] { return witnessRan; }));
    EXPECT_EQ(runs, 0);
}

TEST(MainThreadDispatcher, TheCallbackTypeIsRegisteredUnderItsNormalisedName) {
    qvUI::MainThreadDispatcher dispatcher;
    // Qt normalises "void ()" to "void()", so both spellings find the same registered type.
    EXPECT_NE(QMetaType::type("boost::function<void()>"), QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::type("boost::function<void ()>"), QMetaType::type("boost::function<void()>"));
}

}  // namespace
