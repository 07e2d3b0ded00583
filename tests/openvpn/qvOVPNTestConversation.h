#pragma once
// One management conversation under test: a ManagementInterface whose start runs on a thread of
// its own, wired the way the VPN runner wires it (readyForCommands queues "log on", log lines go
// to the "<openvpn>" logger), with every signal it raises recorded as a short text:
//
//   "connected" "disconnected" "ready" "authfail" "stopped" "info:<text>" "fatal:<text>"
//   "state:<value>" "log:<flags>:<message>"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvCORLogBudget.h"
#include "qvOVPNManagementInterface.h"

namespace qvOVPNTest {

class Conversation {
public:
    using Milliseconds = std::chrono::milliseconds;

    Conversation(std::string username, std::string password);
    ~Conversation();  // stops the interface if its start still runs, then joins

    qvOVPN::ManagementInterface& interface() { return interface_; }
    // Starts the conversation on its thread, its lines charged to `cause` as the runner charges
    // them to the starter's (qvCORLogBudget.h); returns the port listened on (0 on failure).
    uint16_t begin(qvCOR::LogBudget::Cause cause = {});
    // Waits until start has returned.
    bool ended(Milliseconds timeout = Milliseconds(5000));
    bool waitForEvent(const std::string& event, Milliseconds timeout = Milliseconds(5000)) const;
    std::vector<std::string> events() const;
    bool hasEvent(const std::string& event) const;
    // The future of the "log on" command queued when OpenVPN asked for its credentials.
    std::shared_future<bool> logOnFuture() const;

private:
    void record(const std::string& event);

    std::string username_;
    std::string password_;
    qvOVPN::ManagementInterface interface_;
    std::thread thread_;
    std::promise<uint16_t> port_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
    std::shared_future<bool> logOn_;
    bool ended_ = false;
};

}  // namespace qvOVPNTest
