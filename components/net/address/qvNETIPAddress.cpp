/*
 * Compares addresses and writes or reads one as family, IPv4 value in a sub node and an empty sub
 * node; readIPAddress adds an outer sub node.
 */
#include "qvNETIPAddress.h"

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

namespace qvNET {

bool IPAddress::operator==(const IPAddress& other) const {
    if (family_ != other.family_) return false;
    switch (family_) {
        case kFamilyIPv4: return address_ == other.address_;
        case 1: return true;  // the old IPv6 code: no bytes were ever kept for it
        default: return false;
    }
}

void IPAddress::write(qvIO::WriteContext& out) const {
    out.writeInt(family_);
    out.beginSubObject();
    address_.write(out);
    out.endSubObject();
    out.beginSubObject();
    out.endSubObject();
}

void IPAddress::read(qvIO::ReadContext& in) {
    family_ = in.readInt();
    // The bytes are read whatever family came first.
    auto address = std::make_shared<IPv4Address>();
    in.beginSubObject();
    address->read(in);
    in.endSubObject();
    address_ = *address;
    // The empty node is still entered and left so the read follows the layout write produced.
    in.beginSubObject();
    in.endSubObject();
}

std::shared_ptr<IPAddress> readIPAddress(qvIO::ReadContext& in) {
    auto address = std::make_shared<IPAddress>(in);
    in.beginSubObject();
    address->read(in);
    in.endSubObject();
    return address;
}

}  // namespace qvNET
