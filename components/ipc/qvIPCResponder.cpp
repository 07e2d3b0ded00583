/*
 * respond chains serializeToString with the derived class's send: the program's writer fills a
 * fresh stream, and only a writer that returns true without throwing gives its text.
 */
#include "qvIPCResponder.h"

#include <exception>
#include <sstream>

#include "qvCORLog.h"

namespace qvIPC {

std::string serializeToString(const CommandWriteFunction& writer, const Command& command) {
    std::ostringstream text;
    try {
        // An empty writer counts as a failure, the same as one that returns false.
        if (!writer || !writer(command, text)) return std::string();
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLog, "serializeToString: writing a command failed: " << error.what());
        return std::string();
    }
    return text.str();
}

Responder::Responder(CommandWriteFunction writer) : writer_(std::move(writer)) {}

void Responder::respond(const Command& answer) { send(serializeToString(writer_, answer)); }

}  // namespace qvIPC
