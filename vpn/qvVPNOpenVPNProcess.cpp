#include "qvVPNOpenVPNProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "qvCORLog.h"
#include "qvIPCProcess.h"

namespace qvVPN {
namespace {

// Polling step where the kernel cannot tell the exit itself.
constexpr std::chrono::milliseconds kPollStep{10};

// Waits until the child has ended or the deadline passed, through a pidfd (woken at the exit
// itself); false when no pidfd could be had.
bool waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ended{fd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    ::close(fd);
    return true;
}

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
        if (!waitForExit(process.pid(), deadline)) std::this_thread::sleep_for(kPollStep);
    }
    return process.exitCode();
}

}  // namespace qvVPN
