#pragma once
// Ending an OpenVPN child within a deadline. OpenVPN closes its management connection a moment
// before it exits; whoever sees the connection end collects the process, but never waits for
// ever: a child still running at the deadline is killed (SIGKILL) and collected.
//
// Threads: the caller must be the only user of the process object meanwhile (the runner and
// the connect task hand the object over under their locks, so exactly one of them holds it).
#include <chrono>

#include "qvVPNDeadlines.h"

namespace qvIPC {
class Process;
}

namespace qvVPN {

// Waits up to `grace` for the child to end, else kills it; returns its exit code (-1 when no
// child was ever collected).
int endOpenVPNProcess(qvIPC::Process& process, std::chrono::milliseconds grace = kOpenVPNExitGrace);

}  // namespace qvVPN
