#pragma once
// A unit of background work run on the process-wide pool of worker threads.
//
// Subclasses override run() (and usually name()), keep their inputs and outputs as members,
// connect to the signals, then call start(). The task is always owned by a std::shared_ptr:
// the pool holds one while the task is queued or running, callers that want the result hold
// their own.
//
//     auto task = std::make_shared<DownloadTask>(url);
//     task->completed.connect([](std::weak_ptr<qvCOR::AsyncTask> t) { ... });
//     task->start();
//
// Outcome of one run, on the worker thread (logger "core"):
//   run() returns             -> completed(weak self)
//   run() is interrupted      -> DEBUG "AsyncTask: Task interrupted.", onInterrupted(),
//                                interrupted(weak self)
//   run() throws anything else -> ERROR log, no signal
// In every case, and also when the task is skipped (cancelled while queued) or dropped
// (started on, or still queued in, a stopped pool), the task ends up done, so
// waitForCompletion() returns.
//
// Cancelling interrupts the boost thread that runs the task: the task ends at its next boost
// interruption point (a boost condition wait, boost::this_thread::sleep_for, a join, an
// explicit interruption_point). Long work that reaches none also polls isCancelled().
//
// The lines a task logs are charged to the local user whose work started it (the scope of the
// thread that called start, qvCORLogBudget.h), as they would be on that thread.
//
// Threads: start, cancel, isCancelled, waitForCompletion may be called from any thread. The
// signals are raised on the worker thread with no lock of the task or pool held; their
// handlers may call cancel() or start other tasks. Locks, in the order they nest: the pool's
// running lock, then the task's cancel lock; the done lock is never held with another.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "qvCORLogBudget.h"

namespace qvCOR {

class AsyncTaskThreadPool;

class AsyncTask : public std::enable_shared_from_this<AsyncTask> {
public:
    using Signal = boost::signals2::signal<void(std::weak_ptr<AsyncTask>)>;

    // Raised once when run() returned normally.
    Signal completed;
    // Raised once when run() ended by thread interruption, after onInterrupted().
    Signal interrupted;

    AsyncTask();
    virtual ~AsyncTask();
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;

    // The task's work, on a pool thread.
    virtual void run() = 0;
    // The worker thread's name while the task runs (cut to 15 bytes by the system).
    virtual std::string name() const;
    // Called on the worker thread after an interruption ended run(), before `interrupted`.
    virtual void onInterrupted();

    // Queues the task on the shared pool and returns at once. The task must already be owned
    // by a std::shared_ptr (else std::bad_weak_ptr). On a stopped pool nothing is queued: the
    // task never runs, raises no signal, and is done at once. A task is meant to be started
    // once.
    void start();

    // Milliseconds the worker sleeps (interruptibly) before run(); 0, the default, for none.
    // A cancel during the delay ends the task as an interruption. Set it before start().
    void setStartDelay(unsigned milliseconds);

    // Sets the cancelled flag (once) and interrupts the worker thread running the task, if
    // any. A queued task is skipped when a worker takes it. A second call does nothing.
    void cancel();
    bool isCancelled() const;
    // True while a pool thread has taken the task and not finished it (start delay included).
    bool isRunning() const;

    // Blocks until the task is done. An interruption point of the calling boost thread.
    // Waiting for a task that was never started blocks until it is started and ends.
    void waitForCompletion();
    bool isDone() const;

    // Runs the task on the current worker thread; called by the pool only.
    void execute();

    // Cancels every task a worker is running now; queued tasks are left alone.
    static void cancelAllTasks();
    // Whether the shared pool has been ended (AsyncTaskThreadPool::endOfMain, the one end of a
    // program's pool).
    static bool isThreadPoolStopped();

private:
    friend class AsyncTaskThreadPool;
    struct Sync;

    void markDone();
    void runAndSignal();
    void handleInterruption();

    std::atomic<bool> cancelled_{false};
    std::atomic<unsigned> startDelayMs_{0};
    std::unique_ptr<Sync> sync_;  // cancel lock + worker thread, done lock + condition + flag
    LogBudget::Cause logCause_;  // set by start, before the pool sees the task
};

using AsyncTaskPtr = std::shared_ptr<AsyncTask>;
using AsyncTaskWeakPtr = std::weak_ptr<AsyncTask>;

}  // namespace qvCOR
