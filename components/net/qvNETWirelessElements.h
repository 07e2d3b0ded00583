#pragma once
// Reading a BSS's information elements (the bytes of its beacon or probe response) for what
// the Wi-Fi check needs: the SSID and the authentication algorithm.
//
// Elements follow each other as  id (1 byte) | length (1 byte) | data (length bytes);
// a truncated element ends the list. The ones read here:
//     0    SSID: the raw bytes
//     48   RSN:  version (2, LE) | group cipher (4) | pairwise count n (2, LE) | n suites (4)
//                | AKM count m (2, LE) | m AKM suites (4) | ...   suites are 00-0F-AC + type
//     221  vendor; WPA is OUI 00-50-F2 type 1, then version (2) and the same cipher and AKM
//                lists with suites 00-50-F2 + type
// The algorithm: the first AKM suite of RSN (else of WPA) that has a number here; without
// either element, open system (the privacy bit of a WEP network does not change that,
// WEP networks are open-system in practice); an RSN or WPA element that names no known AKM
// gives AuthAlgorithm::kOther. The RSN fields after the version are optional: when the AKM
// list is left out its default, 802.1X, applies.
#include <cstdint>
#include <string>

namespace qvNET {

int authAlgorithmFromElements(const std::string& elements);
// The SSID element's bytes; empty when there is none.
std::string ssidFromElements(const std::string& elements);

}  // namespace qvNET
