#pragma once
// qvNET::StopEvent: a one-way, manual-reset event that tells a watcher thread to end. Once set
// it stays set; every wait on it returns at once from then on. On Linux it is an eventfd whose
// counter is never read down, so it can sit in a poll() beside the change source.
//
// Threads: set() from any thread (the destroying one), the waits from the watcher thread.
#include <atomic>
#include <chrono>

#include "qvSYSFileDescriptor.h"

namespace qvNET {

class StopEvent {
public:
    StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    void set();
    bool isSet() const;
    // Sleeps up to the time given; true when the event is (or becomes) set. The notifiers'
    // retry pause, so that a failing watch neither spins nor delays a stop.
    bool waitFor(std::chrono::milliseconds timeout) const;
    // The file descriptor to poll for readability; -1 when it could not be made (descriptor
    // exhaustion): then waits fall back to short sleeps that test the flag.
    int fd() const { return fd_.get(); }

private:
    qvSYS::FileDescriptor fd_;
    std::atomic<bool> set_{false};
};

}  // namespace qvNET
