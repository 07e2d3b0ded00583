#pragma once
// What a child does for itself between its fork (or vfork) and its exec or _exit, shared by the
// launcher (qvSYSChildProcess.h) and the forked call (qvSYSForkedCall.h), so that both clean up
// the same way. Each step is system calls only (no allocation, no lock, nothing thrown): they
// are safe in a child of a threaded program, which may use only async-signal-safe calls, and in
// a vfork child, which shares the caller's memory.
#include <sys/types.h>

#include <cstddef>

namespace qvSYS {

// Every signal at its default disposition (SIGKILL and SIGSTOP have no other), so that no
// handler of the caller's ever runs in the child. The blocked signals are left as they are.
void defaultSignalDispositions();

// Blocks no signal any more.
void unblockAllSignals();

// Closes every descriptor from 3 up but those in `kept` (ascending; numbers below 3 are ignored):
// with close_range, and where the kernel lacks it (before Linux 5.9) one close at a time up to
// kCloseFallbackLimit.
void closeDescriptorsExcept(const int* kept, std::size_t count);
inline constexpr int kCloseFallbackLimit = 65536;

// Asks the kernel for SIGKILL once the thread that forked this process ends (PR_SET_PDEATHSIG:
// the kernel ties it to that thread, not to its process), and then checks that `parent`, the
// caller's pid taken before the fork, is still the parent: a parent that ended before the
// request was made sends no signal, and leaves the child to another parent. False when the
// parent has gone already (or the request failed): the child ends itself then.
bool dieWithParent(pid_t parent);

}  // namespace qvSYS
