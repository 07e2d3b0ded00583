#pragma once
// qvTEST::eventually: polls a condition another thread or process makes true, and gives up
// after the time-out instead of hanging the test. True when the condition came. The default
// time-out only keeps a fault from hanging the test: a busy machine (a loaded CI host, a
// sanitizer build) may take many seconds for what a quiet one does at once, and the condition
// still comes.
#include <chrono>
#include <thread>

namespace qvTEST {

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::minutes(2),
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace qvTEST
