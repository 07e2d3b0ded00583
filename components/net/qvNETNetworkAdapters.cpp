/*
 * Picks the primary card's hardware address by walking the card list in order and matching each
 * card to its adapter by exact name.
 */
#include "qvNETNetworkAdapters.h"

namespace qvNET {

MACAddress choosePrimaryMACAddress(const std::vector<std::string>& cards, const std::vector<NetworkAdapter>& adapters) {
    for (const std::string& card : cards) {
        for (const NetworkAdapter& adapter : adapters) {
            if (adapter.name != card) continue;
            const bool kind = adapter.ifType == kIfTypeEthernet || adapter.ifType == kIfTypeWireless;
            // Only the first adapter with a matching name is looked at, because of the break; a
            // later adapter of the same name is never reached.
            if (kind && adapter.physicalAddress.size() == 6) return MACAddress(adapter.physicalAddress.data());
            break;  // this card does not qualify: try the next card
        }
    }
    return MACAddress();
}

MACAddress primaryMACAddress(const std::string& sysClassNet) {
    const std::vector<std::string> cards = networkCardServiceNames(sysClassNet);
    // An empty card list skips reading the adapters entirely.
    if (cards.empty()) return MACAddress();
    return choosePrimaryMACAddress(cards, networkAdapters(sysClassNet));
}

}  // namespace qvNET
