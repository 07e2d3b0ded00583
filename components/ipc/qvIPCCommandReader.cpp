#include "qvIPCCommandReader.h"

#include "qvCORLog.h"

namespace qvIPC {

void CommandReader::registerTypes(qvIO::MessageRegistry& registry) {
    CommandRegistrar commands(registry);
    registrar(commands);
    registry.objectRead.connect([this](const std::string& typeName, const qvIO::ReadObject& object) {
        // The registry chose the class by its type name; only command types are registered.
        if (std::shared_ptr<Command> command = object.as<Command>()) {
            command_ = std::move(command);
        } else {
            QV_LOG_WARN(kLog, "CommandReader: \"" << typeName << "\" is not registered as a command; ignored.");
        }
    });
}

}  // namespace qvIPC
