/*
 * Performs the stop request on the responder's Runner, if it offers one.
 */
#include "qvVPNStopCommand.h"

#include "qvIPCResponder.h"


namespace qvVPN {

void StopCommand::doPerform(qvIPC::Responder& responder) {
    if (Runner* runner = responder.service<Runner>()) performOn(*runner);
}

}  // namespace qvVPN
