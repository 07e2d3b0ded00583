#include "qvNETIPv4Address.h"

#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"

#include <cstdlib>
#include <cstring>

namespace qvNET {

IPv4Address::IPv4Address(const uint8_t* networkOrderBytes) {
    std::memcpy(bytes_.data(), networkOrderBytes, bytes_.size());
}

// The parse is the classic strtoul walk, kept exactly because server lists from the web API
// were always read this way:
//   - each number is read with strtoul at the current position (leading blanks and a sign
//     are taken; no digits reads 0; "-1" wraps to a huge value and fails);
//   - a value above 255 fails the parse;
//   - after numbers 0 to 2 the next "." is searched from the current position (not after the
//     digits just read); none, or a "." that is the last character, fails the parse;
//   - whatever follows the fourth number is ignored.
// So "1..2.3" reads 1.0.2.3 and "1.2.3.4.5" reads 1.2.3.4.
IPv4Address IPv4Address::fromString(const std::string& text) {
    Bytes bytes{};
    std::string::size_type position = 0;
    for (int part = 0; part < 4; ++part) {
        const unsigned long value = std::strtoul(text.c_str() + position, nullptr, 10);
        if (value > 255) return IPv4Address();
        bytes[part] = static_cast<uint8_t>(value);
        if (part == 3) break;
        const std::string::size_type dot = text.find('.', position);
        if (dot == std::string::npos || dot + 1 == text.size()) return IPv4Address();
        position = dot + 1;
    }
    return IPv4Address(bytes.data());
}

IPv4Address IPv4Address::fromUInt(uint32_t value) {
    return IPv4Address(static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

uint32_t IPv4Address::toUInt() const {
    return (uint32_t(bytes_[0]) << 24) | (uint32_t(bytes_[1]) << 16) | (uint32_t(bytes_[2]) << 8) |
           uint32_t(bytes_[3]);
}

void IPv4Address::write(qvIO::WriteContext& out) const { out.writeUInt(toUInt()); }

void IPv4Address::read(qvIO::ReadContext& in) { *this = fromUInt(in.readUInt()); }

std::string IPv4Address::toString() const {
    std::string text;
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i != 0) text += '.';
        text += std::to_string(bytes_[i]);
    }
    return text;
}

}  // namespace qvNET
