/*
 * Wraps an account list in one member object node for both directions: the writer opens, fills and
 * closes the node, and the reader fills a fresh list from it.
 */
#include "qvAPPAccountsNode.h"

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

namespace qvAPP {

void writeAccountsNode(qvIO::WriteContext& out, const qvACC::VPN::AccountsContainer& accounts) {
    out.beginSubObject();
    accounts.write(out);
    out.endSubObject();
}

qvACC::VPN::AccountsContainer readAccountsNode(qvIO::ReadContext& in) {
    qvACC::VPN::AccountsContainer accounts;
    in.beginSubObject();
    accounts.read(in);
    in.endSubObject();
    return accounts;
}

}  // namespace qvAPP
