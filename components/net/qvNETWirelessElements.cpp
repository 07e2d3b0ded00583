/*
 * Walks a BSS's raw information elements to extract its SSID and authentication algorithm.
 * forEachElement steps over id-length-data triples and hands each complete one to a callback.
 * authAlgorithmFromElements takes the first RSN element and the first WPA vendor element, skips
 * each one's fixed prefix, and lets akmAlgorithm read the cipher and AKM lists, numbering suite
 * types with rsnAlgorithm or wpaAlgorithm. RSN is preferred over WPA.
 */
#include "qvNETWirelessElements.h"

#include "qvNETWiFiNetwork.h"

namespace qvNET {
namespace {

constexpr uint8_t kSsidElement = 0;
constexpr uint8_t kRsnElement = 48;
constexpr uint8_t kVendorElement = 221;
constexpr uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};
constexpr uint8_t kWpaVendorType = 1;

// Calls visit(id, data, length) for each complete element; stops at a truncated one.
template <typename Visit>
void forEachElement(const std::string& elements, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(elements.data());
    size_t at = 0;
    while (at + 2 <= elements.size()) {
        const uint8_t id = bytes[at];
        const size_t length = bytes[at + 1];
        // Example: at 10 with a length byte of 5 in a 16-byte string needs 17 bytes, so the walk
        // ends without visiting this element or any after it.
        if (at + 2 + length > elements.size()) return;
        visit(id, bytes + at + 2, length);
        at += 2 + length;
    }
}

bool hasOui(const uint8_t* suite, const uint8_t (&oui)[3]) {
    return suite[0] == oui[0] && suite[1] == oui[1] && suite[2] == oui[2];
}

int rsnAlgorithm(uint8_t type) {
    switch (type) {
        case 1: case 3: case 5: return AuthAlgorithm::kRSNA;     // 802.1X, FT, SHA-256
        case 2: case 4: case 6: return AuthAlgorithm::kRSNAPSK;  // PSK, FT, SHA-256
        case 8: case 9: case 24: case 25: return AuthAlgorithm::kWPA3SAE;
        case 11: case 12: case 13: return AuthAlgorithm::kWPA3;  // Suite B (192-bit)
        case 18: return AuthAlgorithm::kOWE;
        default: return AuthAlgorithm::kOther;
    }
}

int wpaAlgorithm(uint8_t type) {
    switch (type) {
        case 1: return AuthAlgorithm::kWPA;
        case 2: return AuthAlgorithm::kWPAPSK;
        default: return AuthAlgorithm::kOther;
    }
}

// The cipher and AKM lists shared by RSN and WPA, from the group cipher on. defaultAlgorithm
// applies when the lists end before the AKM count.
int akmAlgorithm(const uint8_t* data, size_t length, const uint8_t (&oui)[3], int (*algorithm)(uint8_t),
                 int defaultAlgorithm) {
    // The group cipher suite takes bytes 0 to 3, so the pairwise count is read at 4.
    size_t at = 4;  // group cipher suite
    if (at + 2 > length) return defaultAlgorithm;
    // Counts are little-endian. For example, bytes 0x02 0x00 give 2 pairwise suites and move at
    // from 4 to 14.
    const size_t pairwise = data[at] | (data[at + 1] << 8);
    at += 2 + 4 * pairwise;
    // Lists that stop right after the pairwise suites fall back to the default AKM. A pairwise
    // count that runs past the data gives kOther instead.
    if (at + 2 > length) return at > length ? AuthAlgorithm::kOther : defaultAlgorithm;
    const size_t akms = data[at] | (data[at + 1] << 8);
    at += 2;
    // Only suites carrying the element's own OUI are numbered. The first known type wins, and the
    // loop also stops at a suite that is cut short.
    for (size_t i = 0; i < akms && at + 4 <= length; ++i, at += 4) {
        if (!hasOui(data + at, oui)) continue;
        const int value = algorithm(data[at + 3]);
        if (value != AuthAlgorithm::kOther) return value;
    }
    return AuthAlgorithm::kOther;
}

}  // namespace

int authAlgorithmFromElements(const std::string& elements) {
    bool rsnSeen = false, wpaSeen = false;
    int rsn = AuthAlgorithm::kOther, wpa = AuthAlgorithm::kOther;
    forEachElement(elements, [&](uint8_t id, const uint8_t* data, size_t length) {
        if (id == kRsnElement && !rsnSeen) {
            rsnSeen = true;
            // data: version (2) then the lists
            rsn = length < 2 ? AuthAlgorithm::kOther
                             : akmAlgorithm(data + 2, length - 2, kRsnOui, rsnAlgorithm, AuthAlgorithm::kRSNA);
        } else if (id == kVendorElement && !wpaSeen && length >= 4 && hasOui(data, kWpaOui) &&
                   data[3] == kWpaVendorType) {
            wpaSeen = true;
            // data: OUI and type (4), version (2), then the lists
            wpa = length < 6 ? AuthAlgorithm::kOther
                             : akmAlgorithm(data + 6, length - 6, kWpaOui, wpaAlgorithm, AuthAlgorithm::kWPA);
        }
    });
    // Example: an RSN element naming only an unknown AKM, plus a WPA element naming PSK, gives
    // kWPAPSK. Without the WPA element the result would be kOther.
    if (rsnSeen && rsn != AuthAlgorithm::kOther) return rsn;
    if (wpaSeen && wpa != AuthAlgorithm::kOther) return wpa;
    if (rsnSeen || wpaSeen) return AuthAlgorithm::kOther;
    return AuthAlgorithm::kOpen;
}

std::string ssidFromElements(const std::string& elements) {
    std::string ssid;
    bool found = false;
    forEachElement(elements, [&](uint8_t id, const uint8_t* data, size_t length) {
        if (id == kSsidElement && !found) {
            found = true;
            ssid.assign(reinterpret_cast<const char*>(data), length);
        }
    });
    return ssid;
}

}  // namespace qvNET
