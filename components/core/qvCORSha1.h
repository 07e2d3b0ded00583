#pragma once
// SHA-1 digests as text: 40 upper-case hexadecimal digits, bytes in the standard digest
// order, so the text equals the usual SHA-1 hex text in upper case.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvCOR {
namespace Sha1 {

// A handle to one running SHA-1 computation; copies share the same state.
class Encoder {
public:
    Encoder();
    void update(const std::vector<uint8_t>& bytes);
    void update(const void* data, size_t length);
    // Digest of everything fed so far, computed on a copy: the encoder can take more bytes.
    std::string hexDigest() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Digest of all bytes of the text, embedded NUL bytes included.
std::string hexDigest(const std::string& bytes);

// The 20 bytes of a digest text. Each pair of characters converts like strtol in base 16
// (its leading hex digits; 0 when it starts with none), case does not matter. A text
// shorter than 40 characters is refused with an empty result; a longer one is read to
// its 40th character.
std::vector<uint8_t> digestFromHex(const std::string& hex);

}  // namespace Sha1
}  // namespace qvCOR
