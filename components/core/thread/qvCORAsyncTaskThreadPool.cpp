#include "qvCORAsyncTaskThreadPool.h"

#include <algorithm>
#include <atomic>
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
    std::atomic<bool> stopped{false};

    // Running lock: the tasks that workers have taken and not yet finished.
    mutable boost::mutex runningMutex;
    std::set<std::shared_ptr<AsyncTask>> running;

    // Written during construction (under the queue lock) and by stop() after the joins.
    std::vector<std::unique_ptr<boost::thread>> threads;
    std::map<boost::thread::id, boost::thread*> threadMap;
};

namespace {

// Stops the shared pool when the process exits. The pool object itself is never freed, so a
// static destructor that runs later and starts a task meets a stopped pool, not freed memory.
struct ExitStopper {
    AsyncTaskThreadPool* pool;
    ~ExitStopper() { pool->stop(); }
};

}  // namespace

AsyncTaskThreadPool& AsyncTaskThreadPool::instance() {
    static AsyncTaskThreadPool* const pool = new AsyncTaskThreadPool();
    static ExitStopper stopper{pool};
    return *pool;
}

std::size_t AsyncTaskThreadPool::defaultThreadCount() {
    return 4 * std::max<std::size_t>(2, boost::thread::hardware_concurrency());
}

AsyncTaskThreadPool::AsyncTaskThreadPool(std::size_t threadCount) : impl_(std::make_unique<Impl>()) {
    // Held while the map fills: a worker reads the map only after it has taken a queue entry,
    // which needs this lock, so it always sees the whole map.
    boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
    for (std::size_t i = 0; i < threadCount; ++i) {
        auto thread = std::make_unique<boost::thread>([this] { workerLoop(); });
        impl_->threadMap[thread->get_id()] = thread.get();
        impl_->threads.push_back(std::move(thread));
    }
}

AsyncTaskThreadPool::~AsyncTaskThreadPool() {
    stop();
    // A worker that stopped the pool itself could not join itself; it has ended or is ending.
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto& thread : impl_->threads) {
        if (thread->joinable() && thread->get_id() != self) thread->join();
    }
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

void AsyncTaskThreadPool::stop() {
    // Only the first caller gets past the transition; a later or concurrent one returns at
    // once (it may be a task on a worker that the first caller is about to join).
    {
        boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
        if (impl_->stopped.load()) return;
        impl_->stopped.store(true);
    }
    for (std::size_t i = 0; i < impl_->threads.size(); ++i) {
        boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
        impl_->queue.push_back(nullptr);
        impl_->queueCondition.notify_one();
    }
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto& thread : impl_->threads) {
        if (thread->get_id() != self) thread->interrupt();
    }
    for (auto& thread : impl_->threads) {
        if (thread->joinable() && thread->get_id() != self) thread->join();
    }
    impl_->threadMap.clear();

    std::deque<std::shared_ptr<AsyncTask>> dropped;
    {
        boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
        dropped.swap(impl_->queue);
    }
    for (const auto& task : dropped) {
        if (task) task->markDone();
    }
}

bool AsyncTaskThreadPool::isStopped() const { return impl_->stopped.load(); }

std::size_t AsyncTaskThreadPool::threadCount() const { return impl_->threads.size(); }

std::size_t AsyncTaskThreadPool::queuedCount() const {
    boost::lock_guard<boost::mutex> lock(impl_->queueMutex);
    return static_cast<std::size_t>(std::count_if(impl_->queue.begin(), impl_->queue.end(),
                                                  [](const auto& task) { return task != nullptr; }));
}

std::size_t AsyncTaskThreadPool::runningCount() const {
    boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
    return impl_->running.size();
}

void AsyncTaskThreadPool::workerLoop() {
    setCurrentThreadName("idle");
    try {
        while (!impl_->stopped.load()) {
            std::shared_ptr<AsyncTask> task;
            {
                boost::unique_lock<boost::mutex> lock(impl_->queueMutex);
                while (impl_->queue.empty()) impl_->queueCondition.wait(lock);  // interruption point
                task = std::move(impl_->queue.front());
                impl_->queue.pop_front();
            }
            if (!task) return;

            {
                boost::lock_guard<boost::mutex> lock(impl_->runningMutex);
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
        // Only stop() interrupts an idle worker: the thread ends.
    }
}

}  // namespace qvCOR
