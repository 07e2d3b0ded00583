#pragma once
// The one collector of children their caller gave up waiting for: a child killed that has not
// ended yet. A process in an uninterruptible wait (a read a user's FUSE file system never
// answers) takes its SIGKILL only once that wait ends, which may be when the file system goes,
// long after its caller has moved on; until it is collected it stays in the process table, and
// whatever its caller keeps of it ("this user has a reader alive") must stay too.
//
// One thread for all of them (started with the first child handed over, and never ended: it
// waits in poll on the children's process descriptors, and dies with the program), not one
// thread each. Once a child has ended the reaper collects it (waitpid) and then calls what it
// was handed with it, on its own thread: the call must be short and must not throw. A kernel
// without process descriptors (before Linux 5.3) has its children looked at every
// kReaperPollInterval instead.
//
// How many children it holds is up to its callers, who bound how many they leave behind (each
// holds one descriptor here). Any thread may hand over a child.
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace qvSYS {

inline constexpr std::chrono::milliseconds kReaperPollInterval{1000};

// Hands the child over: it is collected once it ends, and then `collected` (may be empty) is
// called. The child must be the caller's own and not collected yet; nobody else may wait for it.
void collectLater(pid_t pid, std::function<void()> collected);

}  // namespace qvSYS
