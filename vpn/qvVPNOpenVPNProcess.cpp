/*
 * Waits for an OpenVPN child to end until a deadline fixed at entry, blocking on the kernel's exit
 * notice where it can and polling where it cannot, then kills a child still running and returns
 * its exit code.
 */
#include "qvVPNOpenVPNProcess.h"

#include <thread>

#include "qvCORLog.h"
#include "qvIPCProcess.h"
#include "qvSYSChildProcess.h"

namespace qvVPN {
namespace {

// Polling step where the kernel cannot tell the exit itself.
constexpr std::chrono::milliseconds kPollStep{10};

}  // namespace

int endOpenVPNProcess(qvIPC::Process& process, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (process.isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QV_LOG_WARN(kLog, "OpenVPN (process " << process.pid() << ") did not exit within " << grace.count()
                                                   << " milliseconds; killing it.");
            process.terminate();
            break;
        }
        // When awaitChildExit returns false, the loop sleeps one kPollStep before testing
        // isRunning again, so it never spins; the deadline test above still ends the loop.
        if (!qvSYS::awaitChildExit(process.pid(), deadline)) std::this_thread::sleep_for(kPollStep);
    }
    return process.exitCode();
}

}  // namespace qvVPN
