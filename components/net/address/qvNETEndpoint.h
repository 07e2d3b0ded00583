#pragma once
// qvNET::Endpoint: one VPN server endpoint (address, port, transport protocol). Endpoints
// travel inside the VPN commands between client and service and become the "remote" entries
// of OpenVPN's configuration. Held by value, also in lists; a list keeps the order it was
// built in, and no ordering between endpoints is defined.
//
// Serialized form, inside the node the caller opened for the endpoint (the VPN commands use
// one "sub" node per endpoint: writeEndpoint and readEndpoint):
//     sub { address }        the IPAddress form (qvNETIPAddress.h)
//     port                   writeInt
//     ext { protocol }       writeInt; the protocol came with a later version: an endpoint
//                            node without an extension reads as TCP (6)
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <cstdint>
#include <memory>
#include <string>

#include "qvNETIPAddress.h"

namespace qvNET {

class Endpoint {
public:
    // IP protocol numbers of the transports.
    static constexpr int32_t kProtocolTCP = 6;
    static constexpr int32_t kProtocolUDP = 17;

    // 0.0.0.0 (family 0), port 0, TCP.
    Endpoint() = default;
    Endpoint(const IPAddress& address, int32_t port, int32_t protocol)
        : address_(address), port_(port), protocol_(protocol) {}
    // An endpoint to read into: the default endpoint until read() fills it.
    explicit Endpoint(qvIO::ReadContext&) {}

    const IPAddress& address() const { return address_; }
    IPAddress& address() { return address_; }
    int32_t port() const { return port_; }
    int32_t protocol() const { return protocol_; }

    bool operator==(const Endpoint& other) const {
        return address_ == other.address_ && port_ == other.port_ && protocol_ == other.protocol_;
    }
    bool operator!=(const Endpoint& other) const { return !(*this == other); }

    // "10.0.0.1:443": the address text, a colon and the port in signed decimal.
    std::string toString() const;

    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

    friend void swap(Endpoint& a, Endpoint& b) noexcept;

private:
    IPAddress address_;
    int32_t port_ = 0;
    int32_t protocol_ = kProtocolTCP;
};

void swap(Endpoint& a, Endpoint& b) noexcept;

// One endpoint in a "sub" node of its own, as the VPN commands carry them.
void writeEndpoint(qvIO::WriteContext& out, const Endpoint& endpoint);
std::shared_ptr<Endpoint> readEndpoint(qvIO::ReadContext& in);

}  // namespace qvNET
