/*
 * Checks the crash handler by forking a child that installs it and then faults or aborts, and then
 * inspects the folder for the dump the child leaves. crashChild does the fork and the wait, dumps
 * lists the folder, and each test compares the signal that ended the child with the dump's text.
 */
#include "qvAPPCrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;

// Runs the crash in a child; returns the signal that ended it (0 when it did not die by one).
int crashChild(const fs::path& folder, int how) {
    // The child never returns from this branch, because either the null write or abort ends it.
    // The handler therefore only lives in the child, and the test process keeps its own signal
    // dispositions.
    const pid_t child = ::fork();
    if (child == 0) {
        qvAPP::CrashHandler handler(folder);
        if (how == SIGSEGV) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        ::abort();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exits normally reports 0, so a handler that swallowed the signal fails the
    // caller's ASSERT_EQ.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::vector<fs::path> dumps(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

// A sanitizer keeps SIGSEGV for its own report: the crash handler never sees the fault there.
constexpr char kSanitizerTakesSegv[] = "the sanitizer's own SIGSEGV handler takes the fault";

TEST(CrashHandler, SegfaultLeavesADumpAndStillKills) {
    QV_SKIP_UNDER_SANITIZER(kSanitizerTakesSegv);
    qvTEST::TempFolder temp;
    ASSERT_EQ(crashChild(temp.path(), SIGSEGV), SIGSEGV);
    const std::vector<fs::path> files = dumps(temp.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".dmp");
    const std::string dump = qvTEST::TempFolder::read(files[0]);
    EXPECT_EQ(dump.rfind("signal 11\naddress 0x0\nbacktrace:\n", 0), 0u) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\nmaps:\n"), std::string::npos);
    EXPECT_NE(dump.find("[stack]"), std::string::npos) << "the maps copy is whole";
}

TEST(CrashHandler, AbortIsCaughtToo) {
    qvTEST::TempFolder temp;
    ASSERT_EQ(crashChild(temp.path(), SIGABRT), SIGABRT);
    ASSERT_EQ(dumps(temp.path()).size(), 1u);
    EXPECT_EQ(qvTEST::TempFolder::read(dumps(temp.path())[0]).rfind("signal 6\n", 0), 0u);
}

TEST(CrashHandler, NulFolderWritesNothing) {
    QV_SKIP_UNDER_SANITIZER(kSanitizerTakesSegv);
    qvTEST::TempFolder temp;
    fs::current_path(temp.path());
    // The current folder is the temp folder, so anything written under the relative path "NUL"
    // would show up in the listing checked next.
    ASSERT_EQ(crashChild("NUL", SIGSEGV), SIGSEGV);
    EXPECT_TRUE(dumps(temp.path()).empty());
}

}  // namespace
