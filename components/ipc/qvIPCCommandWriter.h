#pragma once
// The writer of one command into one message text, for qvIO::write:
//
//     qvIPC::CommandWriter writer(&command);
//     writer.registrar.connect(&registerCommands);   // registers every command type
//     bool ok = qvIO::write(output, writer);
//
// A null command writes a document without messages. A command whose type is not registered
// fails the write. Lives for one message on one thread; the command outlives it.
#include <boost/signals2/signal.hpp>
#include <memory>

#include "qvIOWriter.h"
#include "qvIPCCommand.h"
#include "qvIPCCommandRegistrar.h"
#include "qvIPCCommandWriteInterface.h"

namespace qvIPC {

class CommandWriter : public qvIO::Writer {
public:
    explicit CommandWriter(const Command* command) : command_(command) {}

    boost::signals2::signal<void(CommandRegistrar&)> registrar;

    void registerTypes(qvIO::MessageRegistry& registry) override;
    void createWriteInterface(qvIO::WriteInterfaceList& interfaces, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override;
    void writeObjects(qvIO::WriteInterfaceList& interfaces) override;

private:
    const Command* command_;
    std::shared_ptr<CommandWriteInterface> interface_;
};

}  // namespace qvIPC
