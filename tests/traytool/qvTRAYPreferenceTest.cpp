/*
 * Tabulates how preferenceFromText turns the preference text from the command line into a 32-bit
 * value. It reads the longest decimal prefix, optionally with a sign, a fraction and a complete
 * exponent. It narrows that to single precision, truncates toward zero and clamps to
 * 0..4294967295. Text with no number, or a null pointer, gives 0.
 */
#include "qvTRAYPreference.h"

#include <gtest/gtest.h>

namespace {

struct PreferenceCase {
    const char* text;
    uint32_t expected;
    const char* why;
};

// Worked case: 16777217 cannot be held in single precision and becomes 16777216 before truncation.
// 4294967295 rounds up to 2^32 the same way and is then clamped back to 4294967295.
const PreferenceCase kPreferenceCases[] = {
    {"2", 2, "the client's value"},
    {"2.9", 2, "truncated, not rounded"},
    {"2.5", 2, "truncated, not rounded"},
    {"abc", 0, "no number at all"},
    {"", 0, "empty"},
    {" 3", 3, "leading blank skipped"},
    {"\t\n 4", 4, "leading white space skipped"},
    {"-1", 0, "negative clamped to 0"},
    {"-0.5", 0, "negative fraction"},
    {"+7", 7, "explicit sign"},
    {"7abc", 7, "longest decimal prefix"},
    {"5.", 5, "point without fraction"},
    {".9", 0, "fraction below 1"},
    {"1e3", 1000, "exponent"},
    {"1e", 1, "incomplete exponent is not part of the number"},
    {"1e+", 1, "incomplete signed exponent"},
    {"0x10", 0, "no hexadecimal form"},
    {"inf", 0, "no infinity form"},
    {"nan", 0, "no NaN form"},
    {"16777217", 16777216, "narrowed to single precision first"},
    {"4294967295", 4294967295u, "rounds to 2^32 in single precision: clamped"},
    {"1e100", 4294967295u, "beyond 32 bits: clamped"},
    {"1e400", 4294967295u, "beyond double: clamped"},
    {"1e-400", 0, "below double's smallest"},
};

TEST(TrayPreference, ReadsTheDecimalPrefixAndTruncates) {
    for (const PreferenceCase& c : kPreferenceCases) {
        EXPECT_EQ(qvTRAY::preferenceFromText(c.text), c.expected) << '"' << c.text << "\": " << c.why;
    }
    EXPECT_EQ(qvTRAY::preferenceFromText(nullptr), 0u);
}

}  // namespace
