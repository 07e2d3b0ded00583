// The end of a program's main (AsyncTaskThreadPool::endOfMain) with a task of the shared pool
// under way: the task is cancelled and waited for before any static object is destroyed, and the
// program ends with its main's status; one that does not end within the limit is named, and the
// process ends there without destroying anything under it, with the status of a forced end
// whatever its main's was. Run in a program of its own (qvCORProgramEndChild.cpp) each time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvTESTChildProcess.h"
#include "qvTESTTempFolder.h"

namespace {

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

ChildRun runChild(const std::string& mode) {
    qvTEST::TempFolder folder;
    const std::string file = (folder.path() / "output").string();
    qvTEST::ChildProcess child;
    ChildRun run;
    if (!child.start({QV_CORE_PROGRAM_END_CHILD, mode}, file)) {
        run.output = child.error();
        return run;
    }
    // Generous: the task ends within a fraction of a second, or the limit of 300 ms ends it; a
    // program whose ends wait for each other is killed at the end of it (the test fails).
    if (!child.wait(std::chrono::seconds(120))) return run;
    run.exitCode = child.exitCode();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

TEST(ProgramEnd, ATaskUnderWayIsCancelledAndEndsBeforeTheStaticsAreDestroyed) {
    const ChildRun run = runChild("cooperative");
    EXPECT_EQ(run.exitCode, 7) << run.output;
    EXPECT_EQ(run.output, "task running\ntask ended, statics alive\nstatics destroyed\n");
}

TEST(ProgramEnd, ATaskThatDoesNotEndIsNamedAndNothingIsDestroyedUnderIt) {
    const ChildRun run = runChild("stuck");
    EXPECT_EQ(run.exitCode, qvCOR::AsyncTaskThreadPool::kForcedEndStatus)
        << "a forced end ends with the status that tells it from a clean one (its main had 5)\n" << run.output;
    EXPECT_NE(run.output.find("task running\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Background tasks still running 300 ms after the end was asked for (\"stuck-task\")"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("statics destroyed"), std::string::npos) << run.output;
}

// A task that ends its own pool while another thread's end joins the workers: neither waits for
// the other (a worker joins nothing), so both ends return and the program goes on to its own.
TEST(ProgramEnd, ATaskEndingItsPoolDuringAnotherEndHoldsNeitherUp) {
    const ChildRun run = runChild("ending-worker");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output, "the task's end: the other workers ended\npool destroyed\n");
}

}  // namespace
