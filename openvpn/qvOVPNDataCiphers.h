#pragma once
// The "data-ciphers" line of the generated configuration: the data channel ciphers OpenVPN may
// negotiate.
//
// OpenVPN 2.6 negotiates the data channel cipher from this list only, and it refuses to start
// when the list names a cipher it does not support ("--data-ciphers list contains unsupported
// ciphers"). The list is therefore OpenVPN's own default (AES-256-GCM, AES-128-GCM,
// CHACHA20-POLY1305, each where supported), so that its stronger ciphers stay negotiable, then
// the cipher discovery named (each of its ":"-separated names once, where supported). A name
// OpenVPN could not use is left out with a WARN on "openvpn"; "none" is never offered, as it
// would turn the negotiation itself towards no encryption.
//
// Support: the service's OpenVPN runs on this machine's OpenSSL, with the machine's OpenSSL
// configuration, so a cipher is supported when OpenSSL here can fetch it and it is of a mode
// OpenVPN uses for data (AEAD, CBC, CFB or OFB). A legacy cipher such as BF-CBC is supported
// only where the machine loads OpenSSL's legacy provider.
#include <string>

namespace qvOVPN {

// Whether this machine's OpenVPN can use the cipher (OpenSSL name, any letter case) for data.
bool dataCipherSupported(const std::string& name);

// The list for a discovery cipher (empty: none), e.g. "AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC".
std::string dataCiphers(const std::string& discoveryCipher);

}  // namespace qvOVPN
