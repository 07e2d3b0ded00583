#pragma once
// One sample of what a new client connection of a user costs it: a plain socket owned by the
// user connects to the service's port and sends a RestoreState frame (the bytes the client
// sends), and the answer is read. Timed in its two steps, with what the kernel did meanwhile:
// how many segments of the connection it sent again (tcp_info's total retransmissions: a SYN
// sent again shows as a connect of a second or more, a request sent again as a slow answer) and
// how many handshakes this network namespace's listeners dropped (qvDMNBenchProcfs.h). A plain
// socket, not the client's parts, because only it gives the kernel's view of its own connection.
// Plain function; any thread (needs root to own the socket as the user).
#include <sys/types.h>

#include <chrono>

#include "qvDMNBenchProcfs.h"

namespace qvDMNBench {

struct ConnectionSample {
    bool answered = false;       // the RestoredState came (not: refused, closed, or no answer in time)
    double connectMs = 0;        // socket's connect() to established
    double totalMs = 0;          // connect() to the answer's last byte (or to the failure)
    unsigned retransmitted = 0;  // segments of this connection the kernel sent again
    ListenCounters dropped;      // handshakes the namespace's listeners dropped from start to end
};

ConnectionSample sampleNewConnection(uid_t owner, std::chrono::milliseconds answerWait);

}  // namespace qvDMNBench
