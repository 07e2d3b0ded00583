#pragma once
// qvNET::WirelessLayer: what the Wi-Fi check needs of the system's wireless stack, behind a
// narrow interface so tests can stand in a machine with any interfaces and networks.
//
// The system layer speaks nl80211 (generic netlink, through libnl-genl): the interfaces are
// the kernel's wireless interfaces in its dump order; an interface is connected when the
// kernel reports the SSID it is connected or joined to; its current connection is the BSS
// that the kernel's scan results mark as associated (infrastructure) or joined (ad hoc),
// and its authentication algorithm is read from that BSS's security elements
// (qvNETWirelessElements.h).
//
// A layer object belongs to one enumerator and is used on that enumerator's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvNET {

struct WirelessInterface {
    uint32_t index = 0;      // the interface index
    std::string name;
    bool connected = false;  // connected to (or joined) a network
};

struct WirelessConnection {
    bool infrastructure = false;  // through an access point; false for ad hoc networks
    int authAlgorithm = 0;        // a qvNET::AuthAlgorithm number
    std::string ssid;             // raw bytes
};

class WirelessLayer {
public:
    virtual ~WirelessLayer() = default;
    // The wireless interfaces; false when the wireless stack cannot be reached (no nl80211).
    virtual bool interfaces(std::vector<WirelessInterface>& list) = 0;
    // The interface's current connection; false when it has none that can be read.
    virtual bool currentConnection(const WirelessInterface& wireless, WirelessConnection& connection) = 0;
};

// The machine's wireless stack (opens its own netlink socket).
std::shared_ptr<WirelessLayer> systemWirelessLayer();

}  // namespace qvNET
