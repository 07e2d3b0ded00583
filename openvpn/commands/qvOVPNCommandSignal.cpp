/*
 * Builds "signal " plus the value's OpenVPN name; name maps each of the four enumerators and gives
 * an empty text for anything else.
 */
#include "qvOVPNCommandSignal.h"

namespace qvOVPN {
namespace Command {

Signal::Signal(Value value) : value_(value) {}

std::string Signal::name(Value value) {
    switch (value) {
        case Hup: return "SIGHUP";
        case Term: return "SIGTERM";
        case Usr1: return "SIGUSR1";
        case Usr2: return "SIGUSR2";
    }
    // Reached only by a value cast from outside the four enumerators.
    return std::string();
}

std::string Signal::text() const { return "signal " + name(value_); }

}  // namespace Command
}  // namespace qvOVPN
