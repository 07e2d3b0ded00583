/*
 * Carries one connection event code from service to client as a single signed 32-bit value; write
 * and read move only that value. Performing it raises the matching signal of the events that
 * eventsOf finds. With no events listed, or with a code outside the eight known ones, nothing
 * happens.
 */
#include "qvVPNConnectionStateNotificationCommand.h"

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"
#include "qvIPCResponder.h"
#include "qvVPNServiceEvents.h"

namespace qvVPN {

void ConnectionStateNotificationCommand::doPerform(qvIPC::Responder& responder) {
    ServiceEvents* client = eventsOf(responder);
    if (client == nullptr) return;
    switch (state_) {
        case kEventDisconnected: client->disconnected()(); break;
        case kEventReconnecting: client->reconnecting()(); break;
        case kEventStopped: client->stopped()(); break;
        case kEventTunnelDriverLoadError: client->tunnelDriverLoadError()(); break;
        case kEventAuthenticationFailed: client->authenticationFailed()(); break;
        case kEventFatalError: client->fatalError()(); break;
        case kEventUpdateStarted: client->updateStarted()(); break;
        case kEventUpdateError: client->updateError()(); break;
        default: break;  // not an event this client knows
    }
}

void ConnectionStateNotificationCommand::write(qvIO::WriteContext& out) const { out.writeInt(state_); }

void ConnectionStateNotificationCommand::read(qvIO::ReadContext& in) { state_ = in.readInt(); }

}  // namespace qvVPN
