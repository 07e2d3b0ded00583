#pragma once
// qvAPP::SaveStateCommand: the client sends its current account list for the service to keep
// (a copy, by the container's copy rule). Object node:
//     sub { <the account list as qvACC::VPN::AccountsContainer writes itself> }
//
// Performed in the service on its command thread: saves the list to the file named by
// kAccountSettingsPath under the account-file passphrase and answers the sender with a
// qvAPP::SavedStateNotification saying whether the file was written. Nothing is logged here
// (the list holds API tokens and device passwords).
#include "qvACCVPNAccountsContainer.h"
#include "qvIPCCommand.h"

namespace qvAPP {

class SaveStateCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.application.command.save_state";

    explicit SaveStateCommand(const qvACC::VPN::AccountsContainer& accounts) : accounts_(accounts) {}
    explicit SaveStateCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    const qvACC::VPN::AccountsContainer& accounts() const { return accounts_; }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    qvACC::VPN::AccountsContainer accounts_;
};

}  // namespace qvAPP
