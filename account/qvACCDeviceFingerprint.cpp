/*
 * Builds the machine's fingerprint text. Each input is lower-cased, hashed with SHA-1, and its 20
 * digest bytes are encoded as unpadded base64. The codes are joined between fixed pipe-separated
 * fields. The argument-free deviceFingerprint collects the machine identifier and the primary
 * adapter, then hands both to the two-argument form.
 */
#include "qvACCDeviceFingerprint.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "qvCORSha1.h"
#include "qvNETNetworkAdapters.h"
#include "qvOSMachineGuid.h"

namespace qvACC {
namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64, six bits a character from the first byte's top bit on; the last group
// is filled with zero bits and no "=" is added.
std::string base64WithoutPadding(const std::vector<uint8_t>& bytes) {
    std::string text;
    uint32_t bits = 0;
    int held = 0;
    for (const uint8_t byte : bytes) {
        // Only the low `held` bits are still unencoded, and `held` never exceeds 13 here. So the
        // bits pushed out of the 32-bit word are always ones already turned into characters.
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kBase64Alphabet[(bits >> held) & 0x3f];
        }
    }
    // For a SHA-1 digest, 160 bits make 26 full characters using 156 bits, leaving held at 4. This
    // last character takes those 4 bits plus two zero bits, for 27 characters in all.
    if (held > 0) text += kBase64Alphabet[(bits << (6 - held)) & 0x3f];
    return text;
}

}  // namespace

std::string fingerprintCode(const std::string& text) {
    std::string lower = text;
    // Lower-casing first makes "00:1A:2B:3C:4D:5E" and "00:1a:2b:3c:4d:5e" give the same code.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return base64WithoutPadding(qvCOR::Sha1::digestFromHex(qvCOR::Sha1::hexDigest(lower)));
}

std::string deviceFingerprint(const std::string& machineId, const qvNET::MACAddress& adapter) {
    std::string fingerprint = "v1";
    fingerprint += "|";
    fingerprint += "win|";
    // An empty part still keeps its separator, so the text always holds four pipes.
    if (!machineId.empty()) fingerprint += fingerprintCode(machineId);
    fingerprint += "|";
    if (adapter.isValid()) fingerprint += fingerprintCode(adapter.toString());
    fingerprint += "|";
    return fingerprint;
}

std::string deviceFingerprint() { return deviceFingerprint(qvOS::machineGuid(), qvNET::primaryMACAddress()); }

}  // namespace qvACC
