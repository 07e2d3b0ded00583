/*
 * Builds an Interface's log text, putting <unknown> for an empty name, and streams it.
 */
#include "qvNETInterface.h"

namespace qvNET {

std::string Interface::toString() const {
    return "interface " + (name_.empty() ? std::string("<unknown>") : name_) + " (" + address_.toString() + ")";
}

std::ostream& operator<<(std::ostream& out, const Interface& interface) { return out << interface.toString(); }

}  // namespace qvNET
