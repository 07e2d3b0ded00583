#pragma once
// qvVPN::StartedNotificationCommand: the service tells every client that the tunnel is up and
// on which endpoint (always the first endpoint of the start request). Wire form in
// qvVPNCommands.h: one "sub" node holding the endpoint. Performed in the client on its IPC
// thread: the service interface's `connected` with the endpoint.
#include "qvIOForward.h"
#include "qvIPCCommand.h"
#include "qvNETEndpoint.h"

namespace qvVPN {

class StartedNotificationCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.StartedNotificationCommand";

    // The default endpoint (0.0.0.0, port 0, TCP).
    StartedNotificationCommand() = default;
    explicit StartedNotificationCommand(const qvNET::Endpoint& endpoint) : endpoint_(endpoint) {}
    explicit StartedNotificationCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    const qvNET::Endpoint& endpoint() const { return endpoint_; }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    qvNET::Endpoint endpoint_;
};

}  // namespace qvVPN
