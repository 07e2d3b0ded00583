#pragma once
// What the service benchmarks read of other processes and of their network namespace, from
// /proc: a process's children by program name, its argument vector, its resident memory, its
// processor time; and the kernel's counts of connections its TCP listeners dropped. Plain
// functions, no state; any thread.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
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
// The processor time the process has used so far, user and system, in seconds (/proc/<pid>/stat);
// 0 when it is gone.
double processorSeconds(pid_t pid);

// The kernel's counts, in the calling thread's network namespace (/proc/net/netstat, TcpExt), of
// handshakes its listeners dropped: `overflows` (ListenOverflows) those that met a full accept
// queue (the SYN, or the handshake's last ACK, thrown away: the client sends it again after its
// time-out, a second for a SYN), `drops` (ListenDrops) those and any other a listener dropped.
struct ListenCounters {
    std::uint64_t overflows = 0, drops = 0;
    ListenCounters operator-(const ListenCounters& earlier) const {
        return {overflows - earlier.overflows, drops - earlier.drops};
    }
    ListenCounters& operator+=(const ListenCounters& more) {
        overflows += more.overflows;
        drops += more.drops;
        return *this;
    }
};
ListenCounters listenCounters();

// Waits until /proc/<pid> is gone (the process ended and was reaped). False at time-out.
bool waitGone(pid_t pid, std::chrono::milliseconds timeout);
// Waits until the process has ended (a child of ours stays to be reaped) and gives the moment it
// was seen to end, through a pidfd (no polling steps in the figure); nullopt at time-out.
std::optional<std::chrono::steady_clock::time_point> waitEnded(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace qvDMNBench
