#pragma once
// The write interface of a CommandWriter's pass: writes one command as a top-level message
// through the serializer registered for its most derived type.
#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIPCCommand.h"

namespace qvIPC {

class CommandWriteInterface : public qvIO::BaseWriteInterface {
public:
    using BaseWriteInterface::BaseWriteInterface;

    // False (and the pass failed) when the command's type is not registered.
    bool writeCommand(const Command& command) { return registry().write(command, *this); }
};

}  // namespace qvIPC
