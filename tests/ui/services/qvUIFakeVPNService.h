#pragma once
// A service for the VPN connection controller's tests, speaking the real framing: the client's
// own message client, service interface and command set on one side of a loopback link, a
// plain socket playing the service on the other.
//
//   client -> service   every command the client sends is read off the socket and named:
//                       "start", "stop", "cancel", "performUpdate" (anything else "unknown")
//   service -> client   notifications are written as the service writes them; the client
//                       performs each on its IO thread against the service interface, which
//                       raises its signals there (as in the client program)
//
// handled counts the notifications the interface has raised: a recorder connected after the
// controller's handlers, so once it has counted one, the controller has acted on it.
// Needs root: the message client talks only to a port owned by root. One test thread uses it.
#include <memory>
#include <string>
#include <vector>

#include "qvIPCMessageClient.h"
#include "qvNETEndpoint.h"
#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvVPNServiceInterface.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNStartCommand.h"

namespace qvUITest {

class FakeVPNService {
public:
    FakeVPNService();
    ~FakeVPNService();

    // Connects the link; false when it did not come up.
    bool connect();
    qvVPN::ServiceInterface& vpn() { return *vpn_; }
    // Starts counting notifications (call after the controller connected its handlers).
    void countHandled();

    // The started notification, or the connection state notification with the event code;
    // returns once the interface has raised it and the controller has acted.
    bool sendConnected(const qvNET::Endpoint& endpoint);
    bool sendEvent(int code);

    // The next command the client sent ("" when none came in time); a start or update command is
    // kept.
    std::string nextCommand(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the client sends nothing for a while.
    bool silent(std::chrono::milliseconds timeout = std::chrono::milliseconds(150)) const;
    const std::shared_ptr<qvVPN::StartCommand>& lastStart() const { return lastStart_; }
    const std::shared_ptr<qvVPN::PerformUpdateCommand>& lastUpdate() const { return lastUpdate_; }

private:
    bool send(const qvIPC::Command& notification);

    qvTEST::IoThread io_;
    qvTEST::EventLog link_;
    qvTEST::EventLog handled_{std::chrono::milliseconds(10000)};
    qvTEST::Socket listener_;
    qvTEST::Socket service_;
    std::unique_ptr<qvIPC::MessageClient> client_;
    std::unique_ptr<qvVPN::ServiceInterface> vpn_;
    std::shared_ptr<qvVPN::StartCommand> lastStart_;
    std::shared_ptr<qvVPN::PerformUpdateCommand> lastUpdate_;
};

}  // namespace qvUITest
