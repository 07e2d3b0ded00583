#pragma once
// A service for the client application's tests, speaking the real framing on the service's own
// loopback port (the test runs in a network namespace of its own). It names every VPN command
// it receives ("start", "stop", "cancel") and, as told, answers the account list's restore with
// an empty list and a start with the started notification on the first endpoint of the start.
// Its IO thread runs the server; commands() may be read from any thread.
#include <boost/asio/post.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageServer.h"
#include "qvTESTIoThread.h"
#include "qvVPNCancelCommand.h"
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

private:
    void onMessage(unsigned id, const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        if (!qvAPP::readCommand(command, text) || !command) return record("unreadable");
        if (std::dynamic_pointer_cast<qvAPP::RestoreStateCommand>(command)) {
            if (answers_.restore)
                server_.send(id, qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoredStateNotification()));
        } else if (auto start = std::dynamic_pointer_cast<qvVPN::StartCommand>(command)) {
            record("start");
            if (answers_.start) {
                const qvNET::Endpoint at = start->endpoints().empty() ? qvNET::Endpoint() : start->endpoints().front();
                server_.send(id, qvIPC::serializeToString(qvAPP::writeCommand, qvVPN::StartedNotificationCommand(at)));
            }
        } else if (std::dynamic_pointer_cast<qvVPN::StopCommand>(command)) {
            record("stop");
        } else if (std::dynamic_pointer_cast<qvVPN::CancelCommand>(command)) {
            record("cancel");
        }
    }
    void record(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock_);
        commands_.push_back(name);
    }

    const Answers answers_;
    qvTEST::IoThread io_;
    qvIPC::MessageServer server_;
    std::mutex lock_;
    std::vector<std::string> commands_;
};

}  // namespace qvUITest
