#pragma once
// The application's command set: every command type the client and the service exchange,
// registered for each message read or written, and the pair of functions that turn a command
// into a message text and back. Both programs parse every received message with readCommand
// and write every command, answer and broadcast with writeCommand (responders carry it as
// their writer).
//
// Type names, in the order registered (the six VPN types first, qvVPNCommands.h):
//     com.quenvar.application.command.restore_state                 qvAPP::RestoreStateCommand
//     com.quenvar.application.command.restored_state_notification   qvAPP::RestoredStateNotification
//     com.quenvar.application.command.save_state                    qvAPP::SaveStateCommand
//     com.quenvar.application.command.saved_state_notification      qvAPP::SavedStateNotification
//
// Stateless; any thread. A registry lives for one message, so registration runs per message.
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "qvIPCCommand.h"
#include "qvIPCCommandRegistrar.h"

namespace qvAPP {

void registerCommands(qvIPC::CommandRegistrar& registrar);

// Reads one command. False, and `command` empty, when the text is not a document of
// registered command types (whatever it announced before it failed); true with `command`
// empty for a valid document that holds no command.
bool readCommand(std::shared_ptr<qvIPC::Command>& command, std::istream& input);
bool readCommand(std::shared_ptr<qvIPC::Command>& command, const std::string& text);

// Writes the command as one document; false when it cannot (its type is not registered, or
// the stream fails).
bool writeCommand(const qvIPC::Command& command, std::ostream& output);

// The passphrase of the saved account file (setting QV_ACCOUNT_PASSPHRASE, built-in default).
std::string accountFilePassphrase();

}  // namespace qvAPP
