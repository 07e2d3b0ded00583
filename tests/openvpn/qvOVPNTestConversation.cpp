/*
 * Records each signal of a ManagementInterface as a short text in a mutex-guarded list, and runs
 * the interface's start on a thread of its own. The constructor wires every signal, so all of it
 * must be in place before begin starts the thread. begin waits up to five seconds for the port
 * from the started signal, and the thread sets ended_ once start returns or throws. ended,
 * waitForEvent and hasEvent all wait on one condition variable, which record and the thread's end
 * both notify. The destructor calls stop only while start still runs, then joins.
 */
#include "qvOVPNTestConversation.h"

#include <exception>

#include "qvOVPNLog.h"

namespace qvOVPNTest {

Conversation::Conversation(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
    auto& mi = interface_;
    mi.started().connect([this](uint16_t port) { port_.set_value(port); });
    mi.stopped().connect([this] { record("stopped"); });
    mi.clientConnected().connect([this] { record("connected"); });
    mi.clientDisconnected().connect([this] { record("disconnected"); });
    mi.readyForCommands().connect([this] {
        // logOn_ is stored under the lock because logOnFuture reads it from the test's thread
        // while this handler runs on the conversation's thread.
        auto future = interface_.enableLogging();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            logOn_ = future;
        }
        record("ready");
    });
    mi.fatal().connect([this](const std::string& text) { record("fatal:" + text); });
    mi.info().connect([this](const std::string& text) { record("info:" + text); });
    mi.log().connect([this](const qvOVPN::Model::Log::Line& line) {
        qvOVPN::log(line);
        record("log:" + std::to_string(line.flags) + ":" + line.message);
    });
    mi.authenticationFailed().connect([this] { record("authfail"); });
    mi.stateChanged().connect([this](qvOVPN::Model::State::Value value) { record("state:" + std::to_string(value)); });
}

Conversation::~Conversation() {
    if (thread_.joinable()) {
        // A zero timeout only checks the flag. Stopping is needed only while start still blocks,
        // or the join would wait on it.
        if (!ended(Milliseconds(0))) interface_.stop();
        thread_.join();
    }
}

uint16_t Conversation::begin(qvCOR::LogBudget::Cause cause) {
    auto port = port_.get_future();
    thread_ = std::thread([this, cause] {
        const qvCOR::LogBudget::Scope charged(cause);
        try {
            interface_.start(username_, password_);
        } catch (const std::exception& e) {
            record(std::string("start threw: ") + e.what());
            // This throws future_error when started already set the port, so the throw is
            // swallowed. Setting 0 lets begin return at once instead of waiting out its five
            // seconds.
            try {
                port_.set_value(0);
            } catch (const std::future_error&) {
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    });
    // A start that never signals counts as a failure, returning 0 just as a throwing start does.
    if (port.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 0;
    return port.get();
}

bool Conversation::ended(Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

bool Conversation::waitForEvent(const std::string& event, Milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const std::string& e : events_)
            if (e == event) return true;
        return false;
    });
}

std::vector<std::string> Conversation::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// A zero timeout checks the events recorded so far without waiting.
bool Conversation::hasEvent(const std::string& event) const { return waitForEvent(event, Milliseconds(0)); }

std::shared_future<bool> Conversation::logOnFuture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logOn_;
}

void Conversation::record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
}

}  // namespace qvOVPNTest
