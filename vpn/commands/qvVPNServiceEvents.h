#pragma once
// qvVPN::ServiceEvents: the signals the service's two notifications (qvVPNCommands.h) raise in
// the client: the tunnel is up on an endpoint, and the eight connection events by their code
// (qvVPNConnectionStateNotificationCommand.h). The client's service interface
// (qvVPNServiceInterface.h) is one; a program lists it among the responder's services under
// this type (responder.addService<qvVPN::ServiceEvents>(events)) or as its service interface,
// and a notification that finds neither raises nothing (eventsOf).
//
// Threads: the signals are raised on the thread that performs the notification (the client's
// IPC thread). No lock of its own; connect slots before messages arrive.
#include <boost/signals2/signal.hpp>

#include "qvNETEndpoint.h"

namespace qvIPC {
class Responder;
}

namespace qvVPN {

class ServiceEvents {
public:
    using EndpointSignal = boost::signals2::signal<void(const qvNET::Endpoint&)>;
    using EventSignal = boost::signals2::signal<void()>;

    ServiceEvents() = default;
    virtual ~ServiceEvents() = default;
    ServiceEvents(const ServiceEvents&) = delete;
    ServiceEvents& operator=(const ServiceEvents&) = delete;

    EndpointSignal& connected() { return connected_; }                  // the tunnel is up on this endpoint
    EventSignal& disconnected() { return disconnected_; }               // event 0
    EventSignal& reconnecting() { return reconnecting_; }               // event 1
    EventSignal& stopped() { return stopped_; }                         // event 2
    EventSignal& tunnelDriverLoadError() { return tunnelDriverLoadError_; }  // event 3
    EventSignal& authenticationFailed() { return authenticationFailed_; }    // event 4
    EventSignal& fatalError() { return fatalError_; }                   // event 5
    EventSignal& updateStarted() { return updateStarted_; }             // event 6
    EventSignal& updateError() { return updateError_; }                 // event 7

private:
    EndpointSignal connected_;
    EventSignal disconnected_;
    EventSignal reconnecting_;
    EventSignal stopped_;
    EventSignal tunnelDriverLoadError_;
    EventSignal authenticationFailed_;
    EventSignal fatalError_;
    EventSignal updateStarted_;
    EventSignal updateError_;
};

// The events a notification raises: the responder's ServiceEvents, else its ServiceInterface;
// null when it lists neither.
ServiceEvents* eventsOf(const qvIPC::Responder& responder);

}  // namespace qvVPN
