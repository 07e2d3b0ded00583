#pragma once
// What the service benchmark reads of other processes, from /proc: a process's children by
// program name, its argument vector, its resident memory; and whether a loopback TCP port
// accepts connections. Plain functions, no state; any thread.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qvDMNBench {

// The processes whose parent is `parent` and whose command name (/proc/<pid>/comm) is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name);
// /proc/<pid>/cmdline split at its NUL bytes; empty when the process is gone.
std::vector<std::string> commandLine(pid_t pid);
// The "VmRSS:" figure of /proc/<pid>/status in kB, or -1.
long residentKb(pid_t pid);
// Waits until /proc/<pid> is gone (the process ended and was reaped). False at time-out.
bool waitGone(pid_t pid, std::chrono::milliseconds timeout);
// Waits until the process has ended (a child of ours stays to be reaped) and gives the moment it
// was seen to end, through a pidfd (no polling steps in the figure); nullopt at time-out.
std::optional<std::chrono::steady_clock::time_point> waitEnded(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace qvDMNBench
