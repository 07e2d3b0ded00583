/*
 * Runs the client side of the VPN link in this process and plays the service over a plain loopback
 * socket. The constructor wires the message client so each framed message it receives is parsed
 * and performed against the service interface. connect must succeed before send or nextCommand,
 * since both use the socket it accepts. countHandled attaches a recorder to the interface's
 * signals, and send waits on that recorder's count, so it returns only after a signal was raised.
 * nextCommand reads the client's outgoing frames, names them and keeps the last start and update
 * commands.
 */
#include "qvUIFakeVPNService.h"

#include "qvAPPCommands.h"
#include "qvIPCMessageClientResponder.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"

namespace qvUITest {

FakeVPNService::FakeVPNService() {
    listener_ = qvTEST::listenLoopback();
    client_ = std::make_unique<qvIPC::MessageClient>(io_.io());
    vpn_ = std::make_unique<qvVPN::ServiceInterface>(*client_, qvAPP::writeCommand);
    client_->connected().connect([this] { link_.add("connected"); });
    client_->messageReceived().connect([this](const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        // A message that fails to parse, or parses to no command, is recorded as "unreadable" on
        // the link log and is not performed.
        if (!qvAPP::readCommand(command, text) || !command) return link_.add("unreadable");
        // A responder is built per message with the service interface registered, so the command
        // finds the events it targets when performed.
        qvIPC::MessageClientResponder responder(*client_, qvAPP::writeCommand);
        responder.addService<qvVPN::ServiceEvents>(*vpn_);
        command->doPerform(responder);
    });
}

FakeVPNService::~FakeVPNService() {
    // The link's callbacks use the members: the IO thread stops before they go.
    io_.runOnIo([this] { client_->messageReceived().disconnect_all_slots(); });
}

bool FakeVPNService::connect() {
    client_->connect(listener_.localPort());
    service_ = qvTEST::acceptOne(listener_);
    // Both the accepted socket and the client's own connected signal are required; either failing
    // gives false.
    return service_.valid() && link_.waitFor("connected");
}

void FakeVPNService::countHandled() {
    vpn_->connected().connect([this](const qvNET::Endpoint&) { handled_.add("connected"); });
    for (auto* signal : {&vpn_->disconnected(), &vpn_->reconnecting(), &vpn_->stopped(), &vpn_->tunnelDriverLoadError(),
                         &vpn_->authenticationFailed(), &vpn_->fatalError(), &vpn_->updateStarted(),
                         &vpn_->updateError()}) {
        signal->connect([this] { handled_.add("event"); });
    }
}

bool FakeVPNService::send(const qvIPC::Command& notification) {
    // Counting from the current size makes send wait for exactly one more handled signal: with 3
    // recorded it waits for 4. Without countHandled nothing is ever recorded, so the wait cannot
    // succeed.
    const size_t before = handled_.all().size();
    const std::string text = qvIPC::serializeToString(qvAPP::writeCommand, notification);
    return service_.writeAll(qvTEST::frame(text)) && handled_.waitForCount(before + 1);
}

bool FakeVPNService::sendConnected(const qvNET::Endpoint& endpoint) {
    return send(qvVPN::StartedNotificationCommand(endpoint));
}

bool FakeVPNService::sendEvent(int code) { return send(qvVPN::ConnectionStateNotificationCommand(code)); }

std::string FakeVPNService::nextCommand(std::chrono::milliseconds timeout) {
    std::string text;
    // An empty string means no frame arrived in time; "unreadable" and "unknown" are kept apart
    // from it.
    if (!qvTEST::readFrame(service_, text, timeout)) return "";
    std::shared_ptr<qvIPC::Command> command;
    if (!qvAPP::readCommand(command, text) || !command) return "unreadable";
    if (auto start = std::dynamic_pointer_cast<qvVPN::StartCommand>(command)) {
        lastStart_ = start;
        return "start";
    }
    if (std::dynamic_pointer_cast<qvVPN::StopCommand>(command)) return "stop";
    if (std::dynamic_pointer_cast<qvVPN::CancelCommand>(command)) return "cancel";
    if (auto update = std::dynamic_pointer_cast<qvVPN::PerformUpdateCommand>(command)) {
        lastUpdate_ = update;
        return "performUpdate";
    }
    return "unknown";
}

bool FakeVPNService::silent(std::chrono::milliseconds timeout) const { return service_.staysSilent(timeout); }

}  // namespace qvUITest
