/*
 * Carries a started tunnel's endpoint over IPC and, when performed, hands it to the client's
 * connected callback.
 */
#include "qvVPNStartedNotificationCommand.h"

#include "qvIPCResponder.h"
#include "qvVPNServiceEvents.h"

namespace qvVPN {

void StartedNotificationCommand::doPerform(qvIPC::Responder& responder) {
    // A responder without an events interface ignores the notice.
    if (ServiceEvents* client = eventsOf(responder)) client->connected()(endpoint_);
}

void StartedNotificationCommand::write(qvIO::WriteContext& out) const { qvNET::writeEndpoint(out, endpoint_); }

void StartedNotificationCommand::read(qvIO::ReadContext& in) { endpoint_ = *qvNET::readEndpoint(in); }

}  // namespace qvVPN
