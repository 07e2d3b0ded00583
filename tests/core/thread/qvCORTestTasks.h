#pragma once
// Tasks and a gate shared by the task tests.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qvCORAsyncTask.h"

namespace qvTEST {

// A latch that tasks wait on through boost's interruptible condition wait.
class Gate {
public:
    void open() {
        {
            boost::lock_guard<boost::mutex> lock(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    // Interruption point: a cancel ends the wait with boost::thread_interrupted.
    void wait() {
        boost::unique_lock<boost::mutex> lock(mutex_);
        while (!open_) condition_.wait(lock);
    }

private:
    boost::mutex mutex_;
    boost::condition_variable condition_;
    bool open_ = false;
};

// An ordered, thread-safe record of what happened.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A task whose work is a function; it records "run:<label>", "onInterrupted:<label>" and,
// through its signals, "completed:<label>" and "interrupted:<label>".
class FunctionTask : public qvCOR::AsyncTask {
public:
    FunctionTask(std::string label, Journal& journal, std::function<void()> work = {})
        : label_(std::move(label)), journal_(journal), work_(std::move(work)) {
        completed.connect([this](std::weak_ptr<qvCOR::AsyncTask> self) {
            if (self.lock().get() == this) journal_.add("completed:" + label_);
        });
        interrupted.connect([this](std::weak_ptr<qvCOR::AsyncTask> self) {
            if (self.lock().get() == this) journal_.add("interrupted:" + label_);
        });
    }
    void run() override {
        journal_.add("run:" + label_);
        if (work_) work_();
    }
    std::string name() const override { return label_; }
    void onInterrupted() override {
        journal_.add("onInterrupted:" + label_);
        if (onInterruptedHook) onInterruptedHook();
    }

    std::function<void()> onInterruptedHook;

private:
    std::string label_;
    Journal& journal_;
    std::function<void()> work_;
};

}  // namespace qvTEST
