#pragma once
// The machine's network cards and the hardware address of its primary one, for the device
// fingerprint.
//
// On this system the network cards are the interfaces of /sys/class/net that sit on a device
// (they have a "device" link: PCI, USB and SDIO cards; loopback, bridges, tunnels, veth
// pairs and other virtual interfaces have none), in interface-index order. The adapter list
// is every interface there, typed as the fingerprint's rules expect: a wireless interface
// (it has "wireless" or "phy80211") is kIfTypeWireless, any other Ethernet-framed interface
// (type 1) is kIfTypeEthernet, the rest kIfTypeOther.
//
// The sysfs folder is a parameter so tests can build a tree of their own. Nothing is logged;
// every failure ends in fewer names or adapters, and finally in the all-zero address.
// Stateless; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "qvNETMACAddress.h"

namespace qvNET {

inline constexpr char kSysClassNet[] = "/sys/class/net";
inline constexpr int kIfTypeOther = 1;
inline constexpr int kIfTypeEthernet = 6;
inline constexpr int kIfTypeWireless = 71;

struct NetworkAdapter {
    std::string name;                      // the interface name, as the card list gives it
    int ifType = kIfTypeOther;
    std::vector<uint8_t> physicalAddress;  // as many bytes as the interface reports
};

// The names of the network cards, in interface-index order.
std::vector<std::string> networkCardServiceNames(const std::string& sysClassNet = kSysClassNet);
// Every interface with its type and hardware address, in interface-index order.
std::vector<NetworkAdapter> networkAdapters(const std::string& sysClassNet = kSysClassNet);

// The address of the first card (in card order) whose adapter is Ethernet or wireless with a
// six-byte address; all zero when there is none.
MACAddress primaryMACAddress(const std::string& sysClassNet = kSysClassNet);
// The same choice over given lists: names are matched exactly (case-sensitive).
MACAddress choosePrimaryMACAddress(const std::vector<std::string>& cards, const std::vector<NetworkAdapter>& adapters);

}  // namespace qvNET
