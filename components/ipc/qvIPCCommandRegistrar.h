#pragma once
// What the registration functions of the command types receive: the message registry of the
// read or write under way. Each function registers its commands under their type names:
//
//     void registerVPNCommands(qvIPC::CommandRegistrar& registrar) {
//         registrar.registerCommand<qvVPN::Start>("com.quenvar.vpn.command.Start");
//     }
//
// registerCommand registers the type so that a CommandReader can take it as a Command.
#include "qvIOMessageRegistry.h"
#include "qvIPCCommand.h"

#include <functional>

namespace qvIPC {

class CommandRegistrar {
public:
    explicit CommandRegistrar(qvIO::MessageRegistry& registry) : registry(registry) {}

    template <class T>
    void registerCommand(const char* typeName) {
        registry.registerType<T, Command>(typeName);
    }

    qvIO::MessageRegistry& registry;
};

using CommandRegistration = std::function<void(CommandRegistrar&)>;

}  // namespace qvIPC
