#include "qvVPNOpenVPNProcess.h"

#include <thread>

#include "qvCORLog.h"
#include "qvIPCProcess.h"

namespace qvVPN {
namespace {

// Polling step: the child usually exits within a few milliseconds of closing its connection.
constexpr std::chrono::milliseconds kPollStep{10};

}  // namespace

int endOpenVPNProcess(qvIPC::Process& process, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (process.isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QV_LOG_WARN(kLogger, "OpenVPN (process " << process.pid() << ") did not exit within " << grace.count()
                                                   << " milliseconds; killing it.");
            process.terminate();
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return process.exitCode();
}

}  // namespace qvVPN
