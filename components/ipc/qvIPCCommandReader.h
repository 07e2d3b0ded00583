#pragma once
// The reader of one command out of one message text, for qvIO::read:
//
//     qvIPC::CommandReader reader;
//     reader.registrar.connect(&registerCommands);   // registers every command type
//     bool ok = qvIO::read(input, reader);
//     std::shared_ptr<qvIPC::Command> command = reader.command();   // empty: none read
//
// When a document holds several commands the reader keeps the last one; the others are freed.
// Lives for one message on one thread.
#include <boost/signals2/signal.hpp>
#include <memory>

#include "qvIOReader.h"
#include "qvIPCCommand.h"
#include "qvIPCCommandRegistrar.h"

namespace qvIPC {

class CommandReader : public qvIO::Reader {
public:
    boost::signals2::signal<void(CommandRegistrar&)> registrar;

    // The command read, or empty when the document held none.
    std::shared_ptr<Command> command() const { return command_; }

    void registerTypes(qvIO::MessageRegistry& registry) override;

private:
    std::shared_ptr<Command> command_;
};

}  // namespace qvIPC
