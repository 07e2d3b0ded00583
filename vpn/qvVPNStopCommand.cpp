#include "qvVPNStopCommand.h"

#include "qvIPCResponder.h"
#include "qvVPNService.h"

namespace qvVPN {

void StopCommand::doPerform(qvIPC::Responder& responder) {
    if (Service* service = responder.service<Service>()) performOn(*service);
}

}  // namespace qvVPN
