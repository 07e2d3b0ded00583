#pragma once
// qvAPP::RestoreStateCommand: the client asks the service for the saved account list (sent
// when it connects). No fields: its object node is empty.
//
// Performed in the service on its command thread (one command at a time, so loading and
// saving the account file never overlap): loads the file named by kAccountSettingsPath and
// answers the sender with a qvAPP::RestoredStateNotification holding the list, or an empty
// list when the file is missing, unreadable or does not decrypt. The list is never logged.
#include "qvIOForward.h"
#include "qvIPCCommand.h"

namespace qvAPP {

class RestoreStateCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.application.command.restore_state";

    RestoreStateCommand() = default;
    explicit RestoreStateCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    void read(qvIO::ReadContext&) {}
    void write(qvIO::WriteContext&) const {}
};

}  // namespace qvAPP
