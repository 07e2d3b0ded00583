/*
 * Writes one command through qvIO's write passes: registerTypes has the connected registration
 * functions fill the registry, createWriteInterface creates and lists the command interface, and
 * writeObjects writes the command through it.
 */
#include "qvIPCCommandWriter.h"

#include <typeindex>

namespace qvIPC {

void CommandWriter::registerTypes(qvIO::MessageRegistry& registry) {
    CommandRegistrar commands(registry);
    registrar(commands);
}

void CommandWriter::createWriteInterface(qvIO::WriteInterfaceList& interfaces, qvIO::MessageRegistry& registry,
                                         qvIO::WriteContext& context) {
    interface_ = std::make_shared<CommandWriteInterface>(context, registry, interfaces);
    // The list holds only a raw pointer, so interface_ keeps the interface alive for the pass.
    interfaces.emplace_back(std::type_index(typeid(CommandWriteInterface)), interface_.get());
}

void CommandWriter::writeObjects(qvIO::WriteInterfaceList&) {
    // A null command writes no message, and the result of writeCommand is not checked here.
    if (command_ != nullptr && interface_) interface_->writeCommand(*command_);
}

}  // namespace qvIPC
