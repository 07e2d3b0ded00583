#pragma once
// qvUI::WindowTasks: the one way work from other threads (the shared pool, the service link, a
// watcher thread) comes back to an owner that lives on the GUI thread, a window or a controller.
// Everything it runs, it runs only while its owner is open.
//
//     tasks.start(std::make_shared<qvACC::FeatureCounter>(...), [this](qvACC::FeatureCounter& r) {
//         if (!checkForRequestErrors(...)) tasks.post([this, copy] { show(copy); });
//     });
//     probe->completed.connect(tasks.whileOpen([this](std::weak_ptr<qvCOR::AsyncTask> t) { ... }));
//
//   start(request, handler)  wraps the request in a qvAPI::RequestTask and queues it; when it is
//                            done the handler (any callable taking T&) runs on the pool thread.
//                            close() cancels the requests started here that still run, unless
//                            started with OnClose::RunToEnd (then only the handler is dropped).
//   whileOpen(work)          a callable for any thread, to be called at any time, also after the
//                            owner is gone: it runs work with its arguments on the calling thread
//                            only while the tasks are open.
//   post(work)               runs work on the GUI thread on a later turn of its loop, in posting
//                            order, and only if the tasks are still open by then. Call it on the
//                            GUI thread or from work that start or whileOpen runs (there the owner
//                            is known to live).
//
// close() (the owner's destructor calls it first, while every member still lives) waits for
// the handlers and whileOpen work running at that moment on other threads, and after it nothing
// runs again: a handler that finishes, a report that arrives or work still queued for the GUI
// thread is dropped. Handlers may run at the same time on several threads; they must not wait
// for the GUI thread, nor close their own tasks.
//
// Ownership and threads: a member of its owner, made, closed and destroyed on the GUI thread
// (post queues onto the thread that made it). One mutex guards the open flag, the count of
// running handlers and the task list; it is never held while a handler or posted work runs.
#include <functional>
#include <memory>
#include <utility>

#include "qvAPIRequestTask.h"

namespace qvUI {

class MainThreadDispatcher;

class WindowTasks {
public:
    WindowTasks();
    ~WindowTasks();
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    // What close() does to a request that still runs.
    enum class OnClose { Cancel, RunToEnd };

    // Queues the request; false (nothing started) once the tasks are closed.
    template <class T, class Handler>
    bool start(std::shared_ptr<T> request, Handler onFinished, OnClose onClose = OnClose::Cancel) {
        auto task = std::make_shared<qvAPI::RequestTask<T>>(std::move(request));
        task->finished.connect(whileOpen([onFinished](T& finished) { onFinished(finished); }));
        if (!add(task, onClose)) return false;
        task->start();
        return true;
    }

    template <class Work>
    auto whileOpen(Work work) const {
        std::weak_ptr<State> state = state_;
        return [state, work](auto&&... arguments) {
            runIfOpen(state, [&] { work(std::forward<decltype(arguments)>(arguments)...); });
        };
    }

    void post(std::function<void()> work);

    void close();
    bool isOpen() const;

private:
    struct State;

    bool add(const qvCOR::AsyncTaskPtr& task, OnClose onClose);
    static bool isOpen(State& state);
    static void runIfOpen(const std::weak_ptr<State>& state, const std::function<void()>& work);

    std::shared_ptr<State> state_;
    std::unique_ptr<MainThreadDispatcher> dispatcher_;
};

}  // namespace qvUI
