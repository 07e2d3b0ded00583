/*
 * Reads each reply line by its prefix. After "SUCCESS: ", the rest goes to onSuccess and then the
 * command completes. After "ERROR: ", the rest goes to setError. Any other line is ignored.
 */
#include "qvOVPNCommandSingleLineCommand.h"

namespace qvOVPN {
namespace Command {
namespace {

constexpr char kSuccess[] = "SUCCESS: ";
constexpr char kError[] = "ERROR: ";

bool startsWith(const std::string& line, const char* prefix, std::string::size_type length) {
    return line.compare(0, length, prefix) == 0;
}

}  // namespace

void SingleLineCommand::processLine(const std::string& line) {
    // sizeof counts the terminating null, hence the minus one: "SUCCESS: " gives 9.
    constexpr std::string::size_type successLength = sizeof(kSuccess) - 1;
    constexpr std::string::size_type errorLength = sizeof(kError) - 1;
    if (startsWith(line, kSuccess, successLength)) {
        onSuccess(line.substr(successLength));
        setComplete();
    } else if (startsWith(line, kError, errorLength)) {
        setError(line.substr(errorLength));
    }
}

void SingleLineCommand::onSuccess(const std::string&) {}

}  // namespace Command
}  // namespace qvOVPN
