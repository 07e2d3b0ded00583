#pragma once
// The process-wide pool of worker threads that runs every qvCOR::AsyncTask.
//
// One instance per process, built on first use (instance() is safe to call from any static
// initialiser and from any thread) with 4 x max(2, processors) boost threads; the number
// never changes. Tasks are taken first in, first out. A worker names itself after the task
// it runs ("idle" between tasks).
//
// A pool ends one way, shutdown(limit), and for good: bounded, on any thread, also during
// another thread's shutdown. A worker (a task that ends its own pool) never joins: only a thread
// outside the pool joins the workers, and only once every worker's loop has ended, so no thread
// ever waits for a lock held by a join. A program ends the shared pool once, with endOfMain, as
// the last step of `main`, before the objects its tasks use are destroyed (the client's
// application object) and before the exit-time destructors of static objects (the logging
// library's among them); when the tasks do not end in time, the process ends there. Nothing
// else ends the shared pool (it is never freed); a pool of its own ends when it is destroyed.
//
// Worker loop:
//   wait for the next queue entry (a null entry ends the worker)
//   -> put the task in the running set (still under the queue lock)
//   -> under the task's cancel lock: cancelled? skip it (mark it done) : record the worker
//   -> AsyncTask::execute()
//   -> take the task out of the running set, drop the queue's reference
//
// Locks, in the order they nest: join lock (the joins), queue lock (queue, stopped), running
// lock (running set), a task's cancel lock; the alive lock (the count of workers whose loop has
// not ended) is never held with another. No pool lock is held while a task runs or a signal is
// raised, and the join lock only while joining threads whose loops have ended. The thread map is
// filled while the queue lock is held during construction; workers read it only after taking an
// entry from the queue (so after construction), and it is emptied only after every worker has
// been joined.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qvCOR {

class AsyncTask;

class AsyncTaskThreadPool {
public:
    // The shared pool. Once ended it stays usable as an ended pool.
    static AsyncTaskThreadPool& instance();
    // Whether instance() has built the shared pool (a program that never started a task has none).
    static bool instanceBuilt();

    // How long a program's end waits for the shared pool's tasks (endOfMain), and a pool of its
    // own's destructor for its tasks. A cancelled HTTP transfer ends at libcurl's next progress
    // check, about a second.
    static constexpr std::chrono::milliseconds kEndOfMainLimit{10000};
    // The exit status of a process ended with a task still running (endOfMain, the destructor),
    // whatever status its `main` had: no program here ends with it otherwise, so whoever waits for
    // the process (systemd, a test, a script) tells such a forced end from a clean one or a
    // failure the program reports. 124, as timeout(1) reports a command it ended at its limit.
    static constexpr int kForcedEndStatus = 124;

    // The last step of a program's `main` (the client's, the service's, every test program's and
    // tool's), on its main thread, made once: shuts the shared pool down (shutdown(limit); nothing
    // when it was never built) and returns exitStatus. When a task still runs at the limit, an
    // ERROR line names it in the log and on standard error and the process ends there with
    // kForcedEndStatus (std::_Exit), not exitStatus: no destructor runs under the task.
    static int endOfMain(int exitStatus, std::chrono::milliseconds limit = kEndOfMainLimit);

    // 4 x max(2, hardware concurrency).
    static std::size_t defaultThreadCount();

    explicit AsyncTaskThreadPool(std::size_t threadCount = defaultThreadCount());
    // shutdown(kEndOfMainLimit); when a task still runs then, the process ends as endOfMain ends
    // it (kForcedEndStatus): the workers use the pool to their last step. Never on a worker of
    // the pool.
    ~AsyncTaskThreadPool();
    AsyncTaskThreadPool(const AsyncTaskThreadPool&) = delete;
    AsyncTaskThreadPool& operator=(const AsyncTaskThreadPool&) = delete;

    // Queues the task; returns false (and marks the task done) when the pool is stopped.
    bool enqueue(std::shared_ptr<AsyncTask> task);
    // Cancels every task in the running set; queued tasks are not touched.
    void cancelRunning();
    // Ends the pool for good. The first call sets stopped, drops what is queued (marking each
    // dropped task done), cancels the running tasks (each one's cancelled flag and an interruption
    // of its worker; not the caller's own task) and wakes every worker. Every call then waits at
    // most `limit` for the workers' loops to end (a task that reaches no interruption point and
    // does not poll its cancelled flag runs on); on a thread outside the pool it then joins them.
    // On a worker it joins nothing: the caller's own loop ends after its task, and a thread
    // outside the pool (a later shutdown, the destructor, endOfMain) joins it. Callable on any
    // thread, also during another shutdown, and again; the wait is not an interruption point.
    // True when every worker's loop (but the caller's, when it is a worker) has ended; false
    // leaves the late workers running, never detached.
    bool shutdown(std::chrono::milliseconds limit);
    bool isStopped() const;
    // The names of the tasks the workers run now.
    std::vector<std::string> runningNames() const;

    std::size_t threadCount() const;
    std::size_t queuedCount() const;
    std::size_t runningCount() const;
    // Whether no task waits in the queue or runs, read at one moment: a task taken from the queue
    // is in the running set from the same moment on.
    bool idle() const;

private:
    struct Impl;
    void workerLoop();
    void takeTasks();
    // Sets stopped and does what only the first stop does (drop, cancel, wake); false for a
    // later call.
    bool beginStop();
    // Joins every worker; under the join lock, once every worker's loop has ended.
    void joinWorkers();
    // Names the tasks still running, in the log and on standard error, and ends the process with
    // kForcedEndStatus.
    [[noreturn]] void endTheProcess(std::chrono::milliseconds limit) const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvCOR
