#pragma once
// qvNET::WiFiNetworkEnumerator: finds the Wi-Fi network this machine uses, for the client's
// unsecured-Wi-Fi warning. On construction it lists the wireless interfaces and settles on
// the first (in the system's order) that is connected to an infrastructure network (through
// an access point; ad hoc networks do not count). It offers no way past that interface.
//
// Nothing is logged or raised: without a wireless stack, without wireless interfaces or
// without such a connection the enumerator is not valid and the check is skipped.
//
// Copies share one implementation. Used on the thread that made it; each enumerator holds
// its own layer (its own netlink socket, closed when the last copy goes).
#include <cstddef>
#include <memory>

#include "qvNETWiFiNetwork.h"
#include "qvNETWirelessLayer.h"

namespace qvNET {

class WiFiNetworkEnumerator {
public:
    // Uses the machine's wireless stack.
    WiFiNetworkEnumerator();
    // Uses the given layer (tests).
    explicit WiFiNetworkEnumerator(std::shared_ptr<WirelessLayer> layer);

    // True while an interface list exists and the position is inside it.
    bool isValid() const;
    // The current connection of the settled interface, asked anew; empty when there is none.
    std::shared_ptr<WiFiNetwork> current() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
