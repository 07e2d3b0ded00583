#pragma once
// The process-wide pool of worker threads that runs every qvCOR::AsyncTask.
//
// One instance per process, built on first use (instance() is safe to call from any static
// initialiser and from any thread) with 4 x max(2, processors) boost threads; the number
// never changes. Tasks are taken first in, first out. A worker names itself after the task
// it runs ("idle" between tasks). stop() and shutdown() are final.
//
// A program ends the pool itself, before `main` returns (endOfMain): the exit-time destructors
// of static objects (the logging library's among them) must not run under a task that still
// uses them. A pool a program leaves running is stopped at exit too, but by then objects built
// after the pool's first use are already gone.
//
// Worker loop:
//   wait for the next queue entry (a null entry ends the worker)
//   -> put the task in the running set
//   -> under the task's cancel lock: cancelled? skip it (mark it done) : record the worker
//   -> AsyncTask::execute()
//   -> take the task out of the running set, drop the queue's reference
//
// Locks, in the order they nest: join lock (the joins), queue lock (queue, stopped), running
// lock (running set), a task's cancel lock; the alive lock (the count of workers whose loop has
// not ended) is never held with another. No pool lock is held while a task runs or a signal is
// raised. The thread map is filled while the queue lock is held during construction; workers
// read it only after taking an entry from the queue (so after construction), and it is emptied
// only after every worker has been joined.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qvCOR {

class AsyncTask;

class AsyncTaskThreadPool {
public:
    // The shared pool. After process exit has stopped it, it stays usable as a stopped pool.
    static AsyncTaskThreadPool& instance();
    // Whether instance() has built the shared pool (a program that never started a task has none).
    static bool instanceBuilt();

    // How long a program's end waits for the shared pool's tasks (endOfMain). A cancelled
    // HTTP transfer ends at libcurl's next progress check, about a second.
    static constexpr std::chrono::milliseconds kEndOfMainLimit{10000};

    // The last step of a program's `main` (the client's, the service's, every test program's),
    // on its main thread, once the program's own objects are gone: shuts the shared pool down
    // (shutdown(limit); nothing when it was never built) and returns exitStatus. When a task
    // still runs at the limit, a line names it on standard error and in the log and the process
    // ends there with exitStatus (std::_Exit): no exit-time destructor runs under the task.
    static int endOfMain(int exitStatus, std::chrono::milliseconds limit = kEndOfMainLimit);

    // 4 x max(2, hardware concurrency).
    static std::size_t defaultThreadCount();

    explicit AsyncTaskThreadPool(std::size_t threadCount = defaultThreadCount());
    ~AsyncTaskThreadPool();
    AsyncTaskThreadPool(const AsyncTaskThreadPool&) = delete;
    AsyncTaskThreadPool& operator=(const AsyncTaskThreadPool&) = delete;

    // Queues the task; returns false (and marks the task done) when the pool is stopped.
    bool enqueue(std::shared_ptr<AsyncTask> task);
    // Cancels every task in the running set; queued tasks are not touched.
    void cancelRunning();
    // Sets stopped, drops what is queued (marking each dropped task done), cancels the running
    // tasks (each one's cancelled flag and an interruption of its worker), wakes every worker
    // and joins them. A second or concurrent call returns at once. Called from a worker thread
    // (a task), it joins every other worker.
    void stop();
    // The same stop, but waits at most `limit` for the workers' loops to end (a task that reaches
    // no interruption point and does not poll its cancelled flag runs on); on any thread, also
    // after or during another stop, and again. True when every worker (but the caller, when it
    // is one) has ended and been joined; false leaves the late workers running, never detached.
    bool shutdown(std::chrono::milliseconds limit);
    bool isStopped() const;
    // The names of the tasks the workers run now.
    std::vector<std::string> runningNames() const;

    std::size_t threadCount() const;
    std::size_t queuedCount() const;
    std::size_t runningCount() const;

private:
    struct Impl;
    void workerLoop();
    void takeTasks();
    // Sets stopped and does what only the first stop does (drop, cancel, wake); false for a
    // later call.
    bool beginStop();
    // Joins every worker but the caller; under the join lock.
    void joinWorkers();
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvCOR
