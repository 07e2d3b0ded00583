#pragma once
// A service for the client application's tests, speaking the real framing on the service's own
// loopback port (the test runs in a network namespace of its own). It names every VPN command
// it receives ("start", "stop", "cancel") and, as told, answers the account list's restore with
// an empty list and a start with the started notification on the first endpoint of the start
// (or holds it until sendConnected()).
//
// Its tunnel follows the real service's rules: a start is taken only with no tunnel (none,
// coming, up); a stop takes down a tunnel that is up (the disconnected and stopped events); a
// cancel takes down one coming (the stopped event) or, like a stop, one up; any other stop or
// cancel does nothing. Its IO thread runs the server; the rest may be called from any thread.
#include <boost/asio/post.hpp>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageServer.h"
#include "qvTESTIoThread.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"

namespace qvUITest {

class FakeServiceOnPort {
public:
    struct Answers {
        bool restore = true;  // an empty list (false: the client's own account stays)
        bool start = true;    // the started notification (false: the start stays unanswered)
    };
    static constexpr unsigned short kPort = qvAPP::VPN::Application::kServicePort;

    explicit FakeServiceOnPort(Answers answers) : answers_(answers), server_(io_.io()) {
        server_.messageReceived().connect([this](unsigned id, const std::string& text) { onMessage(id, text); });
        boost::asio::post(io_.io(), [this] { server_.startTCP(kPort); });
    }
    ~FakeServiceOnPort() {
        boost::asio::post(io_.io(), [this] { server_.stop(); });
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> guard(lock_);
        return commands_;
    }
    enum class Tunnel { None, Coming, Up };
    friend std::ostream& operator<<(std::ostream& out, Tunnel tunnel) {
        return out << (tunnel == Tunnel::None ? "no tunnel" : tunnel == Tunnel::Coming ? "a tunnel coming" : "a tunnel up");
    }
    Tunnel tunnel() {
        std::lock_guard<std::mutex> guard(lock_);
        return tunnel_;
    }
    // The held start's tunnel comes up: the started notification goes out. False when no start
    // is held.
    bool sendConnected() {
        bool sent = false;
        io_.runOnIo([this, &sent] {
            std::lock_guard<std::mutex> guard(lock_);
            if (tunnel_ != Tunnel::Coming) return;
            tunnel_ = Tunnel::Up;
            sendLocked(qvVPN::StartedNotificationCommand(endpoint_));
            sent = true;
        });
        return sent;
    }

private:
    void onMessage(unsigned id, const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        if (!qvAPP::readCommand(command, text) || !command) return record("unreadable");
        std::lock_guard<std::mutex> guard(lock_);
        client_ = id;
        if (std::dynamic_pointer_cast<qvAPP::RestoreStateCommand>(command)) {
            if (answers_.restore) sendLocked(qvAPP::RestoredStateNotification());
        } else if (auto start = std::dynamic_pointer_cast<qvVPN::StartCommand>(command)) {
            commands_.push_back("start");
            if (tunnel_ != Tunnel::None) return;
            tunnel_ = Tunnel::Coming;
            endpoint_ = start->endpoints().empty() ? qvNET::Endpoint() : start->endpoints().front();
            if (!answers_.start) return;
            tunnel_ = Tunnel::Up;
            sendLocked(qvVPN::StartedNotificationCommand(endpoint_));
        } else if (std::dynamic_pointer_cast<qvVPN::StopCommand>(command)) {
            commands_.push_back("stop");
            if (tunnel_ == Tunnel::Up) takeDown();
        } else if (std::dynamic_pointer_cast<qvVPN::CancelCommand>(command)) {
            commands_.push_back("cancel");
            if (tunnel_ != Tunnel::None) takeDown();
        }
    }
    // With the lock held, on the IO thread.
    void takeDown() {
        if (tunnel_ == Tunnel::Up) sendLocked(qvVPN::ConnectionStateNotificationCommand(kDisconnectedEvent));
        tunnel_ = Tunnel::None;
        sendLocked(qvVPN::ConnectionStateNotificationCommand(kStoppedEvent));
    }
    void sendLocked(const qvIPC::Command& notification) {
        server_.send(client_, qvIPC::serializeToString(qvAPP::writeCommand, notification));
    }
    void record(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock_);
        commands_.push_back(name);
    }

    static constexpr int32_t kDisconnectedEvent = 0;
    static constexpr int32_t kStoppedEvent = 2;
    const Answers answers_;
    qvTEST::IoThread io_;
    qvIPC::MessageServer server_;
    std::mutex lock_;
    std::vector<std::string> commands_;
    unsigned client_ = 0;
    Tunnel tunnel_ = Tunnel::None;
    qvNET::Endpoint endpoint_;
};

}  // namespace qvUITest
