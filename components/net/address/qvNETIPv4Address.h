#pragma once
// qvNET::IPv4Address: an IPv4 address as four bytes in network order, that is in the order of
// the dotted text (byte 0 is the first of the four numbers). The default is 0.0.0.0, which the
// programs read as "no address".
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <array>
#include <cstdint>
#include <string>

namespace qvIO {
class ReadContext;
class WriteContext;
}  // namespace qvIO

namespace qvNET {

class IPv4Address {
public:
    using Bytes = std::array<uint8_t, 4>;

    constexpr IPv4Address() : bytes_{{0, 0, 0, 0}} {}
    constexpr IPv4Address(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) : bytes_{{b0, b1, b2, b3}} {}
    // Copies four bytes in network order.
    explicit IPv4Address(const uint8_t* networkOrderBytes);

    // Four dotted decimal numbers of 0 to 255. Anything else gives 0.0.0.0 (see the .cpp for
    // the exact, deliberately lenient rules: leading blanks and trailing text are accepted).
    static IPv4Address fromString(const std::string& text);
    // The address whose bytes are the value's, most significant first (2130706433 is
    // 127.0.0.1): the form the serialized documents carry.
    static IPv4Address fromUInt(uint32_t value);

    uint32_t toUInt() const;
    // Dotted decimal, no leading zeros.
    std::string toString() const;
    const Bytes& bytes() const { return bytes_; }

    // Serialized as one unsigned value, toUInt().
    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

    bool operator==(const IPv4Address& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const IPv4Address& other) const { return !(*this == other); }

private:
    Bytes bytes_;
};

// Program-wide constants. constexpr, so they are usable from any static initializer.
inline constexpr IPv4Address kIPv4AnyAddress{0, 0, 0, 0};
inline constexpr IPv4Address kIPv4LoopbackAddress{127, 0, 0, 1};
inline constexpr IPv4Address kIPv4BroadcastAddress{255, 255, 255, 255};

}  // namespace qvNET
