#include "qvOVPNCommandQuit.h"

namespace qvOVPN {
namespace Command {

void Quit::processLine(const std::string&) {}

std::string Quit::text() const { return "quit"; }

}  // namespace Command
}  // namespace qvOVPN
