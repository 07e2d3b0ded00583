#pragma once
// The process-wide pool of worker threads that runs every qvCOR::AsyncTask.
//
// One instance per process, built on first use (instance() is safe to call from any static
// initialiser and from any thread) with 4 x max(2, processors) boost threads; the number
// never changes. Tasks are taken first in, first out. A worker names itself after the task
// it runs ("idle" between tasks). stop() is final; it also runs at process exit.
//
// Worker loop:
//   wait for the next queue entry (a null entry ends the worker)
//   -> put the task in the running set
//   -> under the task's cancel lock: cancelled? skip it (mark it done) : record the worker
//   -> AsyncTask::execute()
//   -> take the task out of the running set, drop the queue's reference
//
// Locks, in the order they nest: queue lock (queue, stopped), running lock (running set),
// a task's cancel lock. No pool lock is held while a task runs or a signal is raised. The
// thread map is filled while the queue lock is held during construction; workers read it
// only after taking an entry from the queue (so after construction), and stop() empties it
// only after every worker has been joined.
#include <cstddef>
#include <memory>

namespace qvCOR {

class AsyncTask;

class AsyncTaskThreadPool {
public:
    // The shared pool. After process exit has stopped it, it stays usable as a stopped pool.
    static AsyncTaskThreadPool& instance();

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
    // Sets stopped, wakes and interrupts every worker, joins them, drops what is still queued
    // (marking each dropped task done). A second or concurrent call returns at once. Called
    // from a worker thread (a task), it joins every other worker.
    void stop();
    bool isStopped() const;

    std::size_t threadCount() const;
    std::size_t queuedCount() const;
    std::size_t runningCount() const;

private:
    struct Impl;
    void workerLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvCOR
