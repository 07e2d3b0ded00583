/*
 * Finds the notification target: a listed ServiceEvents first, else the ServiceInterface, which is
 * one.
 */
#include "qvVPNServiceEvents.h"

#include "qvIPCResponder.h"
#include "qvVPNServiceInterface.h"

namespace qvVPN {

ServiceEvents* eventsOf(const qvIPC::Responder& responder) {
    if (ServiceEvents* events = responder.service<ServiceEvents>()) return events;
    return responder.service<ServiceInterface>();
}

}  // namespace qvVPN
