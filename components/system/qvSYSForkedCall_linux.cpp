// A function run in a forked child, on Linux: fork, a close-on-exec result pipe, a process
// descriptor to wait on. See qvSYSForkedCall.h.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qvSYSChildProcess.h"
#include "qvSYSChildReaper.h"
#include "qvSYSChildSteps.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSForkedCall.h"
#include "qvSYSReadWrite.h"

namespace qvSYS {
namespace {

using Clock = std::chrono::steady_clock;

// The child's exit codes when it gives no result (the caller sees Silent; the codes tell a
// debugger why).
constexpr int kParentGoneExit = 120;
constexpr int kBodyThrewExit = 121;
constexpr int kResultUnwrittenExit = 122;

// How often the end of a child is looked for where the kernel gives no process descriptor.
constexpr std::chrono::milliseconds kExitPoll{10};

// What the child works with, prepared by the caller: the child only reads it.
struct ChildSetup {
    pid_t parent = -1;
    const int* kept = nullptr;  // ascending, the result pipe among them
    std::size_t keptCount = 0;
    int resultFd = -1;
    void* result = nullptr;
    std::size_t size = 0;
    const std::function<void(void*)>* body = nullptr;
};

[[noreturn]] void runChild(const ChildSetup& setup) {
    defaultSignalDispositions();
    if (!dieWithParent(setup.parent)) ::_exit(kParentGoneExit);
    closeDescriptorsExcept(setup.kept, setup.keptCount);
    unblockAllSignals();
    try {
        (*setup.body)(setup.result);
    } catch (...) {
        ::_exit(kBodyThrewExit);
    }
    ::_exit(writeAll(setup.resultFd, setup.result, setup.size) ? 0 : kResultUnwrittenExit);
}

void sleepUntilEnded(const FileDescriptor& process, std::chrono::milliseconds most) {
    if (!process.valid()) most = std::min(most, kExitPoll);
    pollfd ended{process.get(), POLLIN, 0};
    retryInterrupted([&] { return ::poll(&ended, process.valid() ? 1 : 0, static_cast<int>(most.count())); });
}

std::chrono::milliseconds leftUntil(Clock::time_point until) {
    // Rounded up, so that a time-out never ends a wait before its deadline.
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
}

// Kills the child and waits kForkedKillGrace for its end; one that has not ended by then goes
// to the reaper.
ForkedOutcome giveUp(const ForkedCall& call, pid_t pid, const FileDescriptor& process, ForkedEnd end) {
    ForkedOutcome outcome;
    outcome.end = end;
    ::kill(pid, SIGKILL);
    const Clock::time_point until = Clock::now() + kForkedKillGrace;
    for (;;) {
        int status = 0;
        if (waitForChild(pid, status, WNOHANG) != 0) {
            if (call.collected) call.collected();
            return outcome;
        }
        const auto left = leftUntil(until);
        if (left.count() == 0) break;
        sleepUntilEnded(process, left);
    }
    outcome.leftBehind = true;
    collectLater(pid, call.collected);
    return outcome;
}

// The caller's side: the result read into `into` and the child collected, within the deadline.
ForkedOutcome awaitChild(const ForkedCall& call, pid_t pid, int resultFd, char* into, std::size_t size) {
    const FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::size_t got = 0;
    bool reading = size > 0;  // until the whole result or the end of the pipe
    for (;;) {
        const ForkedEnd done = got == size ? ForkedEnd::Reported : ForkedEnd::Silent;
        if (!reading) {
            int status = 0;
            if (waitForChild(pid, status, WNOHANG) != 0) {
                if (call.collected) call.collected();
                ForkedOutcome outcome;
                outcome.end = done;
                return outcome;
            }
        }
        const auto left = leftUntil(call.deadline);
        if (left.count() == 0) return giveUp(call, pid, process, got == size ? done : ForkedEnd::TimedOut);
        if (call.cancelled && call.cancelled()) {
            return giveUp(call, pid, process, got == size ? done : ForkedEnd::Cancelled);
        }
        if (!reading) {
            sleepUntilEnded(process, std::min(left, kForkedCancelPoll));
            continue;
        }
        pollfd ready{resultFd, POLLIN, 0};
        const int polled =
            retryInterrupted([&] { return ::poll(&ready, 1, static_cast<int>(std::min(left, kForkedCancelPoll).count())); });
        if (polled <= 0) continue;
        const ssize_t read = retryInterrupted([&] { return ::read(resultFd, into + got, size - got); });
        if (read > 0) got += static_cast<std::size_t>(read);
        if (read <= 0 || got == size) reading = false;
    }
}

}  // namespace

ForkedOutcome runForked(const ForkedCall& call, void* result, std::size_t size,
                        const std::function<void(void* result)>& body) {
    ForkedOutcome outcome;
    const auto notStarted = [&](int error) {
        outcome.error = error;
        if (call.collected) call.collected();
        return outcome;
    };
    if (size > kMaxForkedResult) return notStarted(EINVAL);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return notStarted(errno);
    const FileDescriptor resultIn(ends[0]);
    FileDescriptor resultOut(ends[1]);
    std::vector<int> kept = call.kept;
    kept.push_back(resultOut.get());
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    ChildSetup setup;
    setup.parent = ::getpid();
    setup.kept = kept.data();
    setup.keptCount = kept.size();
    setup.resultFd = resultOut.get();
    setup.result = result;
    setup.size = size;
    setup.body = &body;

    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(setup);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    resultOut.reset();
    if (pid < 0) return notStarted(forkError);
    return awaitChild(call, pid, resultIn.get(), static_cast<char*>(result), size);
}

}  // namespace qvSYS
