/*
 * Implements StopEvent with a nonblocking eventfd beside an atomic flag. set() raises the flag and
 * writes one to the counter. Nothing reads the counter back, so the descriptor stays readable and
 * every later poll in waitFor() returns at once.
 */
#include "qvNETStopEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "qvSYSReadWrite.h"

namespace qvNET {

StopEvent::StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopEvent::set() {
    set_ = true;
    const uint64_t one = 1;
    if (fd_.valid()) qvSYS::retryInterrupted([&] { return ::write(fd_.get(), &one, sizeof one); });
}

bool StopEvent::isSet() const { return waitFor(std::chrono::milliseconds(0)); }

bool StopEvent::waitFor(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!fd_.valid()) {
        while (!set_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return set_;
    }
    const int ready = qvSYS::retryInterrupted([&] {
        pollfd entry{fd_.get(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each interrupted retry, and a deadline already past
        // polls with 0, so isSet() never blocks.
        return ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    });
    return ready > 0;
}

}  // namespace qvNET
