#pragma once
// The values each directive of the cipher settings may take: one list for the client, which
// writes "cipher.ovpn" from the web API's reply (qvDISCCipherSettingsWriter.h), and for the
// service, which pastes the file into the configuration OpenVPN runs (qvOVPNCipherSettings.h).
//
// Any member of the service group can write the file, and every user's next tunnel takes it, so
// a value is taken only when it is known to leave the tunnel as strong as OpenVPN 2.6 makes it
// by itself, and known not to stop OpenVPN (an unknown cipher, digest or TLS suite ends every
// connection with "fatal error"). The tables, with why each family is in or out, are in
// qvOVPNCipherAllowlist.cpp:
//
//     cipher <name>            one data channel cipher of a 128-bit block cipher or an AEAD, in
//                              any letter case (OpenSSL fetches names so); never a ":" list,
//                              which OpenVPN's "cipher" does not take
//     auth <name>              one HMAC digest of the SHA-1, SHA-2, SHA-3 or BLAKE2 families, in
//                              any letter case
//     tls-cipher <list>        a ":" list of TLS 1.2 suites by name, exactly as OpenVPN and
//                              OpenSSL spell them (they compare case-sensitively): an
//                              ephemeral-key suite with AES or ChaCha20, or "DEFAULT" as the
//                              first, and then only with "!kRSA" in the list; "!" may take
//                              out a weak family ("!aNULL"), never one the list could be left
//                              without; no "@SECLEVEL" or other "@" command, no "+" or "-";
//                              at least one suite
//     tls-version-min <v>      1.2 or 1.3, optionally followed by " or-highest"
//     tls-auth <key>           "ta.key 1": the deployment's key, in the client's direction (the
//                              service also drops the line when the deployment placed no key)
//
// A value is the rest of the line after the directive and one blank, as discovery writes it;
// that line must also fit what OpenVPN reads in one (kMaxCipherLineLength).
// A refusal is a fixed text that quotes nothing of the value, so that a value the web API
// sends may be refused in a log line however it reads.
#include <string>

namespace qvOVPN {

// Why "<directive> <value>" may not reach OpenVPN, or empty when it may. The directive is one
// of the five above; any other is refused.
std::string cipherValueRefusal(const std::string& directive, const std::string& value);

}  // namespace qvOVPN
