#pragma once
// The account list inside a saved-state command's object node: one member object node
//     sub { count, latest signed-in subscriber id, sub { account } per account }
// (qvACCVPNAccountsContainer.h). Shared by the save-state command and the restored-state
// notification, which carry the same body.
#include "qvACCVPNAccountsContainer.h"

namespace qvAPP {

void writeAccountsNode(qvIO::WriteContext& out, const qvACC::VPN::AccountsContainer& accounts);
// A new list read from the node; on a failed read the pass is failed and the message dropped.
qvACC::VPN::AccountsContainer readAccountsNode(qvIO::ReadContext& in);

}  // namespace qvAPP
