#include "qvUIWindowTasks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qvUI {

struct WindowTasks::State {
    std::mutex mutex;
    bool open = true;
    std::vector<qvCOR::AsyncTaskWeakPtr> tasks;  // started, possibly done
};

WindowTasks::WindowTasks() : state_(std::make_shared<State>()) {}

WindowTasks::~WindowTasks() { close(); }

bool WindowTasks::add(const qvCOR::AsyncTaskPtr& task) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->open) return false;
    auto& tasks = state_->tasks;
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [](const qvCOR::AsyncTaskWeakPtr& t) {
                                   auto held = t.lock();
                                   return !held || held->isDone();
                               }),
                tasks.end());
    tasks.push_back(task);
    return true;
}

void WindowTasks::close() {
    std::vector<qvCOR::AsyncTaskWeakPtr> running;
    {
        // Waits here for a handler that runs now; none starts after this block.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = false;
        running.swap(state_->tasks);
    }
    for (const auto& weak : running) {
        if (auto task = weak.lock()) task->cancel();
    }
}

bool WindowTasks::isOpen() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open;
}

void WindowTasks::runIfOpen(const std::weak_ptr<State>& weak, const std::function<void()>& work) {
    std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->open) work();
}

}  // namespace qvUI
