#pragma once
// qvUI::WindowTasks: the web requests a window runs on the shared pool, closed with the window.
//
//     tasks.start(std::make_shared<qvACC::FeatureCounter>(...),
//                 [this](qvACC::FeatureCounter& r) { if (!checkForRequestErrors(...)) dispatcher.post(...); });
//
// The handler is any callable taking the request (T&).
//
// start() wraps the request in a qvAPI::RequestTask and queues it; when the request is done the
// handler runs on the pool thread, under the tasks' lock, and only while the tasks are open.
// close() (the owner's destructor calls it first, while every member still lives) cancels the
// tasks that still run, waits for a handler that is running at that moment, and after it no
// handler runs again: a completion that arrives while the window is being destroyed is dropped
// instead of posting to a dead dispatcher. Handlers must not wait for the GUI thread.
//
// Threads: start and close on the owner's (GUI) thread; handlers on pool threads, one at a time.
// One mutex guards the open flag and the task list; a handler runs while holding it.
#include <functional>
#include <memory>
#include <utility>

#include "qvAPIRequestTask.h"

namespace qvUI {

class WindowTasks {
public:
    WindowTasks();
    ~WindowTasks();
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    // Queues the request; false (nothing started) once the tasks are closed.
    template <class T, class Handler>
    bool start(std::shared_ptr<T> request, Handler onFinished) {
        auto task = std::make_shared<qvAPI::RequestTask<T>>(std::move(request));
        std::weak_ptr<State> state = state_;
        task->finished.connect([state, onFinished](T& finished) {
            runIfOpen(state, [&] { onFinished(finished); });
        });
        if (!add(task)) return false;
        task->start();
        return true;
    }

    void close();
    bool isOpen() const;

private:
    struct State;

    bool add(const qvCOR::AsyncTaskPtr& task);
    static void runIfOpen(const std::weak_ptr<State>& state, const std::function<void()>& work);

    std::shared_ptr<State> state_;
};

}  // namespace qvUI
