#pragma once
// The VPN commands' writer for the command tests: a program's write-command function that
// knows the six VPN commands only.
#include <ostream>

#include "qvIOSerialization.h"
#include "qvIPCCommandWriter.h"
#include "qvVPNCommands.h"

namespace qvVPNTest {

inline bool writeVPNCommand(const qvIPC::Command& command, std::ostream& output) {
    qvIPC::CommandWriter writer(&command);
    writer.registrar.connect(&qvVPN::registerCommands);
    return qvIO::write(output, writer);
}

}  // namespace qvVPNTest
