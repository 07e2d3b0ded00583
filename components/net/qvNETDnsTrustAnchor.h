#pragma once
// The DNSSEC trust anchor of the validating resolver: a file in the application's cache
// folder, "trust-anchor-file", in libunbound's automatic trust-anchor format (RFC 5011 state
// kept by libunbound itself). The resolver only creates it when it is missing, seeded with the
// root zone's two key-signing keys; from then on libunbound keeps it up to date.
//
// The seed is two lines, the second without a final line feed. Fields are separated by four
// blanks up to the key data:
//
//   .    172800    IN    DNSKEY    257 3 8 <Base64 public key, 348 characters> ;{id = <key tag>
//   (ksk), size = 2048b} ;;state=2 [  VALID  ] ;;count=0 ;;lastchange=1505129764 ;;Mon Sep 11
//   13:36:04 2017
//
// (one line each; wrapped here). Line 1 is the root KSK with key tag 20326, line 2 the one
// with key tag 19036: flags 257 (zone key, secure entry point), protocol 3, algorithm 8
// (RSA/SHA-256), 2048-bit modulus.
#include <string>

namespace qvNET {

// The two seed lines, joined by one line feed, without a final one.
std::string rootTrustAnchorText();

// "<kApplicationCachePath>/trust-anchor-file" of the process-wide application information;
// empty when there is no application information or it names no cache folder.
std::string trustAnchorPath();

}  // namespace qvNET
