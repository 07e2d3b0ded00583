#pragma once
// Encryption of a whole serialized document under a passphrase (the saved account file).
//
// Format: the bare AES-256-CBC ciphertext with PKCS#7 padding: no header, salt, stored IV or
// length. n plain bytes give (n / 16 + 1) * 16 bytes. Key and IV come from OpenSSL's
// EVP_BytesToKey (SHA-1, no salt, 5 iterations) over a reshaped passphrase:
//
//     sum      = the passphrase's bytes added up as signed 8-bit values
//     reshaped = printf("%d%s%d", sum + 17, passphrase, sum + 41)
//     data     = the first strlen(passphrase) bytes of reshaped
//
// Only that many leading bytes enter the derivation, so the key depends on the byte sum, the
// first number and the passphrase's leading characters. Writer and reader must agree on all of
// this byte for byte; stored files depend on it. Same input, same output (no salt).
//
// The passphrase is a caller's secret: these functions never log it, and they wipe the key
// material they derive. Self-contained; callable from any thread.
#include <optional>
#include <string>

namespace qvIO {

// The ciphertext; nothing when the passphrase is empty or too long for the reshaping
// (the reshaped form must fit 255 bytes when encrypting).
std::optional<std::string> encrypt(const std::string& passphrase, const std::string& plain);
// The plain text; nothing when the key cannot be derived or the final block's padding does not
// check out (wrong passphrase, damaged or truncated data, a length that is no multiple of 16).
std::optional<std::string> decrypt(const std::string& passphrase, const std::string& cipher);

// Key (32 bytes) and IV (16 bytes) of a passphrase; false when they cannot be derived. The
// reshaped form may take 255 bytes when encrypting and 511 when decrypting.
bool deriveKeyAndIV(const std::string& passphrase, bool forEncryption, unsigned char key[32],
                    unsigned char iv[16]);

}  // namespace qvIO
