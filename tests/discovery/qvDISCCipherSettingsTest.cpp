// The cipher settings file that discovery writes into the service's folder: the five lines,
// the allowlist of the values, and what each reply shape does to an existing file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "qvDISCCipherSettingsWriter.h"
#include "qvDISCTestSupport.h"
#include "qvOVPNCipherSettings.h"
#include "qvTESTLogCapture.h"

namespace {

using qvDISCTest::DiscoveryTest;
using qvTEST::jsonCipherConfig;

// Every table case starts from this file; a case expecting kUnchanged checks that this text is
// still there afterwards, which shows the step never touched the file.
constexpr char kOldFile[] = "cipher OLD-CIPHER\n";
// A marker compared by value in CipherCase::file, meaning "expect kOldFile"; no real expected file
// may equal this text.
constexpr char kUnchanged[] = "(unchanged)";
// The file when all four values are accepted, in this order; `without` derives the expected files
// from it, and its last line is written even when every value is refused (EveryValueRefused
// expects only that line).
const std::string kDefaultLines =
    "cipher AES-256-CBC\nauth SHA256\ntls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384\n"
    "tls-version-min 1.2\ntls-auth ta.key 1\n";

struct CipherCase {
    const char* name;
    std::string config;  // the raw "config" value; empty leaves it out
    // kStatusBadReply only where the reply's shape lacks "openvpn" or one of its fields; a refused
    // value still ends in kStatusSuccess.
    qvAPI::StatusCode status;
    std::string file;    // the file afterwards, or kUnchanged
    const char* warning; // a WARN of "discovery", or ""
};

// The accepted suite the helpers below fill in, the same one kDefaultLines holds.
constexpr char kSuite[] = "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384";

// Each helper varies one of the four values and keeps the other three accepted, so a case's
// expected file is `without` that one key.
std::string cipher(const std::string& value) { return jsonCipherConfig(value, "SHA256", kSuite, "1.2"); }
std::string auth(const std::string& value) { return jsonCipherConfig("AES-256-CBC", value, kSuite, "1.2"); }
std::string tlsCipher(const std::string& value) { return jsonCipherConfig("AES-256-CBC", "SHA256", value, "1.2"); }
std::string version(const std::string& value) { return jsonCipherConfig("AES-256-CBC", "SHA256", kSuite, value); }

// The five lines without the one of the key.
std::string without(const std::string& key) {
    std::string kept;
    std::string::size_type start = 0;
    while (start < kDefaultLines.size()) {
        // Every line of kDefaultLines ends in '\n', so `end` is one past it and the substring
        // keeps the break.
        const auto end = kDefaultLines.find('\n', start) + 1;
        const std::string line = kDefaultLines.substr(start, end - start);
        // Matching the key and a blank from the line's start keeps "tls-cipher ..." when the key
        // is "cipher", so without("cipher") drops only the first line and keeps the four from
        // "auth SHA256" on.
        if (line.compare(0, key.size() + 1, key + " ") != 0) kept += line;
        start = end;
    }
    return kept;
}

// The longest list a value may be: 243 bytes, so that its line "tls-cipher <list>" has the 254
// characters OpenVPN reads in a line.
const std::string kLongestList = "DEFAULT:!kRSA" + [] {
    std::string names;
    for (int i = 0; i < 32; ++i) names += ":!aNULL";
    return names;
}() + ":!SEED";

// One gtest case per row, named by its `name`, so each name must be unique and a valid test-name
// suffix.
const CipherCase kCipherCases[] = {
    {"FiveLines", cipher("AES-256-CBC"), qvAPI::kStatusSuccess, kDefaultLines, ""},
    {"OpenSSLListAndOrHighest", jsonCipherConfig("aes-256-gcm", "sha512", "DEFAULT:!aNULL:!eNULL:!kRSA", "1.2 or-highest"),
     qvAPI::kStatusSuccess,
     "cipher aes-256-gcm\nauth sha512\ntls-cipher DEFAULT:!aNULL:!eNULL:!kRSA\ntls-version-min 1.2 or-highest\n"
     "tls-auth ta.key 1\n",
     ""},
    {"LongestValue", tlsCipher(kLongestList), qvAPI::kStatusSuccess,
     "cipher AES-256-CBC\nauth SHA256\ntls-cipher " + kLongestList + "\ntls-version-min 1.2\ntls-auth ta.key 1\n", ""},
    {"NoConfigEmptiesTheFile", "", qvAPI::kStatusSuccess, "", "DiscoveryRequest: Could not find config"},
    {"ConfigOfAnotherTypeEmptiesTheFile", "[]", qvAPI::kStatusSuccess, "", "DiscoveryRequest: Could not find config"},
    {"NoOpenvpn", "{}", qvAPI::kStatusBadReply, kUnchanged, "DiscoveryRequest: Could not find openvpn"},
    {"NoAuth", jsonCipherConfig("AES-256-CBC", "(absent)", "x", "1.2"), qvAPI::kStatusBadReply, kUnchanged,
     "DiscoveryRequest: Could not find auth"},
    {"AuthNotText", R"({"openvpn": {"cipher": "AES-256-CBC", "auth": 256, "tls-cipher": "x", "tls-version-min": "1.2"}})",
     qvAPI::kStatusBadReply, kUnchanged, "DiscoveryRequest: Could not find auth"},
    // A refused value leaves its line out; the other lines are written and the step succeeds.
    {"LineBreakInAValue", cipher("AES-256-CBC\nscript-security 2\nup /bin/sh"), qvAPI::kStatusSuccess, without("cipher"),
     "DiscoveryRequest: Refusing the value of cipher (40 bytes): not a data channel cipher of the allowlist"},
    {"CarriageReturn", cipher("AES-256-CBC\rup /bin/sh"), qvAPI::kStatusSuccess, without("cipher"),
     "Refusing the value of cipher"},
    {"BlankValue", cipher(" "), qvAPI::kStatusSuccess, without("cipher"), "Refusing the value of cipher"},
    {"EmptyValue", cipher(""), qvAPI::kStatusSuccess, without("cipher"), "Refusing the value of cipher"},
    {"BlankInside", cipher("AES-256-CBC extra"), qvAPI::kStatusSuccess, without("cipher"), "Refusing the value of cipher"},
    {"OrHighestOnlyForTheVersion", cipher("AES-256-CBC or-highest"), qvAPI::kStatusSuccess, without("cipher"),
     "Refusing the value of cipher"},
    {"VersionWithOtherSuffix", version("1.2 or-lowest"), qvAPI::kStatusSuccess, without("tls-version-min"),
     "Refusing the value of tls-version-min (13 bytes): not a TLS version of 1.2 or above"},
    {"CommentOrQuote", auth("SHA256#x"), qvAPI::kStatusSuccess, without("auth"), "Refusing the value of auth"},
    {"InlineFile", tlsCipher("<ca>"), qvAPI::kStatusSuccess, without("tls-cipher"), "Refusing the value of tls-cipher"},
    {"TooLong", tlsCipher(kLongestList + ":"), qvAPI::kStatusSuccess, without("tls-cipher"),
     "Refusing the value of tls-cipher (244 bytes): the line is longer than the 254 characters OpenVPN reads in one"},
    {"DefaultWithStaticRSA", tlsCipher("DEFAULT:!aNULL"), qvAPI::kStatusSuccess, without("tls-cipher"),
     "Refusing the value of tls-cipher (14 bytes): the default list without \"!kRSA\" offers the static-RSA suites"},
    // Values that would weaken every user's tunnel, or stop OpenVPN, never reach the file.
    {"SecurityLevelZero", tlsCipher("DEFAULT:@SECLEVEL=0"), qvAPI::kStatusSuccess, without("tls-cipher"),
     "Refusing the value of tls-cipher (19 bytes): an \"@\" command"},
    {"NullAndAnonymousSuites", tlsCipher("eNULL:aNULL:@SECLEVEL=0"), qvAPI::kStatusSuccess, without("tls-cipher"),
     "Refusing the value of tls-cipher (23 bytes): NULL and anonymous suites"},
    {"AuthMD5", auth("MD5"), qvAPI::kStatusSuccess, without("auth"), "Refusing the value of auth (3 bytes): MD4 and MD5"},
    {"AuthNull", auth("NULL"), qvAPI::kStatusSuccess, without("auth"), "Refusing the value of auth (4 bytes): NULL is no digest"},
    {"TripleDES", cipher("DES-EDE3-CBC"), qvAPI::kStatusSuccess, without("cipher"),
     "Refusing the value of cipher (12 bytes): DES and triple DES"},
    {"UnknownCipher", cipher("XYZZY-1"), qvAPI::kStatusSuccess, without("cipher"),
     "Refusing the value of cipher (7 bytes): not a data channel cipher of the allowlist"},
    {"UnknownDigest", auth("XYZZY"), qvAPI::kStatusSuccess, without("auth"),
     "Refusing the value of auth (5 bytes): not a digest of the allowlist"},
    {"UnknownSuite", tlsCipher("XYZZY"), qvAPI::kStatusSuccess, without("tls-cipher"),
     "Refusing the value of tls-cipher (5 bytes): not a TLS 1.2 suite of the allowlist"},
    {"NullCipher", cipher("NULL"), qvAPI::kStatusSuccess, without("cipher"),
     "Refusing the value of cipher (4 bytes): NULL is no cipher"},
    {"TLS10", version("1.0"), qvAPI::kStatusSuccess, without("tls-version-min"),
     "Refusing the value of tls-version-min (3 bytes): TLS 1.0 is below 1.2"},
    {"EveryValueRefused", jsonCipherConfig("none", "NULL", "DEFAULT:@SECLEVEL=0", "1.1"), qvAPI::kStatusSuccess,
     "tls-auth ta.key 1\n", "Refusing the value of tls-version-min (3 bytes): TLS 1.1 is below 1.2"},
};

// DiscoveryTest supplies temp, discover() and the cipher file's path; the parameter is one row of
// kCipherCases.
class CipherTableTest : public DiscoveryTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(CipherTableTest, WritesOnlyAllowedSettings) {
    const CipherCase& c = GetParam();
    // Written before the request so a case can tell a rewritten, emptied or untouched file apart.
    temp.write("var/QuenvarService/cipher.ovpn", kOldFile);
    qvTEST::DiscoveryReply reply;
    reply.config = c.config;
    // Made before discover() so the warnings of that request are captured.
    qvTEST::LogCapture log;
    const auto request = discover(reply.json());
    EXPECT_EQ(request->request().statusCode(), c.status);
    // Whatever the cipher settings, the servers and the cache were read first.
    EXPECT_EQ(servers(*request).size(), 2u);
    EXPECT_EQ(cachedAddresses(), std::vector<std::string>{"10.9.0.1"});
    const std::string file = qvTEST::TempFolder::read(cipherFile());
    // Rows marked kUnchanged must still hold the text written above.
    EXPECT_EQ(file, c.file == kUnchanged ? kOldFile : c.file);
    // An empty warning only means none is required; other warnings may still appear.
    if (*c.warning != '\0') {
        EXPECT_TRUE(log.contains("WARN", "discovery", c.warning)) << c.warning;
    }
    // "up /bin/sh" is the text LineBreakInAValue and CarriageReturn smuggle in; the warnings give
    // the value's length instead, such as "(40 bytes)" for the first (11 + 1 + 17 + 1 + 10).
    for (const std::string& warning : log.messages("discovery", "WARN")) {
        EXPECT_EQ(warning.find("up /bin/sh"), std::string::npos) << "a refused value stays out of the warning";
    }
    // What the client writes, the service takes whole (one allowlist for both); what it
    // refuses never reaches the service.
    if (!file.empty() && c.file != kUnchanged) {
        std::string reason;
        EXPECT_TRUE(qvOVPN::validCipherSettings(file, reason)) << reason;
        std::vector<qvOVPN::DroppedCipherLine> dropped;
        EXPECT_EQ(qvOVPN::withoutRefusedLines(file, true, dropped), file);
    }
}

// The fourth argument turns each row's name into the test's suffix, such as
// Config/CipherTableTest.WritesOnlyAllowedSettings/TLS10.
INSTANTIATE_TEST_SUITE_P(Config, CipherTableTest, ::testing::ValuesIn(kCipherCases),
                         [](const ::testing::TestParamInfo<CipherCase>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, TheSharedFileIsRewrittenInPlace) {
    // As the service leaves it: empty, group-writable; the folder lets nobody else create.
    const boost::filesystem::path file = temp.write("var/QuenvarService/cipher.ovpn", "");
    // 0660 and the empty content are what the rewrite must keep; the checks below compare against
    // them.
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    discover(qvTEST::DiscoveryReply().json());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The same inode shows the file was written through, not replaced by a new file, which would
    // get a new inode and the writer's own mode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
    // bits st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(qvTEST::TempFolder::read(file), kDefaultLines);
    qvTEST::DiscoveryReply noConfig;
    noConfig.config = "";
    // A reply without "config" empties the file, as NoConfigEmptiesTheFile shows; this checks that
    // it is truncated on the same inode, not removed.
    discover(noConfig.json());
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "emptied, never deleted";
    EXPECT_EQ(after.st_size, 0);
}

TEST_F(DiscoveryTest, AMissingServiceFolderFailsTheStep) {
    // The parent is made again so that only the service's own folder is missing.
    boost::filesystem::remove_all(systemData() / "QuenvarService");
    boost::filesystem::create_directories(systemData());
    // A file where the folder should be: the reserve cannot be made.
    temp.write("var/QuenvarService", "not a folder");
    const auto request = discover(qvTEST::DiscoveryReply().json());
    // The step fails as a bad reply, yet the servers were read before the cipher step and are
    // still given.
    EXPECT_EQ(request->request().statusCode(), qvAPI::kStatusBadReply);
    EXPECT_EQ(request->servers().size(), 2u);
}

}  // namespace
