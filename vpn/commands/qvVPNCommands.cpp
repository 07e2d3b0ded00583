/*
 * Registers the six VPN message types with the given registrar, each under the type name it
 * travels with. The two notifications come first, then the four requests, so a program using this
 * one call knows every message of the VPN link.
 */
#include "qvVPNCommands.h"

#include "qvVPNCancelCommand.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"

namespace qvVPN {

void registerCommands(qvIPC::CommandRegistrar& registrar) {
    registrar.registerCommand<ConnectionStateNotificationCommand>(ConnectionStateNotificationCommand::kTypeName);
    registrar.registerCommand<StartedNotificationCommand>(StartedNotificationCommand::kTypeName);
    registrar.registerCommand<StartCommand>(StartCommand::kTypeName);
    registrar.registerCommand<StopCommand>(StopCommand::kTypeName);
    registrar.registerCommand<CancelCommand>(CancelCommand::kTypeName);
    registrar.registerCommand<PerformUpdateCommand>(PerformUpdateCommand::kTypeName);
}

}  // namespace qvVPN
