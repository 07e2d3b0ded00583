#include "qvCORAsyncTaskThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvCORAsyncTaskSync.h"
#include "qvCORLog.h"

namespace qvCOR {

struct AsyncTaskThreadPool::Impl {
    // Queue lock: the queue and the stopped flag's transition (start and stop cannot cross).
    mutable boost::mutex queueMutex;
    boost::condition_variable queueCondition;
    std::deque<std::shared_ptr<AsyncTask>> queue;  // a null entry ends one worker
    // The tasks in the queue (its null entries left out); under the queue lock.
    std::size_t queuedTasks() const {
        return static_cast<std::size_t>(
            std::count_if(queue.begin(), queue.end(), [](const auto& task) { return task != nullptr; }));
    }
    std::atomic<bool> stopped{false};

    // Running lock: the tasks that workers have taken and not yet finished.
    mutable boost::mutex runningMutex;
    std::set<std::shared_ptr<AsyncTask>> running;

    // Written during construction (under the queue lock) and after the joins (join lock).
    std::vector<std::unique_ptr<boost::thread>> threads;
    std::map<boost::thread::id, boost::thread*> threadMap;

    // Join lock: held by whoever joins the workers, so no thread is joined twice at once.
    boost::mutex joinMutex;

    // Alive lock: the number of workers whose loop has not ended.
    boost::mutex aliveMutex;
    boost::condition_variable aliveCondition;
    std::size_t alive = 0;
};

namespace {

// The pool whose worker the calling thread is, if any.
thread_local const AsyncTaskThreadPool* workerOf = nullptr;

std::atomic<bool> sharedPoolBuilt{false};

}  // namespace

AsyncTaskThreadPool& AsyncTaskThreadPool::instance() {
    // Never freed: a static destructor that runs after the program's end and starts a task meets
    // an ended pool, not freed memory.
    static AsyncTaskThreadPool* const pool = new AsyncTaskThreadPool();
    sharedPoolBuilt.store(true);
    return *pool;
}

bool AsyncTaskThreadPool::instanceBuilt() { return sharedPoolBuilt.load(); }

int AsyncTaskThreadPool::endOfMain(int exitStatus, std::chrono::milliseconds limit) {
    if (!instanceBuilt()) return exitStatus;
    AsyncTaskThreadPool& pool = instance();
    if (!pool.shutdown(limit)) pool.endTheProcess(limit);
    return exitStatus;
}

void AsyncTaskThreadPool::endTheProcess(std::chrono::milliseconds limit) const {
    std::string names;
    for (const std::string& name : runningNames()) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    const std::string line = "Background tasks still running " + std::to_string(limit.count()) +
                             " ms after the end was asked for (" + names +
                             "): the program ends without waiting for them";
    QV_LOG_ERROR(kLog, line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    std::_Exit(kForcedEndStatus);
}

std::size_t AsyncTaskThreadPool::defaultThreadCount() {
    return 4 * std::max<std::size_t>(2, boost::thread::hardware_concurrency());
}

AsyncTaskThreadPool::AsyncTaskThreadPool(std::size_t threadCount) : impl_(std::make_unique<Impl>()) {
    // Held while the map fills: a worker reads the map only after it has taken a queue entry,
    // which needs this lock, so it always sees the whole map.
    boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
    impl_->alive = threadCount;  // before any worker can end (no other thread sees it yet)
    for (std::size_t i = 0; i < threadCount; ++i) {
        auto thread = std::make_unique<boost::thread>([this] { workerLoop(); });
        impl_->threadMap[thread->get_id()] = thread.get();
        impl_->threads.push_back(std::move(thread));
    }
}

AsyncTaskThreadPool::~AsyncTaskThreadPool() {
    if (!shutdown(kEndOfMainLimit)) endTheProcess(kEndOfMainLimit);
}

bool AsyncTaskThreadPool::enqueue(std::shared_ptr<AsyncTask> task) {
    if (!task) return false;
    {
        boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
        if (!impl_->stopped.load()) {
            impl_->queue.push_back(task);
            impl_->queueCondition.notify_one();
            return true;
        }
    }
    // Dropped: it will never run, but whoever waits for it must not wait for ever.
    task->markDone();
    return false;
}

void AsyncTaskThreadPool::cancelRunning() {
    boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
    for (const auto& task : impl_->running) task->cancel();
}

bool AsyncTaskThreadPool::beginStop() {
    std::deque<std::shared_ptr<AsyncTask>> dropped;
    {
        boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
        if (impl_->stopped.load()) return false;
        impl_->stopped.store(true);
        dropped.swap(impl_->queue);
        // One null entry a worker: each that waits for the queue takes one and ends.
        for (std::size_t i = 0; i < impl_->threads.size(); ++i) impl_->queue.push_back(nullptr);
        impl_->queueCondition.notify_all();
    }
    // Dropped: never run, but whoever waits for one must not wait for ever.
    for (const auto& task : dropped) {
        if (task) task->markDone();
    }
    // The running tasks see their cancelled flag (an HTTP transfer polls it) and are interrupted;
    // not the caller's own, when a task ends its pool: it goes on to wait for the others.
    const boost::thread::id self = boost::this_thread::get_id();
    {
        boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
        for (const auto& task : impl_->running) {
            bool own = false;
            {
                boost::lock_guard<boost::mutex> cancelLock(task->sync_->cancelMutex);
                own = task->sync_->worker != nullptr && task->sync_->worker->get_id() == self;
            }
            if (!own) task->cancel();
        }
    }
    for (auto& thread : impl_->threads) {
        if (thread->get_id() != self) thread->interrupt();
    }
    return true;
}

void AsyncTaskThreadPool::joinWorkers() {
    for (auto& thread : impl_->threads) {
        if (thread->joinable()) thread->join();
    }
    impl_->threadMap.clear();
}

bool AsyncTaskThreadPool::shutdown(std::chrono::milliseconds limit) {
    beginStop();
    const bool onWorker = workerOf == this;
    {
        // A cancel of the caller's own task (when it is one) must not cut the wait short.
        const boost::this_thread::disable_interruption uninterrupted;
        boost::unique_lock<boost::mutex> lock(impl_->aliveMutex);
        const std::size_t own = onWorker ? 1 : 0;
        const bool ended = impl_->aliveCondition.wait_for(lock, boost::chrono::milliseconds(limit.count()),
                                                          [&] { return impl_->alive <= own; });
        if (!ended) return false;
    }
    // A worker joins nothing: its own loop has not ended, and whoever joins from outside waits
    // for every loop first.
    if (onWorker) return true;
    // Every loop has ended: the joins below, or those of another shutdown that holds the lock
    // now, take no longer than the threads' last steps.
    boost::lock_guard<boost::mutex> lock(impl_->joinMutex);
    joinWorkers();
    return true;
}

bool AsyncTaskThreadPool::isStopped() const { return impl_->stopped.load(); }

std::size_t AsyncTaskThreadPool::threadCount() const { return impl_->threads.size(); }

std::size_t AsyncTaskThreadPool::queuedCount() const {
    boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
    return impl_->queuedTasks();
}

bool AsyncTaskThreadPool::idle() const {
    boost::lock_guard<boost::mutex> queueLock(impl_->queueMutex);
    boost::lock_guard<boost::mutex> runningLock(impl_->runningMutex);
    return impl_->running.empty() && impl_->queuedTasks() == 0;
}

std::size_t AsyncTaskThreadPool::runningCount() const {
    boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
    return impl_->running.size();
}

std::vector<std::string> AsyncTaskThreadPool::runningNames() const {
    std::vector<std::string> names;
    boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
    for (const auto& task : impl_->running) {
        try {
            names.push_back(task->name());
        } catch (...) {
            names.push_back("unnamed");
        }
    }
    return names;
}

void AsyncTaskThreadPool::workerLoop() {
    workerOf = this;
    setCurrentThreadName("idle");
    takeTasks();
    {
        boost::lock_guard<boost::mutex> lock(impl_->aliveMutex);
        --impl_->alive;
    }
    impl_->aliveCondition.notify_all();
}

void AsyncTaskThreadPool::takeTasks() {
    try {
        while (!impl_->stopped.load()) {
            std::shared_ptr<AsyncTask> task;
            {
                boost::unique_lock<boost::mutex> lock(impl_->queueMutex);
                while (impl_->queue.empty()) impl_->queueCondition.wait(lock);  // interruption point
                task = std::move(impl_->queue.front());
                impl_->queue.pop_front();
                if (!task) return;
                // Still under the queue lock, so that the task is never in neither (idle()).
                boost::lock_guard<boost::mutex> runningLock(impl_->runningMutex);
                impl_->running.insert(task);
            }

            std::string taskName;
            try {
                taskName = task->name();
            } catch (...) {
                taskName = "unnamed";
            }
            bool skipped = false;
            {
                boost::lock_guard<boost::mutex> lock(task->sync_->cancelMutex);
                if (task->isCancelled()) {
                    skipped = true;
                } else {
                    const auto found = impl_->threadMap.find(boost::this_thread::get_id());
                    boost::thread* self = found == impl_->threadMap.end() ? nullptr : found->second;
                    setCurrentThreadName(self != nullptr ? taskName : "idle");
                    task->sync_->worker = self;
                }
            }
            // A task cancelled while queued does not run and raises no signal, but it is done.
            if (skipped) {
                task->markDone();
            } else {
                task->execute();
            }

            {
                boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
                impl_->running.erase(task);
            }
        }
    } catch (const boost::thread_interrupted&) {
        // Only a shutdown interrupts an idle worker: the thread ends.
    }
}

}  // namespace qvCOR
