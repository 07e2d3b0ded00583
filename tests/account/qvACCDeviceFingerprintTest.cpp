/*
 * Checks the device fingerprint: a pipe-separated line holding a version tag, a fixed platform tag
 * and two 27-character codes. One code is hashed from the machine identifier and the other from
 * the primary adapter's address. Each code is left empty when its source is absent. The codes come
 * from fingerprintCode, which the tests pin to known SHA-1 digests written in standard base64
 * without padding.
 */
#include <gtest/gtest.h>

#include "qvACCDeviceFingerprint.h"
#include "qvNETNetworkAdapters.h"
#include "qvOSMachineGuid.h"

namespace {

using qvNET::MACAddress;

// Each row pairs a machine identifier and an adapter address with the whole expected line. A
// default-constructed address and an all-zero one both leave the adapter field empty, and "ABC"
// gives the same code as "abc".
TEST(DeviceFingerprint, TableOfSources) {
    const MACAddress none;
    const MACAddress zero(0, 0, 0, 0, 0, 0);
    const MACAddress card(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    const std::string abc = "qZk+NkcGgWq6PiVxeFDCbJzQ2J0";  // SHA-1 of "abc" in base64
    // SHA-1 of "00:1a:2b:3c:4d:5e" in base64, from the sha1sum and base64 tools.
    const std::string cardCode = "ZSLohkxwR/eY7Dxyr/euqJHi2x0";
    const struct {
        const char* name;
        std::string machine;
        MACAddress adapter;
        std::string expected;
    } cases[] = {
        {"machine only", "abc", none, "v1|win|" + abc + "||"},
        {"upper case machine", "ABC", none, "v1|win|" + abc + "||"},
        {"upper case never reaches the adapter code", "", MACAddress(0xAB, 0xCD, 0xEF, 1, 2, 3),
         "v1|win||" + qvACC::fingerprintCode("AB:CD:EF:01:02:03") + "|"},
        {"nothing", "", none, "v1|win|||"},
        {"all-zero adapter counts as absent", "", zero, "v1|win|||"},
        {"adapter only", "", card, "v1|win||" + cardCode + "|"},
        {"both", "abc", card, "v1|win|" + abc + "|" + cardCode + "|"},
    };
    for (const auto& c : cases) {
        const std::string fingerprint = qvACC::deviceFingerprint(c.machine, c.adapter);
        EXPECT_EQ(c.expected, fingerprint) << c.name;
        // A 20-byte digest fills 27 base64 characters with two spare bits, so no '=' padding
        // appears in any field.
        EXPECT_EQ(std::string::npos, fingerprint.find('=')) << c.name;
    }
    // The 7-character prefix, two 27-character codes and two separators give 7 + 27 + 1 + 27 + 1 =
    // 63.
    EXPECT_EQ(63u, qvACC::deviceFingerprint("abc", card).size());
}

TEST(DeviceFingerprint, CodesAre27CharactersOfStandardBase64) {
    // SHA-1("") = da39a3ee5e6b4b0d3255bfef95601890afd80709.
    EXPECT_EQ("2jmj7l5rSw0yVb/vlWAYkK/YBwk", qvACC::fingerprintCode(""));
    // The empty text is included so the length and alphabet rules are checked on a digest of
    // nothing as well.
    for (const std::string text : {"", "a", "0123456789abcdef0123456789abcdef", "00:1a:2b:3c:4d:5e"}) {
        const std::string code = qvACC::fingerprintCode(text);
        EXPECT_EQ(27u, code.size()) << text;
        EXPECT_EQ(std::string::npos, code.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
            << text;
    }
    // The last character holds the digest's last four bits and two zero bits.
    EXPECT_EQ('k', qvACC::fingerprintCode("").back());  // last byte 0x09: 1001 00 -> 'k'
}

TEST(DeviceFingerprint, OfThisMachineUsesItsIdentifierAndPrimaryAdapter) {
    // Compares the no-argument overload with the explicit one fed this machine's identifier and
    // primary adapter, so the test needs no fixed values and passes on any machine.
    EXPECT_EQ(qvACC::deviceFingerprint(qvOS::machineGuid(), qvNET::primaryMACAddress()), qvACC::deviceFingerprint());
}

}  // namespace
