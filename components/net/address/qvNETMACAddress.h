#pragma once
// qvNET::MACAddress: a six-byte hardware address, in the order the adapter reports it. The
// all-zero address means "no address".
#include <array>
#include <cstdint>
#include <string>

namespace qvNET {

class MACAddress {
public:
    MACAddress();
    MACAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5);
    // Copies six bytes from the pointer.
    explicit MACAddress(const uint8_t* bytes);

    // True when at least one byte is not zero.
    bool isValid() const;
    // "00:1a:2b:3c:4d:5e": two lower-case hexadecimal digits a byte, joined by ":"; empty for
    // the all-zero address.
    std::string toString() const;
    const std::array<uint8_t, 6>& bytes() const { return bytes_; }

    bool operator==(const MACAddress& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const MACAddress& other) const { return bytes_ != other.bytes_; }

private:
    std::array<uint8_t, 6> bytes_;
};

}  // namespace qvNET
