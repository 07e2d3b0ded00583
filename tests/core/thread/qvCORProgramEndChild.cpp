// The program the program-end tests run: a task of the shared pool is under way when `main`
// ends, and the program says, one line each on standard output, in the order they happen, when
// the task ended and when its static objects were destroyed.
//
//   qvCORProgramEndChild cooperative   the task waits (a boost interruption point) and, once
//                                      cancelled, takes another 200 ms before it ends; main
//                                      ends with endOfMain(7)
//   qvCORProgramEndChild stuck         the task reaches no interruption point and never looks
//                                      at its cancelled flag; main ends with endOfMain(5, 300 ms),
//                                      and the process with the forced end's status
//
//   qvCORProgramEndChild ending-worker a pool of the program's own with two workers: a task
//                                      ends the pool while the other's task runs on for
//                                      300 ms; meanwhile main destroys the pool (its end on
//                                      another thread); main ends with endOfMain(3)
//
// Lines: "task running", "task ended, statics alive" or "task ended, statics destroyed",
// "statics destroyed" (the destructor of a static object built after the pool's first use, as
// the logging library's are); for ending-worker "the task's end: the other workers ended" (or
// "... a worker still ran") and "pool destroyed".
#include <log4cxx/helpers/loglog.h>
#include <unistd.h>

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvCORAsyncTaskThreadPool.h"

namespace {

// Trivially destructible: readable whatever has been destroyed.
std::atomic<bool> gStaticsDestroyed{false};

void say(const char* line) {
    const std::string text = std::string(line) + "\n";
    (void)::write(STDOUT_FILENO, text.data(), text.size());
}

struct Witness {
    ~Witness() {
        gStaticsDestroyed.store(true);
        say("statics destroyed");
    }
};

class FunctionTask : public qvCOR::AsyncTask {
public:
    FunctionTask(std::string name, std::function<void()> work) : name_(std::move(name)), work_(std::move(work)) {}
    std::string name() const override { return name_; }
    void run() override { work_(); }

private:
    const std::string name_;
    const std::function<void()> work_;
};

class HeldTask : public qvCOR::AsyncTask {
public:
    explicit HeldTask(bool cooperative) : cooperative_(cooperative) {}
    std::string name() const override { return cooperative_ ? "held-task" : "stuck-task"; }
    void run() override {
        say("task running");
        if (!cooperative_) {
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        boost::unique_lock<boost::mutex> lock(mutex_);
        for (;;) never_.wait(lock);  // ends by interruption only
    }
    void onInterrupted() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ending takes a moment
        say(gStaticsDestroyed.load() ? "task ended, statics destroyed" : "task ended, statics alive");
    }

private:
    const bool cooperative_;
    boost::mutex mutex_;
    boost::condition_variable never_;
};

// A task that ends its own pool while main ends it too. The other worker's task heeds no
// cancel and runs on for a moment, so the task's end is still waiting for it when main's end
// begins to join the workers.
int endingWorker() {
    auto pool = std::make_unique<qvCOR::AsyncTaskThreadPool>(2);
    qvCOR::AsyncTaskThreadPool* const ending = pool.get();  // the pool still, while it is destroyed
    std::atomic<bool> slowRunning{false};
    auto slow = std::make_shared<FunctionTask>("slow", [&] {
        slowRunning.store(true);
        while (!ending->isStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    auto ender = std::make_shared<FunctionTask>("ender", [&] {
        const bool othersEnded = ending->shutdown(qvCOR::AsyncTaskThreadPool::kEndOfMainLimit);
        say(othersEnded ? "the task's end: the other workers ended" : "the task's end: a worker still ran");
    });
    pool->enqueue(slow);
    while (!slowRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool->enqueue(ender);
    while (!pool->isStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.reset();
    say("pool destroyed");
    return qvCOR::AsyncTaskThreadPool::endOfMain(3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "ending-worker") == 0) return endingWorker();
    const bool cooperative = argc == 2 && std::strcmp(argv[1], "cooperative") == 0;
    if (!cooperative && !(argc == 2 && std::strcmp(argv[1], "stuck") == 0)) return 2;
    log4cxx::helpers::LogLog::setQuietMode(true);  // no log configuration: nothing to say about it
    auto task = std::make_shared<HeldTask>(cooperative);
    task->start();  // builds the pool
    static Witness witness;  // built after the pool, destroyed before it
    while (!task->isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (cooperative) return qvCOR::AsyncTaskThreadPool::endOfMain(7);
    return qvCOR::AsyncTaskThreadPool::endOfMain(5, std::chrono::milliseconds(300));
}
