#pragma once
// qvVPN::StopCommand: the client asks the service to take the tunnel down. No fields (wire form
// in qvVPNCommands.h). Performed in the service on its command thread: the runner's stop,
// which blocks that thread until OpenVPN has ended.
#include "qvIOForward.h"
#include "qvIPCCommand.h"
#include "qvVPNRunner.h"

namespace qvVPN {

class StopCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.Stop";

    StopCommand() = default;
    explicit StopCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    void performOn(Runner& runner) const { runner.stop(); }

    void read(qvIO::ReadContext&) {}
    void write(qvIO::WriteContext&) const {}
};

}  // namespace qvVPN
