/*
 * Records events with their arrival times in one vector guarded by a mutex, and lets tests block
 * until a condition over that vector holds. add notifies the condition variable after each append.
 * Every wait method hands its predicate to the private wait helper, which checks it under the same
 * lock.
 */
#include "qvTESTEventLog.h"

#include <algorithm>

namespace qvTEST {

void EventLog::add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event, Clock::now());
    changed_.notify_all();
}

std::function<void()> EventLog::slot(const std::string& event) {
    // The slot keeps a raw pointer to the log, so the log must outlive every connection that may
    // still call it.
    return [this, event] { add(event); };
}

std::vector<std::string> EventLog::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(events_.size());
    for (const auto& event : events_) texts.push_back(event.first);
    return texts;
}

std::string EventLog::text() const {
    std::string joined;
    for (const std::string& event : all()) joined += (joined.empty() ? "" : ", ") + event;
    return joined.empty() ? "(nothing)" : joined;
}

void EventLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

bool EventLog::waitForCount(std::size_t count, Milliseconds timeout) const {
    return wait(timeout, [&] { return events_.size() >= count; });
}

std::vector<std::string> EventLog::waitFor(std::size_t count, Milliseconds timeout) const {
    // The result of the wait is ignored; the caller gets whatever arrived by the time-out and
    // checks it itself.
    waitForCount(count, timeout);
    return all();
}

bool EventLog::waitFor(const std::string& event, Milliseconds timeout, std::size_t occurrences) const {
    return wait(timeout, [&] {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
                   return e.first == event;
               })) >= occurrences;
    });
}

bool EventLog::waitForPrefix(const std::string& prefix, Milliseconds timeout, Clock::time_point* at) const {
    return wait(timeout, [&] {
        for (const auto& event : events_) {
            // An rfind at position 0 tests whether the event starts with the prefix. Events are
            // scanned in arrival order, so *at gets the time of the earliest match, and an empty
            // prefix matches any event.
            if (event.first.rfind(prefix, 0) != 0) continue;
            if (at != nullptr) *at = event.second;
            return true;
        }
        return false;
    });
}

bool EventLog::waitForLast(const std::string& event, Milliseconds timeout) const {
    // Only the newest event counts, so a matching event that was followed by others does not
    // satisfy this wait.
    return wait(timeout, [&] { return !events_.empty() && events_.back().first == event; });
}

}  // namespace qvTEST
