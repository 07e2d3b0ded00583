/*
 * Builds the "log on" or "log off" line from the flag given at construction.
 */
#include "qvOVPNCommandEnableLogging.h"

namespace qvOVPN {
namespace Command {

EnableLogging::EnableLogging(bool on) : on_(on) {}

std::string EnableLogging::text() const { return std::string("log ") + (on_ ? "on" : "off"); }

}  // namespace Command
}  // namespace qvOVPN
