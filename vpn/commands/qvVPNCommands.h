#pragma once
// The six VPN messages between client and service, and their registration.
//
// Requests (client to service, performed against the service's runner, qvVPNRunner.h):
//     qvVPN::StartCommand            "com.quenvar.vpn.command.Start"
//     qvVPN::StopCommand             "com.quenvar.vpn.command.Stop"
//     qvVPN::CancelCommand           "com.quenvar.vpn.command.Cancel"
//     qvVPN::PerformUpdateCommand    "com.quenvar.vpn.command.PerformUpdate"
// Notifications (service to every client, but the update events 6 and 7, which go to the client
// that asked for the update alone; performed against the client's qvVPNServiceEvents.h):
//     qvVPN::ConnectionStateNotificationCommand  "com.quenvar.vpn.command.ConnectionStateNotificationCommand"
//     qvVPN::StartedNotificationCommand          "com.quenvar.vpn.command.StartedNotificationCommand"
//
// Each travels as one message node of a document: the type name, the reference id and one
// object node ("sub") whose content is, value by value (spelling of qvIOWriteContext.h):
//
//     Start                  count                  unsigned: number of endpoints
//                            sub { endpoint } x count   qvNETEndpoint.h, in order of preference
//                            container path         the client's program folder
//                            resource path          the client's resource folder
//                            user name
//                            password
//     Stop, Cancel           (nothing)
//     PerformUpdate          installer path, installer argument
//     StartedNotification    sub { endpoint }       the endpoint the tunnel uses
//     ConnectionStateNotification   state           signed 32-bit event code (0 to 7; see
//                                                    qvVPNConnectionStateNotificationCommand.h)
//
// Paths travel as the path's native narrow text (both programs run on one machine, so both
// ends convert the same way). Texts end at their first NUL byte. A message reaches at most one
// frame (8 KiB), so a start request holds at most about a hundred endpoints; its count is the
// peer's word and never sizes anything (qvVPNStartCommand.h).
#include "qvIPCCommandRegistrar.h"

namespace qvVPN {

// Registers the six types in the order of the list of notifications, then requests:
// ConnectionStateNotification, StartedNotification, Start, Stop, Cancel, PerformUpdate.
// The application's command set (qvAPP::registerCommands) calls it first.
void registerCommands(qvIPC::CommandRegistrar& registrar);

}  // namespace qvVPN
