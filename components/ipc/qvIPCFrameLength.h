#pragma once
// The length header of the IPC frames: 4 bytes, the payload's length as an unsigned 32-bit
// number, big-endian (network order). The message sessions (qvIPCSessionBase.h) and the child
// process pipes (qvIPCPipeIOController.h) both frame their payloads with it; each bounds the
// lengths it accepts itself.
#include <array>
#include <cstdint>
#include <string>

namespace qvIPC {

inline constexpr std::size_t kFrameHeaderSize = 4;

using FrameHeader = std::array<char, kFrameHeaderSize>;

inline FrameHeader encodeFrameLength(uint32_t length) {
    return {static_cast<char>((length >> 24) & 0xff), static_cast<char>((length >> 16) & 0xff),
            static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff)};
}

// The length of the first kFrameHeaderSize bytes at `header`.
inline uint32_t decodeFrameLength(const void* header) {
    const auto* bytes = static_cast<const unsigned char*>(header);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// The whole frame of a payload: its header, then the payload.
inline std::string frameOf(const std::string& payload) {
    const FrameHeader header = encodeFrameLength(static_cast<uint32_t>(payload.size()));
    std::string framed;
    framed.reserve(kFrameHeaderSize + payload.size());
    framed.append(header.data(), header.size());
    framed.append(payload);
    return framed;
}

}  // namespace qvIPC
