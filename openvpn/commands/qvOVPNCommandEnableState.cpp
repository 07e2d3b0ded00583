/*
 * Builds the "state on" or "state off" line from the flag given at construction.
 */
#include "qvOVPNCommandEnableState.h"

namespace qvOVPN {
namespace Command {

EnableState::EnableState(bool on) : on_(on) {}

std::string EnableState::text() const { return std::string("state ") + (on_ ? "on" : "off"); }

}  // namespace Command
}  // namespace qvOVPN
