/*
 * Builds OpenVPN's data-ciphers list. OpenVPN's default ciphers come first, then each discovery
 * name that this machine's OpenSSL can fetch in a usable mode, with no duplicates regardless of
 * letter case. dataCipherSupported checks both groups, so an unsupported default is left out
 * silently while an unsupported discovery name is left out with a WARN.
 */
#include "qvOVPNDataCiphers.h"

#include <openssl/evp.h>

#include <vector>

#include "qvCORLog.h"
#include "qvCORStrings.h"

namespace qvOVPN {
namespace {

// OpenVPN 2.6's own default list, in its order.
const char* const kOwnCiphers[] = {"AES-256-GCM", "AES-128-GCM", "CHACHA20-POLY1305"};

// Keeps empty parts: "a::b" gives {"a", "", "b"} and "" gives {""}. dataCiphers skips the empty
// ones.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        const auto end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

}  // namespace

bool dataCipherSupported(const std::string& name) {
    if (name.empty()) return false;
    // Fetching with the default library context uses the OpenSSL configuration loaded in this
    // process. The fetched cipher is freed before returning.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    if (cipher == nullptr) return false;
    const unsigned long mode = EVP_CIPHER_get_mode(cipher);
    const bool aead = (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_AEAD_CIPHER) != 0;
    // ECB, CTR and other modes are refused even when OpenSSL provides them.
    const bool usable = aead || mode == EVP_CIPH_CBC_MODE || mode == EVP_CIPH_CFB_MODE || mode == EVP_CIPH_OFB_MODE;
    EVP_CIPHER_free(cipher);
    return usable;
}

std::string dataCiphers(const std::string& discoveryCipher) {
    std::vector<std::string> list;
    const auto listed = [&list](const std::string& name) {
        for (const std::string& entry : list) {
            if (qvCOR::iequals(entry, name)) return true;
        }
        return false;
    };
    for (const char* own : kOwnCiphers) {
        if (dataCipherSupported(own)) list.push_back(own);
    }
    if (!discoveryCipher.empty()) {
        for (const std::string& name : split(discoveryCipher, ':')) {
            // Checked against the list built so far, so "aes-256-gcm" after the defaults, or a
            // repeated name, is skipped without a WARN.
            if (name.empty() || qvCOR::iequals(name, "none") || listed(name)) continue;
            if (dataCipherSupported(name)) {
                list.push_back(name);
            } else {
                QV_LOG_WARN(kLog, "The cipher \"" << name << "\" of the cipher settings is not supported by "
                                                       << "OpenVPN here; it is not offered.");
            }
        }
    }
    std::string text;
    // An empty list gives an empty text.
    for (const std::string& entry : list) text += (text.empty() ? "" : ":") + entry;
    return text;
}

}  // namespace qvOVPN
