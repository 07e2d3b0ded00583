#pragma once
// qvAPP::RestoredStateNotification: the service's answer to a restore-state command, holding
// the saved account list (a copy, by the container's copy rule). Object node:
//     sub { <the account list as qvACC::VPN::AccountsContainer writes itself> }
// An empty list still writes its node (count 0).
//
// Performed in the client on its IPC thread: raises stateRestored of the program's
// qvAPP::VPN::Application (the first listed in the responder's services) with the list; with
// no application listed it does nothing.
#include "qvACCVPNAccountsContainer.h"
#include "qvIPCCommand.h"

namespace qvAPP {

class RestoredStateNotification : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.application.command.restored_state_notification";

    RestoredStateNotification() = default;
    explicit RestoredStateNotification(const qvACC::VPN::AccountsContainer& accounts) : accounts_(accounts) {}
    explicit RestoredStateNotification(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    const qvACC::VPN::AccountsContainer& accounts() const { return accounts_; }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    qvACC::VPN::AccountsContainer accounts_;
};

}  // namespace qvAPP
