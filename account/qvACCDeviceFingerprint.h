#pragma once
// qvACC::deviceFingerprint: the short text that identifies this machine to the web API (the
// "device_hash" field of device registration and device login) without revealing the
// machine identifier or the adapter's hardware address:
//
//     v1|win|MACHINE|ADAPTER|
//
// MACHINE is the code of qvOS::machineGuid, left empty when that is empty; ADAPTER the code
// of the primary adapter's address text ("00:1a:2b:3c:4d:5e"), left empty when there is no
// valid address. "win" is the platform word of the web API's vocabulary and stays as it is.
// The code of a text is its lower-cased bytes' SHA-1 digest in standard base64 without "="
// padding: always 27 characters. The whole text is 63, 36 or 9 ("v1|win|||") characters.
//
// Computed on demand, nothing stored; never fails; any thread.
#include <string>

#include "qvNETMACAddress.h"

namespace qvACC {

// Reads the machine identifier and the primary adapter of this machine.
std::string deviceFingerprint();
// The same from given inputs (tests, and callers that already hold them).
std::string deviceFingerprint(const std::string& machineId, const qvNET::MACAddress& adapter);
// The 27-character code of one text.
std::string fingerprintCode(const std::string& text);

}  // namespace qvACC
