/*
 * Carries the restored account list in the shared accounts node and, when performed, hands it to
 * the responder's application service.
 */
#include "qvAPPRestoredStateNotification.h"

#include "qvAPPAccountsNode.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCResponder.h"

namespace qvAPP {

void RestoredStateNotification::doPerform(qvIPC::Responder& responder) {
    if (VPN::Application* application = responder.service<VPN::Application>()) {
        application->stateRestored(accounts_);
    }
}

void RestoredStateNotification::write(qvIO::WriteContext& out) const { writeAccountsNode(out, accounts_); }

void RestoredStateNotification::read(qvIO::ReadContext& in) { accounts_ = readAccountsNode(in); }

}  // namespace qvAPP
