#pragma once
// qvTEST::EventLog: the thread-safe record of what the objects under test raised, as texts in
// the order they came, each with the moment it came. Slots on any thread add to it; the test
// waits on it for a count or for an event instead of sleeping and then counting.
//
// Every wait ends at the latest after its time-out (the log's default unless one is given) and
// says whether what it waited for came.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvTEST {

class EventLog {
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    explicit EventLog(Milliseconds defaultTimeout = Milliseconds(5000)) : defaultTimeout_(defaultTimeout) {}

    void add(const std::string& event);
    // A slot for a signal without arguments that adds `event`.
    std::function<void()> slot(const std::string& event);

    std::vector<std::string> all() const;
    std::string text() const;  // all events, comma-separated; "(nothing)" when none
    void clear();

    // Waits until at least `count` events were added.
    bool waitForCount(std::size_t count, Milliseconds timeout = kDefault) const;
    // The same, then every event (also when the count did not come).
    std::vector<std::string> waitFor(std::size_t count, Milliseconds timeout = kDefault) const;
    // Waits until `event` was added `occurrences` times.
    bool waitFor(const std::string& event, Milliseconds timeout = kDefault, std::size_t occurrences = 1) const;
    // Waits for an event that starts with `prefix`; the moment the first came in *at.
    bool waitForPrefix(const std::string& prefix, Milliseconds timeout = kDefault, Clock::time_point* at = nullptr) const;
    // Waits until the latest event is `event` (the state has settled on it).
    bool waitForLast(const std::string& event, Milliseconds timeout = kDefault) const;

    static constexpr Milliseconds kDefault{-1};

private:
    template <typename Predicate>
    bool wait(Milliseconds timeout, Predicate predicate) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout == kDefault ? defaultTimeout_ : timeout, predicate);
    }

    Milliseconds defaultTimeout_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<std::string, Clock::time_point>> events_;
};

}  // namespace qvTEST
