// The forked call: a function run in a forked child whose result comes back, which keeps only
// the descriptors asked for, is killed past its deadline or once its caller gives up (and left to
// the reaper when even that does not end it: a read a FUSE file system never answers), and dies
// with its parent.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qvSYSChildSteps.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSForkedCall.h"
#include "qvSYSReadWrite.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTFuseFolder.h"
#include "qvTESTTempFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvSYS::FileDescriptor;
using qvSYS::ForkedEnd;

// Whether `pid` is gone for good: ended and collected, no zombie left.
bool gone(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD && ::kill(pid, 0) == -1 && errno == ESRCH;
}

struct Pipe {
    FileDescriptor in, out;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        in.reset(ends[0]);
        out.reset(ends[1]);
    }
};

// A pid the child wrote to `in`, waited for at most ten seconds.
pid_t readPid(const FileDescriptor& in) {
    pollfd ready{in.get(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return -1;
    pid_t pid = -1;
    return qvSYS::readAll(in.get(), &pid, sizeof pid) ? pid : -1;
}

struct Seen {
    pid_t self = 0;
    pid_t parent = 0;
    int value = 0;
};

// The call with a deadline, counting how often `collected` was called.
qvSYS::ForkedCall callWithin(std::chrono::milliseconds limit, std::atomic<int>& collected) {
    qvSYS::ForkedCall call;
    call.deadline = Clock::now() + limit;
    call.collected = [&collected] { ++collected; };
    return call;
}

}  // namespace

// The child's result comes back; a child that ends without it is Silent. Either way the child has
// been collected, and said so, when the call returns.
TEST(ForkedCall, TheResultComesBackAndTheChildIsCollected) {
    struct Case {
        const char* name;
        std::function<Seen()> body;
        ForkedEnd end;
    };
    const Case cases[] = {
        {"a body that returns", [] { return Seen{::getpid(), ::getppid(), 42}; }, ForkedEnd::Reported},
        {"a body that ends the child", []() -> Seen { ::_exit(3); }, ForkedEnd::Silent},
        {"a body that is killed", []() -> Seen { ::raise(SIGKILL); return Seen{}; }, ForkedEnd::Silent},
        {"a body that throws", []() -> Seen { throw std::runtime_error("thrown in the child"); }, ForkedEnd::Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> collected{0};
        Seen seen;
        const qvSYS::ForkedOutcome outcome = qvSYS::runForked(callWithin(10s, collected), seen, c.body);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_FALSE(outcome.leftBehind);
        EXPECT_EQ(collected, 1);
        if (c.end != ForkedEnd::Reported) continue;
        EXPECT_EQ(seen.value, 42);
        EXPECT_EQ(seen.parent, ::getpid());
        EXPECT_NE(seen.self, ::getpid());
        EXPECT_TRUE(gone(seen.self));
    }
}

// The child keeps 0, 1, 2 and the descriptors asked for, at their numbers; every other one of the
// caller's is closed, close-on-exec or not, however high its number.
TEST(ForkedCall, TheChildKeepsOnlyTheDescriptorsAskedFor) {
    Pipe kept;
    const FileDescriptor inherited(::socket(AF_INET, SOCK_STREAM, 0));  // not close-on-exec
    const FileDescriptor closeOnExec(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const FileDescriptor high(::fcntl(inherited.get(), F_DUPFD, 900));
    ASSERT_TRUE(inherited.valid() && closeOnExec.valid() && high.valid());
    const std::vector<int> asked{0, 1, 2, kept.out.get(), inherited.get(), closeOnExec.get(), high.get()};
    struct Open {
        bool open[7];
    };
    std::atomic<int> collected{0};
    qvSYS::ForkedCall call = callWithin(10s, collected);
    call.kept = {kept.out.get()};
    Open seen{};
    const auto outcome = qvSYS::runForked(call, seen, [&] {
        Open open{};
        for (std::size_t i = 0; i < asked.size(); ++i) open.open[i] = ::fcntl(asked[i], F_GETFD) != -1;
        qvSYS::writeAll(kept.out.get(), "k", 1);
        return open;
    });
    ASSERT_EQ(outcome.end, ForkedEnd::Reported);
    const bool expected[] = {true, true, true, true, false, false, false};
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(seen.open[i], expected[i]) << "descriptor " << asked[i];
    char written = 0;
    ASSERT_TRUE(qvSYS::readAll(kept.in.get(), &written, 1));
    EXPECT_EQ(written, 'k');
}

// Past the deadline, or once the caller gives up, the child is killed and collected: nothing of it
// stays.
TEST(ForkedCall, AChildPastItsDeadlineOrGivenUpIsKilled) {
    struct Case {
        const char* name;
        std::chrono::milliseconds limit;
        bool cancel;
        ForkedEnd end;
    };
    const Case cases[] = {
        {"the deadline passes", 1s, false, ForkedEnd::TimedOut},
        {"the caller gives up once the child runs", 60s, true, ForkedEnd::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe started;
        std::atomic<int> collected{0};
        qvSYS::ForkedCall call = callWithin(c.limit, collected);
        call.kept = {started.out.get()};
        if (c.cancel) {
            call.cancelled = [&] {
                pollfd ready{started.in.get(), POLLIN, 0};
                return ::poll(&ready, 1, 0) == 1;
            };
        }
        int ignored = 0;
        const auto outcome = qvSYS::runForked(call, ignored, [&] {
            const pid_t self = ::getpid();
            qvSYS::writeAll(started.out.get(), &self, sizeof self);
            for (;;) ::pause();
            return 0;
        });
        const pid_t child = readPid(started.in);
        ASSERT_GT(child, 0);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_FALSE(outcome.leftBehind);
        EXPECT_EQ(collected, 1);
        EXPECT_TRUE(gone(child));
    }
}

// A child in a read its file system never answers takes its SIGKILL only when that read ends: it
// is left behind, and collected (and said so) once the file system goes, without a zombie. The
// caller gives up once the read has reached the file system (a deadline could pass before the
// child got there, on a busy machine, and find it free to die).
TEST(ForkedCall, AChildHeldByAReadThatNeverReturnsIsCollectedOnceItEnds) {
    QV_REQUIRE_ROOT();
    qvTEST::TempFolder temp;
    qvTEST::FuseFolder::File stalled;
    stalled.size = 4096;
    stalled.stalled = true;
    auto mount = std::make_unique<qvTEST::FuseFolder>(temp.path(), 0, 0,
                                                      std::map<std::string, qvTEST::FuseFolder::File>{{"stalled", stalled}});
    QV_SKIP_IF_MISSING(mount->why());
    const std::string file = (temp.path() / "stalled").string();
    Pipe started;
    std::atomic<int> collected{0};
    qvSYS::ForkedCall call = callWithin(60s, collected);
    call.kept = {started.out.get()};
    call.cancelled = [&] { return mount->reads("stalled") > 0; };
    int ignored = 0;
    const auto outcome = qvSYS::runForked(call, ignored, [&] {
        const pid_t self = ::getpid();
        qvSYS::writeAll(started.out.get(), &self, sizeof self);
        char byte = 0;
        const int fd = ::open(file.c_str(), O_RDONLY);
        return static_cast<int>(::read(fd, &byte, 1));
    });
    const pid_t child = readPid(started.in);
    ASSERT_GT(child, 0);
    EXPECT_EQ(outcome.end, ForkedEnd::Cancelled);
    EXPECT_TRUE(outcome.leftBehind);
    EXPECT_EQ(collected, 0);
    EXPECT_EQ(::kill(child, 0), 0) << "the child is still there";
    mount.reset();  // the read fails, and the killed child ends
    EXPECT_TRUE(qvTEST::eventually([&] { return collected == 1; }));
    EXPECT_TRUE(gone(child));
}

// The child dies with the thread that forked it: here the whole process of the caller is killed
// while it waits. This test process takes the orphan in (a subreaper) to see how it ended.
TEST(ForkedCall, TheChildDiesWithItsParent) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Pipe started;
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        qvSYS::ForkedCall call;
        call.kept = {started.out.get()};
        call.deadline = Clock::now() + 60s;
        int ignored = 0;
        qvSYS::runForked(call, ignored, [&] {
            const pid_t self = ::getpid();
            qvSYS::writeAll(started.out.get(), &self, sizeof self);
            for (;;) ::pause();
            return 0;
        });
        ::_exit(0);
    }
    const pid_t child = readPid(started.in);
    ::kill(caller, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_GT(child, 0);
    int childStatus = 0;
    const bool ended = qvTEST::eventually([&] { return ::waitpid(child, &childStatus, WNOHANG) == child; });
    if (!ended) {  // not left running for the rest of the program
        ::kill(child, SIGKILL);
        ::waitpid(child, &childStatus, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ended) << "the child outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == SIGKILL) << childStatus;
}

// A parent that ended before the child asked for the signal sends none: the child sees another
// parent than the one recorded before the fork, and ends itself.
TEST(ChildSteps, AChildWhoseParentChangedEndsItself) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "another parent than the recorded one" : "the recorded parent");
        const pid_t recorded = ::getpid() + (changed ? 1 : 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(qvSYS::dieWithParent(recorded) ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), changed ? 1 : 0);
    }
}
