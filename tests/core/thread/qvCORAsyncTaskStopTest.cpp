// Ending the shared pool is final for the process: these cases have a program of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvCORTestTasks.h"
#include "qvTESTEventually.h"

using qvTEST::FunctionTask;
using qvTEST::Gate;
using qvTEST::Journal;
using Entries = std::vector<std::string>;

constexpr auto kLimit = qvCOR::AsyncTaskThreadPool::kEndOfMainLimit;

TEST(AsyncTaskStop, TheEndInterruptsRunningTasksAndLaterStartsDoNothing) {
    Journal journal;
    Gate never;
    auto running = std::make_shared<FunctionTask>("running", journal, [&] { never.wait(); });
    running->start();
    ASSERT_TRUE(qvTEST::eventually([&] { return running->isRunning(); }));
    EXPECT_FALSE(qvCOR::AsyncTask::isThreadPoolStopped());

    EXPECT_TRUE(qvCOR::AsyncTaskThreadPool::instance().shutdown(kLimit));
    EXPECT_TRUE(qvCOR::AsyncTask::isThreadPoolStopped());
    EXPECT_TRUE(running->isDone());
    EXPECT_EQ(journal.entries(), (Entries{"run:running", "onInterrupted:running", "interrupted:running"}));

    // Started after the stop: never runs, raises nothing, and waiting for it returns.
    Journal lateJournal;
    auto late = std::make_shared<FunctionTask>("late", lateJournal);
    late->start();
    late->waitForCompletion();
    EXPECT_TRUE(lateJournal.entries().empty());
    EXPECT_EQ(qvCOR::AsyncTaskThreadPool::instance().queuedCount(), 0u);

    EXPECT_TRUE(qvCOR::AsyncTaskThreadPool::instance().shutdown(kLimit));  // a second end finds it ended
    EXPECT_TRUE(qvCOR::AsyncTask::isThreadPoolStopped());
}
