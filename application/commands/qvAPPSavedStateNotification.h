#pragma once
// qvAPP::SavedStateNotification: the service's answer to a save-state command. Object node:
// one bool value, "1" when the account file was written, "0" when not.
//
// Performed in the client on its IPC thread: raises stateSaved of the program's
// qvAPP::VPN::Application (the first listed in the responder's services) with the flag; with
// no application listed it does nothing.
#include "qvIOForward.h"
#include "qvIPCCommand.h"

namespace qvAPP {

class SavedStateNotification : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.application.command.saved_state_notification";

    explicit SavedStateNotification(bool saved) : saved_(saved) {}
    explicit SavedStateNotification(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    bool saved() const { return saved_; }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    bool saved_ = false;
};

}  // namespace qvAPP
