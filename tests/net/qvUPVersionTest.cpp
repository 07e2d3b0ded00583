/*
 * Checks Version parsing and comparison. A string parses into signed 32-bit decimal parts split by
 * dots, and any malformed part leaves the whole version empty. Comparison goes part by part
 * numerically; when one version is a prefix of the other, the longer one is greater.
 */
#include "qvUPVersion.h"

#include <gtest/gtest.h>

namespace {

using qvUP::Version;

// Signs are accepted on each part, but a part above 2147483647, a blank, a letter or an empty part
// between dots makes the version empty.
TEST(Version, ParsesStrictDecimalParts) {
    EXPECT_EQ(Version("3.13.41").parts(), (std::vector<int32_t>{3, 13, 41}));
    EXPECT_EQ(Version("-1.+2").parts(), (std::vector<int32_t>{-1, 2}));
    EXPECT_EQ(Version("2147483647").parts(), (std::vector<int32_t>{2147483647}));
    for (const char* bad : {"", "3..1", "3.x.1", ".1", "1.", "1.2a", " 1", "+", "2147483648", "1.-"}) {
        EXPECT_TRUE(Version(bad).empty()) << bad;
    }
}

TEST(Version, OrdersByNumberThenLength) {
    struct Case {
        const char* left;
        const char* right;
        bool atLeast;
    } cases[] = {
        {"3.13.41", "3.13.9", true}, {"3.13.9", "3.13.41", false}, {"3.13", "3.13.0", false},
        {"3.13.0", "3.13", true},    {"2.0", "2.0", true},         {"10", "9.9.9", true},
        {"", "0", false},            {"0", "", true},              {"", "", true},
        {"3..1", "", true},          {"-1", "0", false},
    };
    // An empty version is below any parsed one. A malformed one such as "3..1" is empty too, so it
    // equals "". "3.13" is below "3.13.0" because the longer version wins.
    for (const Case& c : cases) EXPECT_EQ(Version(c.left) >= Version(c.right), c.atLeast) << c.left << " >= " << c.right;
}

}  // namespace
