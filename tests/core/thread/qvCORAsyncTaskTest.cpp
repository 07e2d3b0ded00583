/*
 * Checks AsyncTask on the shared pool and on small private AsyncTaskThreadPools. start hands a
 * task to the shared pool, which keeps it alive, runs it on a worker and signals completed or,
 * when interrupted, interrupted. waitForCompletion blocks until the task is done. FunctionTask
 * writes each step as "run:", "completed:", "onInterrupted:" or "interrupted:" plus its label into
 * a Journal, so tests compare sequences of entries. A Gate holds a task until it is opened, and
 * eventually polls a condition up to a limit. Tests that shut a pool down use a private pool.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvCORTestTasks.h"
#include "qvCORLogBudget.h"
#include "qvTESTLogCapture.h"
#include "qvTESTEventually.h"

using qvCOR::AsyncTaskThreadPool;
using qvTEST::FunctionTask;
using qvTEST::Gate;
using qvTEST::Journal;
using Entries = std::vector<std::string>;

namespace {

using qvTEST::eventually;

// Returns false if the task is not done within eventually's limit, so an ASSERT fails instead of
// hanging.
bool doneSoon(const qvCOR::AsyncTaskPtr& task) {
    return eventually([&] { return task->isDone(); });
}

// A pool of its own with few threads, so a test can saturate it.
class SmallPoolTest : public ::testing::Test {
protected:
    // The gate is captured by reference, so it must stay alive for as long as the task may wait on
    // it.
    std::shared_ptr<FunctionTask> blocker(const std::string& label, Gate& gate) {
        return std::make_shared<FunctionTask>(label, journal, [&gate] { gate.wait(); });
    }
    // True once the task's "run:" entry shows up in the journal, polled until eventually's limit.
    bool isRunning(const std::string& label) {
        return eventually([&] {
            for (const auto& entry : journal.entries()) {
                if (entry == "run:" + label) return true;
            }
            return false;
        });
    }

    // journal is declared before pool, so the pool is destroyed first and its workers still find
    // the journal alive while it shuts down.
    Journal journal;
    // One worker, so a second task stays queued while the first is blocked on a gate.
    AsyncTaskThreadPool pool{1};
};

}  // namespace

TEST(AsyncTask, CompletesOnAPoolThreadAndSignalsOnceWithItself) {
    Journal journal;
    std::atomic<bool> onCallerThread{true};
    const auto caller = boost::this_thread::get_id();
    auto task = std::make_shared<FunctionTask>("plain", journal, [&] {
        onCallerThread = boost::this_thread::get_id() == caller;
    });
    task->start();
    task->waitForCompletion();
    // Exactly one completed entry, and no interrupted entry.
    EXPECT_EQ(journal.entries(), (Entries{"run:plain", "completed:plain"}));
    EXPECT_FALSE(onCallerThread.load());
    EXPECT_FALSE(task->isCancelled());
}

// The only owning pointer leaves scope while the task is still blocked, yet the weak_ptr stays
// valid. The pool holds a reference until the run is over.
TEST(AsyncTask, ThePoolKeepsAStartedTaskAlive) {
    Journal journal;
    Gate gate;
    std::weak_ptr<FunctionTask> weak;
    {
        auto task = std::make_shared<FunctionTask>("orphan", journal, [&] { gate.wait(); });
        weak = task;
        task->start();
    }
    ASSERT_FALSE(weak.expired());
    gate.open();
    // The pool drops its reference on the worker after the run, so this is polled and not checked
    // at once.
    ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    EXPECT_EQ(journal.entries(), (Entries{"run:orphan", "completed:orphan"}));
}

// Work a user's request started goes on in that user's share of the log on the pool thread;
// a task started outside any user's scope charges nobody.
TEST(AsyncTask, RunsInTheLogScopeItWasStartedIn) {
    using Budget = qvCOR::LogBudget;
    // The clock is fixed, so no log window ends during the test.
    Budget budget{[] { return Budget::Clock::time_point(); }};
    Journal journal;
    // Shared through a pointer, so each task's copy of record appends to the same vector.
    const auto seen = std::make_shared<std::vector<std::optional<Budget::Source>>>();
    const auto record = [seen] { seen->push_back(Budget::Scope::current().source); };
    auto charged = std::make_shared<FunctionTask>("charged", journal, record);
    {
        const Budget::Scope scope(Budget::Source::member(1000), budget);
        // The scope ends right after start, yet the task still sees member(1000). start takes the
        // scope that is current when it is called.
        charged->start();
    }
    charged->waitForCompletion();
    auto free = std::make_shared<FunctionTask>("free", journal, record);
    free->start();
    free->waitForCompletion();
    // The order is certain because each task is waited for before the next one starts.
    EXPECT_EQ(*seen, (std::vector<std::optional<Budget::Source>>{Budget::Source::member(1000), std::nullopt}));
}

// start needs an owning shared_ptr. A task on the stack has none, so shared_from_this throws
// std::bad_weak_ptr.
TEST(AsyncTask, StartWithoutOwningSharedPointerThrowsBadWeakPtr) {
    Journal journal;
    FunctionTask task("unowned", journal);
    EXPECT_THROW(task.start(), std::bad_weak_ptr);
}

TEST(AsyncTask, WorkerIsNamedAfterTheTaskCutTo15Bytes) {
    Journal journal;
    std::string seen;
    auto task = std::make_shared<FunctionTask>("a-very-long-task-name", journal, [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    task->start();
    task->waitForCompletion();
    // Linux thread names hold 16 bytes including the NUL, so 15 characters of the label are kept.
    EXPECT_EQ(seen, "a-very-long-tas");
}

TEST(AsyncTask, SharedPoolHasFourTimesAtLeastTwoProcessorsThreads) {
    // hardware_concurrency can return 0 when the count is unknown. The max keeps at least 2, so
    // the pool has at least 8 threads.
    const std::size_t processors = std::max(2u, boost::thread::hardware_concurrency());
    EXPECT_EQ(AsyncTaskThreadPool::instance().threadCount(), 4 * processors);
}

// What escapes run() or a completed handler: the exact ERROR text, no signal, and the task
// still ends, so a waiting caller returns.
struct ThrowCase {
    const char* name;
    bool fromCompletedHandler;
    std::function<void()> thrower;
    const char* expectedError;
};

class AsyncTaskThrows : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(AsyncTaskThrows, LogsAtErrorRaisesNoSignalAndEnds) {
    const ThrowCase& c = GetParam();
    qvTEST::LogCapture log;
    Journal journal;
    // For a throw from the completed handler, the run function is empty and the throw comes from
    // the slot connected in group 0.
    auto task = std::make_shared<FunctionTask>("thrower", journal, c.fromCompletedHandler ? std::function<void()>{}
                                                                                         : c.thrower);
    if (c.fromCompletedHandler) {
        task->completed.connect(0, [&](std::weak_ptr<qvCOR::AsyncTask>) { c.thrower(); });
    }
    task->start();
    task->waitForCompletion();

    EXPECT_TRUE(log.contains("ERROR", "core", c.expectedError)) << c.expectedError;
    // Only the run entry appears in either case: neither a completed entry nor an interrupted
    // entry follows the throw.
    EXPECT_EQ(journal.entries(), (Entries{"run:thrower"}));
    EXPECT_TRUE(task->isDone());
}

// The names are taken from the name field, which is already a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsyncTaskThrows,
    ::testing::Values(
        ThrowCase{"StdException", false, [] { throw std::runtime_error("disk full"); },
                  "AsyncTask: Unhandled std::exception caught: disk full"},
        ThrowCase{"OtherException", false, [] { throw 42; }, "AsyncTask: Unhandled exception caught."},
        ThrowCase{"CompletedHandlerThrows", true, [] { throw std::logic_error("bad slot"); },
                  "AsyncTask: Unhandled std::exception caught: bad slot"}),
    [](const auto& info) { return std::string(info.param.name); });

// With one worker, queued waits behind first. Cancelled before the worker takes it, it never runs
// and never signals, yet waitForCompletion still returns.
TEST_F(SmallPoolTest, CancelWhileQueuedSkipsTheTaskAndWaitReturns) {
    Gate gate;
    auto first = blocker("first", gate);
    auto queued = std::make_shared<FunctionTask>("queued", journal);
    pool.enqueue(first);
    ASSERT_TRUE(isRunning("first"));
    pool.enqueue(queued);
    queued->cancel();
    gate.open();

    queued->waitForCompletion();
    first->waitForCompletion();
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_EQ(journal.entries(), (Entries{"run:first", "completed:first"}));
}

// The cancel interrupts the worker blocked in gate.wait. The worker must drop any interruption
// still pending before the next task: next then sees none, and its sleep, which is an interruption
// point, runs to the end. The second cancel adds no second onInterrupted entry.
TEST_F(SmallPoolTest, CancelWhileWaitingOnAConditionInterruptsAndTheWorkerStaysClean) {
    Gate never;
    qvTEST::LogCapture log;
    auto waiting = blocker("waiting", never);
    std::atomic<bool> pendingInNext{true};
    std::atomic<bool> nextSleptThrough{false};
    auto next = std::make_shared<FunctionTask>("next", journal, [&] {
        pendingInNext = boost::this_thread::interruption_requested();
        boost::this_thread::sleep_for(boost::chrono::milliseconds(5));  // an interruption point
        nextSleptThrough = true;
    });
    pool.enqueue(waiting);
    ASSERT_TRUE(isRunning("waiting"));
    pool.enqueue(next);
    waiting->cancel();
    waiting->cancel();  // a second cancel does nothing

    waiting->waitForCompletion();
    next->waitForCompletion();
    EXPECT_EQ(journal.entries(), (Entries{"run:waiting", "onInterrupted:waiting", "interrupted:waiting", "run:next",
                                          "completed:next"}));
    // The interruption is logged at DEBUG on the "core" logger.
    EXPECT_TRUE(log.contains("DEBUG", "core", "AsyncTask: Task interrupted."));
    EXPECT_FALSE(pendingInNext.load());
    EXPECT_TRUE(nextSleptThrough.load());
}

// A cancel that lands after the task's last interruption point cannot end it any more: the
// task completes, and the interruption it left on the worker is dropped before the next task.
TEST_F(SmallPoolTest, LateCancelCompletesAndLeavesNothingPending) {
    std::shared_ptr<FunctionTask> late;
    // late is declared first and assigned afterwards so the lambda can refer to it. The cancel
    // comes from inside run, after the last interruption point.
    late = std::make_shared<FunctionTask>("late", journal, [&] { late->cancel(); });
    std::atomic<bool> pendingInNext{true};
    auto next = std::make_shared<FunctionTask>("next", journal, [&] {
        pendingInNext = boost::this_thread::interruption_requested();
    });
    pool.enqueue(late);
    pool.enqueue(next);
    // The single worker runs tasks in order, so once next has completed, late is done too.
    next->waitForCompletion();
    EXPECT_TRUE(late->isCancelled());
    EXPECT_EQ(journal.entries(), (Entries{"run:late", "completed:late", "run:next", "completed:next"}));
    EXPECT_FALSE(pendingInNext.load());
}

// A throw from the interruption hook is logged with its message, and a non-std throw from an
// interrupted slot is logged with fixed text. After both, the worker still runs "after".
TEST_F(SmallPoolTest, InterruptionHandlersThatThrowAreLoggedAndTheWorkerGoesOn) {
    Gate never;
    qvTEST::LogCapture log;
    auto hookThrows = blocker("hook", never);
    hookThrows->onInterruptedHook = [] { throw std::runtime_error("hook failed"); };
    auto slotThrows = blocker("slot", never);
    slotThrows->interrupted.connect([](std::weak_ptr<qvCOR::AsyncTask>) { throw 7; });
    auto after = std::make_shared<FunctionTask>("after", journal);

    // The tasks go through one at a time, each ended before the next, so the single worker handles
    // them in turn.
    for (const auto& task : {hookThrows, slotThrows}) {
        pool.enqueue(task);
        ASSERT_TRUE(isRunning(task->name()));
        task->cancel();
        ASSERT_TRUE(doneSoon(task));
    }
    pool.enqueue(after);
    after->waitForCompletion();

    EXPECT_TRUE(log.contains("ERROR", "core", "hook failed"));
    EXPECT_TRUE(log.contains("ERROR", "core", "AsyncTask: Unhandled exception caught while handling an interruption."));
    const Entries entries = journal.entries();
    EXPECT_EQ(entries.back(), "completed:after");
    // The throwing hook keeps the interrupted entry from ever being written for that task.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "interrupted:hook"), 0);
}

// Five tasks queue behind the blocked one and run in the order they were enqueued.
TEST_F(SmallPoolTest, SaturatedPoolQueuesAndTakesTasksInStartOrder) {
    EXPECT_TRUE(pool.idle());
    Gate gate;
    auto first = blocker("busy", gate);
    pool.enqueue(first);
    ASSERT_TRUE(isRunning("busy"));
    std::vector<std::shared_ptr<FunctionTask>> queued;
    for (int i = 0; i < 5; ++i) {
        queued.push_back(std::make_shared<FunctionTask>(std::to_string(i), journal));
        pool.enqueue(queued.back());
    }
    EXPECT_EQ(pool.queuedCount(), 5u);
    EXPECT_EQ(pool.runningCount(), 1u);
    EXPECT_FALSE(pool.idle());
    gate.open();
    for (const auto& task : queued) task->waitForCompletion();
    EXPECT_TRUE(eventually([&] { return pool.idle(); }));

    // Only run entries are kept, so the check is of the order tasks started.
    Entries runs;
    for (const auto& entry : journal.entries()) {
        if (entry.rfind("run:", 0) == 0) runs.push_back(entry);
    }
    EXPECT_EQ(runs, (Entries{"run:busy", "run:0", "run:1", "run:2", "run:3", "run:4"}));
}

TEST_F(SmallPoolTest, CancelRunningSparesQueuedTasks) {
    Gate never;
    auto running = blocker("running", never);
    auto queued = std::make_shared<FunctionTask>("queued", journal);
    pool.enqueue(running);
    ASSERT_TRUE(isRunning("running"));
    pool.enqueue(queued);
    // Interrupts only the task on the worker. The queued task then runs normally and is not marked
    // cancelled.
    pool.cancelRunning();

    queued->waitForCompletion();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(queued->isCancelled());
    const Entries entries = journal.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "interrupted:running"), entries.end());
    EXPECT_EQ(entries.back(), "completed:queued");
}

TEST_F(SmallPoolTest, TheEndDropsQueuedTasksAndMarksThemDone) {
    Gate never;
    auto running = blocker("running", never);
    auto queued = std::make_shared<FunctionTask>("queued", journal);
    pool.enqueue(running);
    ASSERT_TRUE(isRunning("running"));
    pool.enqueue(queued);
    // Interrupts the running task and drops the queued one, which never writes a journal entry,
    // yet waitForCompletion on it returns. Afterwards enqueue refuses new tasks and returns false.
    EXPECT_TRUE(pool.shutdown(std::chrono::seconds(60)));

    queued->waitForCompletion();
    running->waitForCompletion();
    EXPECT_TRUE(pool.isStopped());
    EXPECT_EQ(journal.entries(), (Entries{"run:running", "onInterrupted:running", "interrupted:running"}));
    EXPECT_FALSE(pool.enqueue(std::make_shared<FunctionTask>("late", journal)));
}

// A task may end its own pool: it waits for the other workers but joins none; a later end on
// another thread (here the destructor) joins the worker that ran it.
TEST(AsyncTaskThreadPool, EndFromATaskOfThePool) {
    Journal journal;
    // Held by unique_ptr so that reset destroys the pool at this point, while the journal and the
    // task still exist.
    auto local = std::make_unique<AsyncTaskThreadPool>(2);
    std::atomic<bool> othersEnded{false};
    auto ender = std::make_shared<FunctionTask>("ender", journal,
                                                [&] { othersEnded = local->shutdown(std::chrono::seconds(60)); });
    local->enqueue(ender);
    ender->waitForCompletion();
    EXPECT_TRUE(othersEnded.load());
    EXPECT_TRUE(local->isStopped());
    EXPECT_TRUE(local->shutdown(std::chrono::seconds(60)));  // joins the worker that ran the task
    local.reset();
    EXPECT_EQ(journal.entries(), (Entries{"run:ender", "completed:ender"}));
}

// A shutdown cancels what runs and waits at most its limit: a task that heeds neither its
// cancelled flag nor an interruption is still running then (false, and it is named); asked
// again once that task has ended, the shutdown joins every worker (true).
TEST(AsyncTaskThreadPool, ShutdownWaitsAtMostItsLimitForATaskThatDoesNotEnd) {
    // deaf sleeps with std::this_thread::sleep_for, which is not a Boost interruption point, and
    // never reads its cancelled flag. Neither a cancel nor an interruption ends it.
    Journal journal;
    AsyncTaskThreadPool pool{2};
    std::atomic<bool> release{false};
    auto deaf = std::make_shared<FunctionTask>("deaf", journal, [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    Gate never;
    auto heeding = std::make_shared<FunctionTask>("heeding", journal, [&] { never.wait(); });
    pool.enqueue(deaf);
    pool.enqueue(heeding);
    ASSERT_TRUE(eventually([&] { return deaf->isRunning() && heeding->isRunning(); }, std::chrono::seconds(60)));

    // Returns false after 100 ms because deaf still runs. The pool is already stopped, and only
    // deaf is still listed, since heeding was interrupted.
    EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(100)));
    EXPECT_TRUE(pool.isStopped());
    EXPECT_TRUE(deaf->isCancelled());
    EXPECT_EQ(pool.runningNames(), std::vector<std::string>{"deaf"});
    EXPECT_FALSE(pool.enqueue(std::make_shared<FunctionTask>("late", journal)));

    // Lets deaf leave its loop. It then completes normally, so the second shutdown can join both
    // workers.
    release.store(true);
    EXPECT_TRUE(pool.shutdown(std::chrono::seconds(60)));
    EXPECT_TRUE(deaf->isDone());
    EXPECT_EQ(pool.runningCount(), 0u);
    const Entries entries = journal.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "interrupted:heeding"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "completed:deaf"), entries.end());
}

TEST(AsyncTask, CancelAllTasksInterruptsWhatTheSharedPoolRuns) {
    Journal journal;
    Gate never;
    auto task = std::make_shared<FunctionTask>("shared", journal, [&] { never.wait(); });
    task->start();
    // Waits for the run entry, so the cancel reaches a running task and not a queued one.
    ASSERT_TRUE(eventually([&] { return !journal.entries().empty(); }));
    qvCOR::AsyncTask::cancelAllTasks();
    task->waitForCompletion();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(journal.entries(), (Entries{"run:shared", "onInterrupted:shared", "interrupted:shared"}));
}

TEST(AsyncTask, StartDelayRunsLaterAndACancelDuringItInterrupts) {
    Journal journal;
    auto delayed = std::make_shared<FunctionTask>("delayed", journal);
    // The delay is in milliseconds, as the 30 ms check below shows.
    delayed->setStartDelay(30);
    const auto started = std::chrono::steady_clock::now();
    delayed->start();
    delayed->waitForCompletion();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
    EXPECT_EQ(journal.entries(), (Entries{"run:delayed", "completed:delayed"}));

    Journal cancelledJournal;
    auto cancelled = std::make_shared<FunctionTask>("never", cancelledJournal);
    cancelled->setStartDelay(60000);
    cancelled->start();
    // During the delay the task already counts as running. A cancel then interrupts it before run,
    // so only the interruption entries appear.
    ASSERT_TRUE(eventually([&] { return cancelled->isRunning(); }));
    cancelled->cancel();
    cancelled->waitForCompletion();
    EXPECT_EQ(cancelledJournal.entries(), (Entries{"onInterrupted:never", "interrupted:never"}));
}

// The task never started, so only an interruption can end the wait. Boost delivers an interruption
// requested before the wait begins at the next interruption point, so the order of interrupt and
// wait does not matter.
TEST(AsyncTask, WaitForCompletionIsAnInterruptionPoint) {
    Journal journal;
    auto neverStarted = std::make_shared<FunctionTask>("idle", journal);
    std::atomic<bool> interrupted{false};
    boost::thread waiter([&] {
        try {
            neverStarted->waitForCompletion();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(interrupted.load());
}
