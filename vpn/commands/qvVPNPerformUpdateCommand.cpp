/*
 * Serializes the installer path and then its argument as narrow path texts, and reads them back in
 * that order. The update is performed only when the responder lists both a runner and a requester.
 */
#include "qvVPNPerformUpdateCommand.h"

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"
#include "qvIPCResponder.h"

namespace qvVPN {

void PerformUpdateCommand::doPerform(qvIPC::Responder& responder) {
    Runner* runner = responder.service<Runner>();
    const Requester* requester = responder.service<Requester>();
    if (runner != nullptr && requester != nullptr) performOn(*runner, *requester);
}

void PerformUpdateCommand::write(qvIO::WriteContext& out) const {
    out.writeString(installerPath_.string());
    out.writeString(installerArgument_.string());
}

void PerformUpdateCommand::read(qvIO::ReadContext& in) {
    installerPath_ = in.readString();
    installerArgument_ = in.readString();
}

}  // namespace qvVPN
