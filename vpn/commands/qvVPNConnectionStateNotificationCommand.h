#pragma once
// qvVPN::ConnectionStateNotificationCommand: the service tells every client about a
// connection event by its code. Wire form in qvVPNCommands.h: one signed 32-bit value.
// Performed in the client on its IPC thread: the service interface's signal of the code; a
// code outside 0 to 7 (-1 when never set) raises nothing.
//
// The texts of fatal and update errors stay in the service's log; only the code travels.
#include <cstdint>

#include "qvIOForward.h"
#include "qvIPCCommand.h"

namespace qvVPN {

// Connection event codes, as they travel. Raised in the service by:
enum ConnectionEvent : int32_t {
    kEventUnset = -1,                  // never set: raises nothing
    kEventDisconnected = 0,            // the attempt ended without a tunnel, or OpenVPN's
                                       // management connection closed while connected
    kEventReconnecting = 1,            // OpenVPN reported ReconnectingRestart
    kEventStopped = 2,                 // the management interface has stopped
    kEventTunnelDriverLoadError = 3,   // declared; nothing raises it on this platform
    kEventAuthenticationFailed = 4,    // OpenVPN refused the credentials
    kEventFatalError = 5,              // OpenVPN's fatal message
    kEventUpdateStarted = 6,           // the update installer was launched
    kEventUpdateError = 7,             // launching the update installer failed
};

class ConnectionStateNotificationCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.ConnectionStateNotificationCommand";

    ConnectionStateNotificationCommand() = default;
    explicit ConnectionStateNotificationCommand(int32_t state) : state_(state) {}
    explicit ConnectionStateNotificationCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    int32_t state() const { return state_; }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    int32_t state_ = kEventUnset;
};

}  // namespace qvVPN
