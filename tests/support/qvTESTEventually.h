#pragma once
// qvTEST::eventually: polls a condition another thread or process makes true, and gives up
// after the time-out instead of hanging the test. True when the condition came.
#include <chrono>
#include <thread>

namespace qvTEST {

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace qvTEST
