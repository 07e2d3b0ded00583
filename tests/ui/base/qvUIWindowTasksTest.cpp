// qvUI::WindowTasks, the one way work from other threads comes back to the GUI thread: request
// completions only while open, a request left to run to its end, work from another thread
// waited for by close(), posted work in order on the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "qvTESTEventually.h"
#include "qvUIScriptedRequest.h"
#include "qvUIWindowTasks.h"

namespace {

using qvUITest::ScriptedRequest;

// The window's requests: a completion runs while the window lives and never after it closed them.
TEST(WindowTasks, CompletionsRunOnlyWhileOpen) {
    qvUI::WindowTasks tasks;
    std::atomic<int> handled{0};
    auto handler = [&handled](ScriptedRequest&) { ++handled; };
    auto done = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    done->setResponder(done->asResponder());
    ASSERT_TRUE(tasks.start(done, handler));
    ASSERT_TRUE(qvTEST::eventually([&] { return handled == 1; }));

    std::promise<void> release;
    auto late = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    late->gate = release.get_future().share();
    late->setResponder(late->asResponder());
    ASSERT_TRUE(tasks.start(late, handler));
    ASSERT_TRUE(qvTEST::eventually([&] { return late->task()->isRunning(); }));
    const qvCOR::AsyncTaskPtr running = late->task()->shared_from_this();
    tasks.close();  // the window goes away while the request still runs
    EXPECT_TRUE(running->isCancelled());
    release.set_value();
    running->waitForCompletion();
    EXPECT_EQ(handled, 1) << "the late completion was dropped";
    EXPECT_FALSE(tasks.start(done, handler)) << "closed: nothing starts";
}

// A request started to run to its end is not cancelled by close(); only its handler is dropped.
TEST(WindowTasks, ARequestStartedToRunToItsEndOutlivesCloseUnheard) {
    qvUI::WindowTasks tasks;
    std::atomic<int> handled{0};
    std::promise<void> release;
    auto request = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    request->gate = release.get_future().share();
    request->setResponder(request->asResponder());
    ASSERT_TRUE(tasks.start(request, [&handled](ScriptedRequest&) { ++handled; },
                            qvUI::WindowTasks::OnClose::RunToEnd));
    ASSERT_TRUE(qvTEST::eventually([&] { return request->task()->isRunning(); }));
    const qvCOR::AsyncTaskPtr running = request->task()->shared_from_this();
    tasks.close();
    EXPECT_FALSE(running->isCancelled());
    release.set_value();
    running->waitForCompletion();
    EXPECT_EQ(handled, 0);
}

// Work another thread (the service link, a watcher) hands in through whileOpen: close() waits
// for the work running at that moment, so the owner's members stay valid while it runs, and
// nothing runs after it.
TEST(WindowTasks, CloseWaitsForWorkRunningElsewhereAndDropsWhatComesLater) {
    qvUI::WindowTasks tasks;
    std::atomic<int> runs{0};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const auto report = tasks.whileOpen([&](int times) {
        if (runs.fetch_add(times) == 0) {
            entered.set_value();
            gate.wait();
        }
    });
    std::thread reporter([&] { report(1); });
    entered.get_future().wait();
    auto closed = std::async(std::launch::async, [&] { tasks.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "close() returned while the work still ran";
    release.set_value();
    closed.get();
    reporter.join();
    EXPECT_FALSE(tasks.isOpen());
    std::thread([&] { report(5); }).join();
    report(5);
    EXPECT_EQ(runs, 1) << "nothing runs after close()";
}

// post() carries work to the GUI thread in posting order, also from work on another thread,
// and drops what is still queued when the tasks close.
TEST(WindowTasks, PostedWorkRunsOnTheGuiThreadInOrderOnlyWhileOpen) {
    qvUI::WindowTasks tasks;
    std::vector<std::pair<int, bool>> ran;  // (order, on the GUI thread)
    const std::thread::id gui = std::this_thread::get_id();
    const auto reported = tasks.whileOpen([&] {
        for (int i = 1; i <= 3; ++i) tasks.post([&, i] { ran.emplace_back(i, std::this_thread::get_id() == gui); });
    });
    std::thread(reported).join();
    EXPECT_TRUE(ran.empty()) << "posted work never runs inside post()";
    ASSERT_TRUE(qvTEST::eventually([&] {
        QCoreApplication::processEvents();
        return ran.size() == 3;
    }));
    EXPECT_EQ(ran, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}}));

    tasks.post([&] { ran.emplace_back(4, true); });
    tasks.close();
    QCoreApplication::processEvents();
    tasks.post([&] { ran.emplace_back(5, true); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3u) << "work queued before close() and posted after it is dropped";
}

}  // namespace
