/*
 * Gives an endpoint its "address:port" text, and swaps two endpoints field by field without
 * throwing.
 */
#include "qvNETEndpoint.h"

#include <utility>

namespace qvNET {

std::string Endpoint::toString() const { return address_.toString() + ":" + std::to_string(port_); }

void swap(Endpoint& a, Endpoint& b) noexcept {
    using std::swap;
    swap(a.address_, b.address_);
    swap(a.port_, b.port_);
    swap(a.protocol_, b.protocol_);
}

}  // namespace qvNET
