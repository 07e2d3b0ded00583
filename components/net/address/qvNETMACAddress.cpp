/*
 * Builds six-byte hardware addresses and prints them as colon-separated lower-case hex, treating
 * all zero bytes as no address.
 */
#include "qvNETMACAddress.h"

#include <cstdio>
#include <cstring>

namespace qvNET {

MACAddress::MACAddress() : bytes_{} {}

MACAddress::MACAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5)
    : bytes_{b0, b1, b2, b3, b4, b5} {}

MACAddress::MACAddress(const uint8_t* bytes) : bytes_{} { std::memcpy(bytes_.data(), bytes, bytes_.size()); }

bool MACAddress::isValid() const {
    for (const uint8_t b : bytes_) {
        if (b != 0) return true;
    }
    return false;
}

std::string MACAddress::toString() const {
    if (!isValid()) return std::string();
    // 17 characters for six pairs and five colons, plus the terminating null.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes_[0], bytes_[1], bytes_[2], bytes_[3],
                  bytes_[4], bytes_[5]);
    return text;
}

}  // namespace qvNET
