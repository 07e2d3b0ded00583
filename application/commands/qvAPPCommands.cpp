/*
 * Registers the application's command types after the VPN ones and runs one read or write pass per
 * message. Each pass uses a reader or writer whose registry is filled by connecting
 * registerCommands, so registration runs again for every message. The string overload of
 * readCommand wraps the text in a stream and defers to the stream overload.
 */
#include "qvAPPCommands.h"

#include <sstream>

#include "qvACCAccountFile.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPSaveStateCommand.h"
#include "qvAPPSavedStateNotification.h"
#include "qvIOSerialization.h"
#include "qvIPCCommandReader.h"
#include "qvIPCCommandWriter.h"
#include "qvVPNCommands.h"

namespace qvAPP {

void registerCommands(qvIPC::CommandRegistrar& registrar) {
    qvVPN::registerCommands(registrar);
    registrar.registerCommand<RestoreStateCommand>(RestoreStateCommand::kTypeName);
    registrar.registerCommand<RestoredStateNotification>(RestoredStateNotification::kTypeName);
    registrar.registerCommand<SaveStateCommand>(SaveStateCommand::kTypeName);
    registrar.registerCommand<SavedStateNotification>(SavedStateNotification::kTypeName);
}

bool readCommand(std::shared_ptr<qvIPC::Command>& command, std::istream& input) {
    qvIPC::CommandReader reader;
    // Connecting registerCommands lets the reader's registry learn every type before the pass has
    // to resolve any type name.
    reader.registrar.connect(&registerCommands);
    const bool read = qvIO::read(input, reader);
    // A failed pass may already have announced a half-read command: it is not handed out.
    command = read ? reader.command() : nullptr;
    return read;
}

bool readCommand(std::shared_ptr<qvIPC::Command>& command, const std::string& text) {
    std::istringstream input(text);
    return readCommand(command, input);
}

bool writeCommand(const qvIPC::Command& command, std::ostream& output) {
    qvIPC::CommandWriter writer(&command);
    writer.registrar.connect(&registerCommands);
    return qvIO::write(output, writer);
}

std::string accountFilePassphrase() { return qvACC::accountFilePassphrase(); }

}  // namespace qvAPP
