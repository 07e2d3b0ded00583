#pragma once
// qvNET::Interface: a network interface as the route query names it: the decimal text of the
// kernel's interface index ("12"), empty when unknown, and an address that the route query
// leaves at 0.0.0.0. The interface-change notifier takes the index back out of the name.
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <ostream>
#include <string>

#include "qvNETIPAddress.h"

namespace qvNET {

class Interface {
public:
    Interface() = default;
    Interface(const std::string& name, const IPAddress& address) : name_(name), address_(address) {}

    const std::string& name() const { return name_; }
    const IPAddress& address() const { return address_; }

    bool operator==(const Interface& other) const { return name_ == other.name_ && address_ == other.address_; }
    bool operator!=(const Interface& other) const { return !(*this == other); }

    // The text form used in log lines: "interface 12 (0.0.0.0)", or "interface <unknown>
    // (0.0.0.0)" when the name is empty.
    std::string toString() const;

private:
    std::string name_;
    IPAddress address_;
};

std::ostream& operator<<(std::ostream& out, const Interface& interface);

}  // namespace qvNET
