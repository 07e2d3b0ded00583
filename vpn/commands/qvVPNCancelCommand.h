#pragma once
// qvVPN::CancelCommand: the client gives up a connection attempt (or, once connected, stops the
// tunnel). No fields (wire form in qvVPNCommands.h). Performed in the service on its command
// thread: the runner's cancel, which blocks that thread until OpenVPN has ended.
#include "qvIOForward.h"
#include "qvIPCCommand.h"
#include "qvVPNRunner.h"

namespace qvVPN {

class CancelCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.Cancel";

    CancelCommand() = default;
    explicit CancelCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    void performOn(Runner& runner) const { runner.cancel(); }

    void read(qvIO::ReadContext&) {}
    void write(qvIO::WriteContext&) const {}
};

}  // namespace qvVPN
