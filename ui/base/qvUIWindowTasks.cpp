/*
 * Guards the way back to a GUI-thread owner with one shared State: an open flag, a count of
 * running work and a weak list of started tasks. whileOpen and start wrap work in runIfOpen, which
 * counts it while it runs. post queues work through the dispatcher and checks the flag again on
 * the GUI thread. close clears the flag, waits for the count to reach zero, then cancels the tasks
 * still alive. Wrappers capture State weakly, so ones outliving this object do nothing.
 */
#include "qvUIWindowTasks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qvUIMainThreadDispatcher.h"

namespace qvUI {

struct WindowTasks::State {
    std::mutex mutex;
    std::condition_variable idle;  // running dropped to 0
    bool open = true;
    int running = 0;                             // handlers and whileOpen work in progress
    std::vector<qvCOR::AsyncTaskWeakPtr> tasks;  // started, possibly done
};

WindowTasks::WindowTasks() : state_(std::make_shared<State>()), dispatcher_(std::make_unique<MainThreadDispatcher>()) {}

WindowTasks::~WindowTasks() { close(); }

bool WindowTasks::add(const qvCOR::AsyncTaskPtr& task, OnClose onClose) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->open) return false;
    // RunToEnd tasks are never listed, so close() does not cancel them; their handlers still stop
    // through whileOpen.
    if (onClose == OnClose::RunToEnd) return true;
    auto& tasks = state_->tasks;
    // Expired and finished entries are pruned on each add, so the list does not grow with every
    // request a long-lived owner starts.
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [](const qvCOR::AsyncTaskWeakPtr& t) {
                                   auto held = t.lock();
                                   return !held || held->isDone();
                               }),
                tasks.end());
    tasks.push_back(task);
    return true;
}

void WindowTasks::post(std::function<void()> work) {
    if (!work || !isOpen()) return;
    std::weak_ptr<State> weak = state_;
    dispatcher_->post([weak, work] {
        // On the GUI thread, where close() runs too: open now means open while the work runs.
        const std::shared_ptr<State> state = weak.lock();
        if (state && isOpen(*state)) work();
    });
}

void WindowTasks::close() {
    std::vector<qvCOR::AsyncTaskWeakPtr> started;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->open = false;
        // The wait releases the mutex. With open already false, no new work can enter, so the
        // count only falls.
        state_->idle.wait(lock, [this] { return state_->running == 0; });
        started.swap(state_->tasks);
    }
    // Cancelling after the lock is released keeps the tasks' own code out of the mutex.
    for (const auto& weak : started) {
        if (auto task = weak.lock()) task->cancel();
    }
}

bool WindowTasks::isOpen() const { return isOpen(*state_); }

bool WindowTasks::isOpen(State& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.open;
}

void WindowTasks::runIfOpen(const std::weak_ptr<State>& weak, const std::function<void()>& work) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->open) return;
        // Counted under the same lock under which close() clears open, so either close sees this
        // work and waits, or this call sees the tasks closed.
        ++state->running;
    }
    // Done's destructor lowers the count even when work throws, and wakes close() when it reaches
    // zero.
    struct Done {
        State& state;
        ~Done() {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (--state.running == 0) state.idle.notify_all();
        }
    } done{*state};
    work();
}

}  // namespace qvUI
