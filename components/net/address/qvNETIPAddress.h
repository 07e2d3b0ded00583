#pragma once
// qvNET::IPAddress: an IPv4 address with a family code. The programs only ever make family 0
// (IPv4); -1 marks an address made for reading whose family has not been read yet, and any
// other code can only come in with a document.
//
// Serialized form, inside the node the caller opened (values and nodes of qvIO):
//     family                 writeInt
//     sub { address }        writeUInt: byte 0 * 2^24 + byte 1 * 2^16 + byte 2 * 2^8 + byte 3
//     sub { }                empty: the place an IPv6 address once had
// A value that cannot be read reads as 0 and leaves the read context failed.
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <cstdint>
#include <memory>
#include <string>

#include "qvNETIPv4Address.h"

namespace qvNET {

class IPAddress {
public:
    static constexpr int32_t kFamilyUnset = -1;
    static constexpr int32_t kFamilyIPv4 = 0;

    // 0.0.0.0 of family 0.
    IPAddress() = default;
    // Family 0. Not explicit: an IPv4 address is accepted wherever an address is.
    IPAddress(const IPv4Address& address) : address_(address) {}
    // An address to read into: family -1, 0.0.0.0, until read() fills it.
    explicit IPAddress(qvIO::ReadContext&) : family_(kFamilyUnset) {}

    int32_t family() const { return family_; }
    const IPv4Address& ipv4() const { return address_; }
    // The dotted text of the four bytes, whatever the family.
    std::string toString() const { return address_.toString(); }

    // Equal when the families are equal and, for family 0, the bytes too; two addresses of
    // family 1 are equal whatever their bytes; other families (-1 included) never are.
    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

    bool operator==(const IPAddress& other) const;
    bool operator!=(const IPAddress& other) const { return !(*this == other); }

private:
    int32_t family_ = kFamilyIPv4;
    IPv4Address address_;
};

// A new address read from a "sub" node: enters the node, reads, leaves it.
std::shared_ptr<IPAddress> readIPAddress(qvIO::ReadContext& in);

}  // namespace qvNET
