#pragma once
// Running a function in a forked child: the one way the product forks without starting a program
// (a program is started with qvSYSChildProcess.h). For work the caller must be able to walk away
// from, or that must run with a file-system identity of its own without touching the caller's:
// a child can be killed, and a read its file system never answers holds the child, not a thread
// of the caller's.
//
// The child
//   - has every signal at its default disposition and none blocked (the caller's signals are all
//     blocked around the fork, so no handler of ours runs in the child);
//   - asks for SIGKILL once the calling thread ends, and ends at once when the caller has ended
//     before it could ask (qvSYSChildSteps.h: dieWithParent);
//   - keeps descriptors 0, 1 and 2, the ones asked for (kept) and the pipe of its result, and
//     closes every other one, as the launcher's children do, so that it holds nothing of the
//     caller's (the client port, a management connection) when it is left behind;
//   - runs the body, which fills in the result, writes the result whole to the pipe (at most
//     kMaxForkedResult bytes: one write the pipe takes without a reader), and ends (_exit).
// The body runs in a copy of a threaded program: between fork and _exit only async-signal-safe
// calls are allowed (no allocation, no lock, no logging, no exception): system calls, and the
// helpers that promise to be only that (qvSYSReadWrite.h, qvSYSChildSteps.h). Everything else it
// needs, the caller prepares before the call; the body reads it from its copy of the memory.
//
// The caller waits on its own thread for the result and for the child's end, until the deadline,
// asking `cancelled` every kForkedCancelPoll. Past the deadline, or once cancelled, the child is
// killed (SIGKILL) and given kForkedKillGrace to end; one that still has not ended (a process in
// an uninterruptible wait takes the signal only when that wait ends) is left to the reaper
// (qvSYSChildReaper.h), which collects it whenever it ends. Either way `collected` is called
// exactly once, when the child has been collected, or at once when no child was started: before
// the call returns, unless the outcome says the child was left behind (then on the reaper's
// thread, later). A caller that keeps track of what it left behind keeps it until then.
//
// Any thread may call; each call forks its own child and blocks until it is over.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits.h>
#include <type_traits>
#include <vector>

namespace qvSYS {

inline constexpr std::size_t kMaxForkedResult = PIPE_BUF;
inline constexpr std::chrono::milliseconds kForkedCancelPoll{100};
inline constexpr std::chrono::milliseconds kForkedKillGrace{200};

struct ForkedCall {
    std::vector<int> kept;  // the caller's descriptors the child keeps open, at their numbers
    std::chrono::steady_clock::time_point deadline;  // for the result and the child's end
    std::function<bool()> cancelled;  // may be empty
    std::function<void()> collected;  // may be empty; see above
};

enum class ForkedEnd {
    Reported,    // the whole result came back
    Silent,      // the child ended without its whole result
    TimedOut,    // no whole result by the deadline: the child was killed
    Cancelled,   // cancelled before the whole result came: the child was killed
    NotStarted,  // no child (error says why)
};

struct ForkedOutcome {
    ForkedEnd end = ForkedEnd::NotStarted;
    int error = 0;            // NotStarted: the errno
    bool leftBehind = false;  // killed, but not ended yet: the reaper collects it
};

// Runs body(result) in a forked child, `size` bytes of result (at most kMaxForkedResult), which
// come back into `result` (also when the outcome is Silent, only partly).
ForkedOutcome runForked(const ForkedCall& call, void* result, std::size_t size,
                        const std::function<void(void* result)>& body);

// The same with a result type of its own: body() returns it (in the child).
template <class Result, class Body>
ForkedOutcome runForked(const ForkedCall& call, Result& result, Body&& body) {
    static_assert(std::is_trivially_copyable_v<Result> && sizeof(Result) <= kMaxForkedResult,
                  "the result travels as bytes through a pipe");
    return runForked(call, &result, sizeof result, [&body](void* into) { *static_cast<Result*>(into) = body(); });
}

}  // namespace qvSYS
