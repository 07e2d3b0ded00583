/*
 * Converts an endpoint to text and to and from the qvIO tree: the address inside its own sub node,
 * the port, then the protocol in an extension; readEndpoint and writeEndpoint wrap that in one
 * more sub node.
 */
#include "qvNETEndpoint.h"

#include <utility>

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

namespace qvNET {

std::string Endpoint::toString() const { return address_.toString() + ":" + std::to_string(port_); }

void Endpoint::write(qvIO::WriteContext& out) const {
    out.beginSubObject();
    address_.write(out);
    out.endSubObject();
    out.writeInt(port_);
    out.beginExtension();  // closed when the caller closes the endpoint's node
    out.writeInt(protocol_);
}

void Endpoint::read(qvIO::ReadContext& in) {
    // readIPAddress enters the address's sub node itself, mirroring the beginSubObject around
    // address_.write in write.
    address_ = *readIPAddress(in);
    port_ = in.readInt();
    in.beginExtension();
    protocol_ = in.inExtension() ? in.readInt() : kProtocolTCP;
}

void writeEndpoint(qvIO::WriteContext& out, const Endpoint& endpoint) {
    out.beginSubObject();
    endpoint.write(out);
    out.endSubObject();
}

std::shared_ptr<Endpoint> readEndpoint(qvIO::ReadContext& in) {
    auto endpoint = std::make_shared<Endpoint>(in);
    in.beginSubObject();
    endpoint->read(in);
    in.endSubObject();
    return endpoint;
}

void swap(Endpoint& a, Endpoint& b) noexcept {
    using std::swap;
    swap(a.address_, b.address_);
    swap(a.port_, b.port_);
    swap(a.protocol_, b.protocol_);
}

}  // namespace qvNET
