// The update record: names, the completeness rule, and the record as a qvIO document (round
// trips of every enumeration, the size range and awkward texts; records older than the
// extension parts).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "qvUPConfig.h"
#include "qvUPConfigCodec.h"

namespace {

using qvUP::Config;

// EXPECT rather than ASSERT, so a failed decode still returns a default Config and the caller's
// comparison reports the mismatch.
Config decoded(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Config> config;
    EXPECT_TRUE(qvUP::decodeConfig(bytes, config));
    return config ? *config : Config();
}

// Parsing lower-cases the name first. An unknown name gives the zero value: "urgent" gives Normal,
// "whim" gives NoReason, "tar" gives ISO and "SHA256" gives SHA1. Out-of-range values (9, 5) are
// named as the zero value.
TEST(UpdateConfig, NamesParseAfterLowerCasingAndFallBackToZero) {
    EXPECT_EQ(qvUP::parsePriority("FoRcEd"), Config::Forced);
    EXPECT_EQ(qvUP::parsePriority("REQUIRED"), Config::Required);
    EXPECT_EQ(qvUP::parsePriority("urgent"), Config::Normal);
    EXPECT_EQ(qvUP::parseReason("Security"), Config::Security);
    EXPECT_EQ(qvUP::parseReason("no reason"), Config::NoReason);
    EXPECT_EQ(qvUP::parseReason("whim"), Config::NoReason);
    EXPECT_EQ(qvUP::parseFileFormat("zIp"), Config::ZIP);
    EXPECT_EQ(qvUP::parseFileFormat("tar"), Config::ISO);
    EXPECT_EQ(qvUP::parseHashFunction("SHA256"), Config::SHA1);
    EXPECT_EQ(qvUP::priorityName(static_cast<Config::Priority>(9)), "normal");
    EXPECT_EQ(qvUP::reasonName(Config::NoReason), "no reason");
    EXPECT_EQ(qvUP::fileFormatName(static_cast<Config::FileFormat>(5)), "ISO");
}

// Valid needs a url, a new version and a hash. Complete also needs a file size that is non-zero
// and not contradicted by the total size.
TEST(UpdateConfig, CompletenessNeedsAValidRecordAndEqualNonZeroSizes) {
    Config config;
    config.setUrl("https://updates.invalid/p.zip");
    config.setNewVersion("3.14");
    // A url and a version without a hash are not yet valid.
    EXPECT_FALSE(config.isValid());
    config.setHash(Config::SHA1, "AB");
    EXPECT_TRUE(config.isValid());
    EXPECT_FALSE(config.isDownloadComplete());  // both sizes 0
    config.setFileSize(5);
    // A file size of 5 with a total of 0 is complete. A total of 11 that differs from it is not.
    EXPECT_TRUE(config.isDownloadComplete());
    // The double is rounded up: 10.2 becomes 11.
    config.setDownloadTotalSize(10.2);
    EXPECT_EQ(config.downloadTotalSize(), 11u);
    EXPECT_FALSE(config.isDownloadComplete());
    config.setDownloadTotalSize(-1);  // a server that announced no length
    // A negative total, which is what a transfer reports when no length was announced, clamps to
    // 4294967295, the largest uint32_t.
    EXPECT_EQ(config.downloadTotalSize(), 4294967295u);
    config.setDownloadTotalSize(std::nan(""));
    // NaN stores 0.
    EXPECT_EQ(config.downloadTotalSize(), 0u);
    // The default priority is not mandatory, but Forced is.
    EXPECT_FALSE(config.isMandatory());
    config.setPriority(Config::Forced);
    EXPECT_TRUE(config.isMandatory());
}

// 3 priorities × 4 reasons × 2 formats give 24 records. n advances in the inner loop, and each
// field takes text and size by n mod 3 with a different offset, so every field meets every value.
// The sizes cover 0, 2^31 and 2^32−1. The texts cover separators and non-ASCII UTF-8.
TEST(UpdateConfig, EveryEnumerationSizeAndTextSurvivesARoundTrip) {
    const uint32_t sizes[] = {0u, 2147483648u, 4294967295u};
    const std::string texts[] = {"3.14.2", "a|b#c", "Grüße \xE6\x97\xA5\xE6\x9C\xAC"};
    int n = 0;
    for (int priority = 0; priority <= 2; ++priority) {
        for (int reason = 0; reason <= 3; ++reason) {
            for (int format = 0; format <= 1; ++format, ++n) {
                Config config;
                config.setUrl("https://updates.invalid/" + texts[n % 3]);
                config.setCurrentVersion(texts[(n + 1) % 3]);
                config.setNewVersion(texts[n % 3]);
                config.setHash(Config::SHA1, "0123456789abcdefABCDEF0123456789abcdef01");
                config.setPriority(static_cast<Config::Priority>(priority));
                config.setReason(static_cast<Config::Reason>(reason));
                config.setFileFormat(static_cast<Config::FileFormat>(format));
                config.setChannel(texts[(n + 2) % 3]);
                config.setFileSize(sizes[n % 3]);
                // A double holds every uint32_t exactly, so the total survives the conversion
                // unchanged.
                config.setDownloadTotalSize(static_cast<double>(sizes[(n + 1) % 3]));
                config.setDownloadedSize(sizes[(n + 2) % 3]);
                config.setHasNewVersion(n % 2 == 0);
                std::vector<uint8_t> bytes;
                ASSERT_TRUE(qvUP::encodeConfig(config, bytes));
                // The == operator compares the whole record, so any field lost or altered in
                // encoding fails this case.
                EXPECT_EQ(decoded(bytes), config) << "case " << n;
            }
        }
    }
}

TEST(UpdateConfig, ARecordWithoutExtensionPartsReadsWithDefaults) {
    Config config;
    config.setUrl("https://updates.invalid/p.zip");
    config.setCurrentVersion("3.13.41");
    config.setNewVersion("3.14");
    config.setHash(Config::SHA1, "AB12");
    config.setPriority(Config::Required);
    config.setFileFormat(Config::ZIP);
    config.setChannel("beta");
    config.setReason(Config::Security);
    config.setFileSize(77);
    config.setHasNewVersion(true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qvUP::encodeConfig(config, bytes));
    // The document as an older program wrote it: the same record without its "ext" nodes.
    std::string text(bytes.begin(), bytes.end());
    const std::string withExtensions = text;
    // Removes each "ext {...}" block that has no nested braces. The ASSERT_NE proves at least one
    // was there; otherwise the old-format read would test nothing new.
    text = std::regex_replace(text, std::regex("ext\\s*\\{[^{}]*\\}"), "");
    ASSERT_NE(text, withExtensions);
    const Config old = decoded(std::vector<uint8_t>(text.begin(), text.end()));
    // Channel, reason and hasNewVersion come back as defaults, while url, version, priority and
    // format survive. That means the first three are stored only in the extension parts.
    EXPECT_EQ(old.channel(), "");
    EXPECT_EQ(old.reason(), Config::NoReason);
    EXPECT_FALSE(old.hasNewVersion());
    EXPECT_EQ(old.url(), config.url());
    EXPECT_EQ(old.newVersion(), "3.14");
    EXPECT_EQ(old.priority(), Config::Required);
    EXPECT_EQ(old.fileFormat(), Config::ZIP);
    // The downloaded size was never set, yet it reads as the file size, 77, when the extension
    // parts are absent.
    EXPECT_EQ(old.downloadedSize(), 77u);
}

// Failure resets the pointer to null even though it held a Config. Empty input also yields null;
// its return value is not checked.
TEST(UpdateConfig, DocumentsThatHoldNoRecordGiveNoRecord) {
    std::shared_ptr<Config> config = std::make_shared<Config>();
    const std::string garbage = "not { a document";
    EXPECT_FALSE(qvUP::decodeConfig(std::vector<uint8_t>(garbage.begin(), garbage.end()), config));
    EXPECT_FALSE(config);
    config = std::make_shared<Config>();
    qvUP::decodeConfig({}, config);
    EXPECT_FALSE(config);
}

}  // namespace
