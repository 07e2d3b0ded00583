#include "qvNETStopEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace qvNET {

StopEvent::StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void StopEvent::set() {
    set_ = true;
    const uint64_t one = 1;
    if (fd_ >= 0) {
        ssize_t written;
        do written = ::write(fd_, &one, sizeof one);
        while (written < 0 && errno == EINTR);
    }
}

bool StopEvent::isSet() const { return waitFor(std::chrono::milliseconds(0)); }

bool StopEvent::waitFor(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (fd_ < 0) {
        while (!set_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return set_;
    }
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace qvNET
