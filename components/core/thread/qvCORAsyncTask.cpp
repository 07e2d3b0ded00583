#include "qvCORAsyncTask.h"

#include <pthread.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvCORAsyncTaskSync.h"
#include "qvCORLog.h"

namespace qvCOR {

AsyncTask::AsyncTask() : sync_(std::make_unique<Sync>()) {}

AsyncTask::~AsyncTask() = default;

std::string AsyncTask::name() const { return "unnamed"; }

void AsyncTask::onInterrupted() {}

void AsyncTask::start() {
    logCause_ = LogBudget::Scope::current();
    // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the task yet.
    AsyncTaskThreadPool::instance().enqueue(shared_from_this());
}

void AsyncTask::setStartDelay(unsigned milliseconds) { startDelayMs_ = milliseconds; }

void AsyncTask::cancel() {
    boost::lock_guard<boost::mutex> lock(sync_->cancelMutex);
    if (cancelled_.load()) return;
    cancelled_.store(true);
    if (sync_->worker != nullptr) sync_->worker->interrupt();
}

bool AsyncTask::isCancelled() const { return cancelled_.load(); }

bool AsyncTask::isRunning() const {
    boost::lock_guard<boost::mutex> lock(sync_->cancelMutex);
    return sync_->worker != nullptr;
}

void AsyncTask::waitForCompletion() {
    boost::unique_lock<boost::mutex> lock(sync_->doneMutex);
    while (!sync_->done) sync_->doneCondition.wait(lock);
}

bool AsyncTask::isDone() const {
    boost::lock_guard<boost::mutex> lock(sync_->doneMutex);
    return sync_->done;
}

void AsyncTask::markDone() {
    {
        boost::lock_guard<boost::mutex> lock(sync_->doneMutex);
        sync_->done = true;
    }
    sync_->doneCondition.notify_all();
}

void AsyncTask::runAndSignal() {
    if (const unsigned delay = startDelayMs_.load(); delay != 0) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(delay));
    }
    run();
    completed(weak_from_this());
}

// onInterrupted and the handlers of `interrupted` are user code on a worker thread: whatever
// they throw is logged here, never allowed to end the process.
void AsyncTask::handleInterruption() {
    QV_LOG_DEBUG(kLog, "AsyncTask: Task interrupted.");
    try {
        onInterrupted();
        interrupted(weak_from_this());
    } catch (const boost::thread_interrupted&) {
        QV_LOG_ERROR(kLog, "AsyncTask: Interruption handling was interrupted again.");
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLog, "AsyncTask: Unhandled std::exception caught while handling an interruption: "
                                  << error.what());
    } catch (...) {
        QV_LOG_ERROR(kLog, "AsyncTask: Unhandled exception caught while handling an interruption.");
    }
}

void AsyncTask::execute() {
    const LogBudget::Scope cause(logCause_);
    bool wasInterrupted = false;
    try {
        runAndSignal();
    } catch (const boost::thread_interrupted&) {
        wasInterrupted = true;
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLog, "AsyncTask: Unhandled std::exception caught: " << error.what());
    } catch (...) {
        QV_LOG_ERROR(kLog, "AsyncTask: Unhandled exception caught.");
    }
    if (wasInterrupted) handleInterruption();

    setCurrentThreadName("idle");
    {
        boost::lock_guard<boost::mutex> lock(sync_->cancelMutex);
        sync_->worker = nullptr;
    }
    // No cancel can reach this thread any more; drop an interruption that arrived after the
    // task's last interruption point so the next task does not inherit it.
    try {
        boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
    }
    markDone();
}

void AsyncTask::cancelAllTasks() { AsyncTaskThreadPool::instance().cancelRunning(); }

bool AsyncTask::isThreadPoolStopped() { return AsyncTaskThreadPool::instance().isStopped(); }

void setCurrentThreadName(const std::string& name) {
    // The kernel keeps 15 bytes and a terminator; longer names are refused, so cut them.
    const std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qvCOR
