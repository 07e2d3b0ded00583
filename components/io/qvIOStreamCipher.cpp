/*
 * Turns a passphrase into an AES-256-CBC key and IV and runs OpenSSL's cipher over a whole buffer
 * at once. encrypt and decrypt both go through run, which derives the key material into a struct
 * that wipes itself, sets up a context in the chosen direction, and returns output only when the
 * final padding step succeeds.
 */
#include "qvIOStreamCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace qvIO {
namespace {

// The two numbers around the passphrase in its reshaped form. Every build that must read
// another's files uses the same two.
constexpr int kLeadingOffset = 17;
constexpr int kTrailingOffset = 41;
constexpr std::size_t kEncryptReshapeBuffer = 256;
constexpr std::size_t kDecryptReshapeBuffer = 512;
constexpr int kIterations = 5;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// Key and IV wiped on every way out.
struct KeyMaterial {
    unsigned char key[32];
    unsigned char iv[16];
    ~KeyMaterial() {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
    }
};

std::optional<std::string> run(const std::string& passphrase, const std::string& input, bool encrypting) {
    KeyMaterial material;
    if (!deriveKeyAndIV(passphrase, encrypting, material.key, material.iv)) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, material.key, material.iv, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds at most one 16-byte block when encrypting, and decrypting only shrinks the
    // data, so this size is always enough; the string is cut to the real length afterwards.
    std::string output(input.size() + 16, '\0');
    int updateLength = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(&output[0]);
    if (EVP_CipherUpdate(context.get(), out, &updateLength, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    // The final step checks the padding when decrypting: a wrong passphrase or damaged data
    // fails here and must be reported, not returned shortened.
    if (EVP_CipherFinal_ex(context.get(), out + updateLength, &finalLength) != 1) {
        // The partly decrypted bytes are wiped before the buffer is dropped.
        OPENSSL_cleanse(&output[0], output.size());
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(updateLength + finalLength));
    return output;
}

}  // namespace

bool deriveKeyAndIV(const std::string& passphrase, bool forEncryption, unsigned char key[32],
                    unsigned char iv[16]) {
    const char* text = passphrase.c_str();  // a NUL-terminated text: it ends at its first NUL
    const std::size_t length = std::strlen(text);
    if (length == 0) return false;
    int sum = 0;
    // Each byte counts as a signed 8-bit value, so bytes above 0x7F lower the sum; for "ab" the
    // sum is 97 + 98 = 195.
    for (std::size_t i = 0; i < length; ++i) sum += static_cast<signed char>(text[i]);

    char reshaped[kDecryptReshapeBuffer];
    const std::size_t capacity = forEncryption ? kEncryptReshapeBuffer : kDecryptReshapeBuffer;
    // For "ab" this writes "212ab236" (195 + 17, the text, 195 + 41); a form that would not fit
    // with its NUL is refused.
    const int written = std::snprintf(reshaped, capacity, "%d%s%d", sum + kLeadingOffset, text, sum + kTrailingOffset);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        OPENSSL_cleanse(reshaped, sizeof reshaped);
        return false;
    }
    // Only `length` bytes of the reshaped form are hashed, so for "ab" the derivation sees "21".
    const int keyLength = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), nullptr,
                                         reinterpret_cast<const unsigned char*>(reshaped),
                                         static_cast<int>(length), kIterations, key, iv);
    OPENSSL_cleanse(reshaped, sizeof reshaped);
    // EVP_BytesToKey answers the cipher's key length; anything but 32 bytes is refused.
    if (keyLength != 32) {
        std::printf("Key size is %d bits - should be 256 bits\n", keyLength * 8);
        return false;
    }
    return true;
}

std::optional<std::string> encrypt(const std::string& passphrase, const std::string& plain) {
    return run(passphrase, plain, true);
}

std::optional<std::string> decrypt(const std::string& passphrase, const std::string& cipher) {
    return run(passphrase, cipher, false);
}

}  // namespace qvIO
