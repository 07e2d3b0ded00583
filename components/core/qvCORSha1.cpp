/*
 * Computes SHA-1 with Boost's uuid detail hasher: an Encoder keeps the running hash in a shared
 * State, update feeds it bytes, and hexDigest finishes a copy so that feeding can go on.
 * digestFromHex turns such text back into 20 bytes.
 */
#include "qvCORSha1.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cstdlib>

namespace qvCOR {
namespace Sha1 {

struct Encoder::State {
    boost::uuids::detail::sha1 sha;
};

Encoder::Encoder() : state_(std::make_shared<State>()) {}

void Encoder::update(const std::vector<uint8_t>& bytes) { update(bytes.data(), bytes.size()); }

void Encoder::update(const void* data, size_t length) {
    if (length > 0) state_->sha.process_bytes(data, length);
}

std::string Encoder::hexDigest() const {
    boost::uuids::detail::sha1 copy = state_->sha;
    boost::uuids::detail::sha1::digest_type words;
    copy.get_digest(words);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(40);
    // The digest comes as five 32-bit words, and each is printed most significant nibble first, 8
    // digits a word and 40 in all.
    for (unsigned word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(word >> shift) & 0xF]);
    }
    return text;
}

std::string hexDigest(const std::string& bytes) {
    Encoder encoder;
    encoder.update(bytes.data(), bytes.size());
    return encoder.hexDigest();
}

std::vector<uint8_t> digestFromHex(const std::string& hex) {
    if (hex.size() < 40) return {};
    std::vector<uint8_t> digest(20, 0);
    for (size_t i = 0; i < 20; ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        // strtol stops at the first character that is not a hex digit, so the pair "1G" gives 1
        // and "G1" gives 0.
        digest[i] = static_cast<uint8_t>(std::strtol(pair, nullptr, 16) & 0xFF);
    }
    return digest;
}

}  // namespace Sha1
}  // namespace qvCOR
