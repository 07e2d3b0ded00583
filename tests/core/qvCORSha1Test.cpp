/*
 * Checks the SHA-1 helpers and two string helpers. hexDigest hashes a whole string into 40
 * upper-case hex characters. Encoder hashes data fed in pieces and can report a digest between
 * updates. digestFromHex turns hex text back into 20 bytes. iequals compares without regard to
 * letter case, and findSubstring searches a byte buffer of a given length.
 */
#include "qvCORSha1.h"

#include <gtest/gtest.h>

#include "qvCORStrings.h"

namespace {

using qvCOR::Sha1::digestFromHex;
using qvCOR::Sha1::Encoder;
using qvCOR::Sha1::hexDigest;

TEST(Sha1, KnownDigestsInUpperCase) {
    EXPECT_EQ(hexDigest(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(hexDigest("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // The (pointer, length) constructor keeps the NUL, so all three bytes are hashed.
    EXPECT_EQ(hexDigest(std::string("a\0b", 3)), "4A3DEC2D1F8245280855C42DB0EE4239F917FDB8");  // embedded NUL counts
}

TEST(Sha1, EncoderCanBeAskedAndFedAgain) {
    Encoder encoder;
    encoder.update({'a'});
    // Asking for a digest does not end the hash: it can be asked again, and update still works
    // afterwards.
    EXPECT_EQ(encoder.hexDigest(), encoder.hexDigest());
    EXPECT_EQ(encoder.hexDigest(), hexDigest("a"));
    Encoder copy = encoder;  // copies share one state
    copy.update({'b', 'c'});
    // Because the copy shares the state, feeding "bc" to it also moves the original from "a" to
    // "abc".
    EXPECT_EQ(encoder.hexDigest(), hexDigest("abc"));
}

TEST(Sha1, DigestFromHexRoundTripsInEitherCase) {
    const std::string hex = hexDigest("abc");
    // Each pair of hex characters gives one byte, so 40 characters give 20 bytes. The first and
    // last bytes come from the first and last pairs of hex.
    const std::vector<uint8_t> bytes = digestFromHex(hex);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 0xA9);
    EXPECT_EQ(bytes[19], 0x9D);
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(digestFromHex(lower), bytes);
}

TEST(Sha1, DigestFromHexConvertsPairsLikeStrtol) {
    // "zz" has no hex digit (0); "f " reads its one digit (15).
    const std::string text = "zzf " + std::string(36, '0');
    const std::vector<uint8_t> bytes = digestFromHex(text);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 15);
}

TEST(Sha1, DigestFromHexRefusesShortText) {
    EXPECT_TRUE(digestFromHex("").empty());
    // Text shorter than 40 characters gives an empty vector; longer text still gives 20 bytes.
    EXPECT_TRUE(digestFromHex(std::string(39, 'A')).empty());
    EXPECT_EQ(digestFromHex(std::string(41, 'A')).size(), 20u);
}

// Length must match, and digits are compared exactly. iequalsEmpty is true only for the empty
// string, so a single space is not empty.
TEST(Strings, IequalsFoldsOnlyLetters) {
    EXPECT_TRUE(qvCOR::iequals("Abc", "aBC"));
    EXPECT_FALSE(qvCOR::iequals("abc", "abcd"));
    EXPECT_TRUE(qvCOR::iequals("", ""));
    EXPECT_FALSE(qvCOR::iequals("a1", "a2"));
    EXPECT_TRUE(qvCOR::iequalsEmpty(""));
    EXPECT_FALSE(qvCOR::iequalsEmpty(" "));
}

// The third argument bounds the search. The result points at the first match or is nullptr, and an
// empty needle matches at the start. With 3, the CRLF at offsets 2 and 3 would end past the bound.
// The search runs past an embedded NUL, so only the length ends it.
TEST(Strings, FindSubstring) {
    const char buffer[] = {'a', 'b', '\r', '\n', 'c', 'd'};
    EXPECT_EQ(qvCOR::findSubstring(buffer, "\r\n", 6), buffer + 2);
    EXPECT_EQ(qvCOR::findSubstring(buffer, "\r\n", 3), nullptr);
    EXPECT_EQ(qvCOR::findSubstring(buffer, "", 6), buffer);
    EXPECT_EQ(qvCOR::findSubstring(buffer, "abc", 2), nullptr);
    const char withNul[] = {'x', '\0', 'y'};
    EXPECT_EQ(qvCOR::findSubstring(withNul, "y", 3), withNul + 2);
}

}  // namespace
