/*
 * Performs a cancel on the listed runner; without one, nothing happens.
 */
#include "qvVPNCancelCommand.h"

#include "qvIPCResponder.h"


namespace qvVPN {

void CancelCommand::doPerform(qvIPC::Responder& responder) {
    if (Runner* runner = responder.service<Runner>()) performOn(*runner);
}

}  // namespace qvVPN
