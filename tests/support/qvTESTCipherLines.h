#pragma once
// Lines of the shared cipher settings file ("cipher.ovpn") that any member of the service group
// could write, and that the service must never hand OpenVPN: OpenVPN 2.6 takes the first ones
// and they weaken every user's tunnel (no encryption or authentication, TLS below 1.2, NULL
// and anonymous TLS suites, MD5, triple DES); the last ones stop OpenVPN at every user's next
// connect (names it does not know, lines longer than it reads; the very last is a list of
// allowlisted names, 253 bytes). "tls-auth ta.key 1" stops it as well where the deployment
// placed no key.
#include <string>
#include <vector>

namespace qvTEST {

inline const std::vector<std::string> kRefusedCipherLines = {
    "cipher none",
    "auth none",
    "tls-version-min 1.0",
    "tls-version-min 1.1",
    "tls-version-min 1.0 or-highest",
    "tls-cipher DEFAULT:@SECLEVEL=0",
    "tls-cipher eNULL:aNULL:@SECLEVEL=0",
    "auth MD5",
    "auth NULL",
    "cipher DES-EDE3-CBC",
    "cipher AES-256-GCM:none",
    "cipher XYZZY-1",
    "auth XYZZY",
    "tls-cipher XYZZY",
    "cipher NULL",
    // Longer than OpenVPN reads in a line (254 characters).
    std::string(300, ' ') + "cipher AES-256-GCM",
    "auth SHA256" + std::string(300, ' '),
    "tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:TLS-DHE-RSA-WITH-AES-256-GCM-SHA384" + [] {
        std::string names;
        while (names.size() < 253 - 73) names += ":!MD5";
        return names;
    }(),
};

}  // namespace qvTEST
