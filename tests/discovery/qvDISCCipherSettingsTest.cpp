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

constexpr char kOldFile[] = "cipher OLD-CIPHER\n";
constexpr char kUnchanged[] = "(unchanged)";
const std::string kDefaultLines =
    "cipher AES-256-CBC\nauth SHA256\ntls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384\n"
    "tls-version-min 1.2\ntls-auth ta.key 1\n";

struct CipherCase {
    const char* name;
    std::string config;  // the raw "config" value; empty leaves it out
    qvAPI::StatusCode status;
    std::string file;    // the file afterwards, or kUnchanged
    const char* warning; // a WARN of "discovery", or ""
};

std::string cipher(const std::string& value) {
    return jsonCipherConfig(value, "SHA256", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "1.2");
}

const CipherCase kCipherCases[] = {
    {"FiveLines", cipher("AES-256-CBC"), qvAPI::kStatusSuccess, kDefaultLines, ""},
    {"OpenSSLListAndOrHighest",
     jsonCipherConfig("AES-256-GCM", "SHA512", "DEFAULT:!aNULL:!eNULL:@SECLEVEL=1", "1.2 or-highest"),
     qvAPI::kStatusSuccess,
     "cipher AES-256-GCM\nauth SHA512\ntls-cipher DEFAULT:!aNULL:!eNULL:@SECLEVEL=1\ntls-version-min 1.2 or-highest\n"
     "tls-auth ta.key 1\n",
     ""},
    {"LongestValue", cipher(std::string(256, 'A')), qvAPI::kStatusSuccess,
     "cipher " + std::string(256, 'A') + kDefaultLines.substr(kDefaultLines.find('\n')), ""},
    {"NoConfigEmptiesTheFile", "", qvAPI::kStatusSuccess, "", "DiscoveryRequest: Could not find config"},
    {"ConfigOfAnotherTypeEmptiesTheFile", "[]", qvAPI::kStatusSuccess, "", "DiscoveryRequest: Could not find config"},
    {"NoOpenvpn", "{}", qvAPI::kStatusBadReply, kUnchanged, "DiscoveryRequest: Could not find openvpn"},
    {"NoAuth", jsonCipherConfig("AES-256-CBC", "(absent)", "x", "1.2"), qvAPI::kStatusBadReply, kUnchanged,
     "DiscoveryRequest: Could not find auth"},
    {"AuthNotText", R"({"openvpn": {"cipher": "AES-256-CBC", "auth": 256, "tls-cipher": "x", "tls-version-min": "1.2"}})",
     qvAPI::kStatusBadReply, kUnchanged, "DiscoveryRequest: Could not find auth"},
    {"LineBreakInAValue", cipher("AES-256-CBC\nscript-security 2\nup /bin/sh"), qvAPI::kStatusBadReply, kUnchanged,
     "DiscoveryRequest: Refusing the value of cipher"},
    {"CarriageReturn", cipher("AES-256-CBC\rup /bin/sh"), qvAPI::kStatusBadReply, kUnchanged, "Refusing the value of cipher"},
    {"BlankValue", cipher(" "), qvAPI::kStatusBadReply, kUnchanged, "Refusing the value of cipher"},
    {"EmptyValue", cipher(""), qvAPI::kStatusBadReply, kUnchanged, "Refusing the value of cipher"},
    {"BlankInside", cipher("AES-256-CBC extra"), qvAPI::kStatusBadReply, kUnchanged, "Refusing the value of cipher"},
    {"OrHighestOnlyForTheVersion", cipher("AES-256-CBC or-highest"), qvAPI::kStatusBadReply, kUnchanged,
     "Refusing the value of cipher"},
    {"VersionWithOtherSuffix", jsonCipherConfig("AES-256-CBC", "SHA256", "x", "1.2 or-lowest"), qvAPI::kStatusBadReply,
     kUnchanged, "Refusing the value of tls-version-min"},
    {"CommentOrQuote", jsonCipherConfig("AES-256-CBC", "SHA256#x", "x", "1.2"), qvAPI::kStatusBadReply, kUnchanged,
     "Refusing the value of auth"},
    {"InlineFile", jsonCipherConfig("AES-256-CBC", "SHA256", "<ca>", "1.2"), qvAPI::kStatusBadReply, kUnchanged,
     "Refusing the value of tls-cipher"},
    {"TooLong", cipher(std::string(257, 'A')), qvAPI::kStatusBadReply, kUnchanged, "Refusing the value of cipher"},
};

class CipherTableTest : public DiscoveryTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(CipherTableTest, WritesOnlyAllowedSettings) {
    const CipherCase& c = GetParam();
    temp.write("var/QuenvarService/cipher.ovpn", kOldFile);
    qvTEST::DiscoveryReply reply;
    reply.config = c.config;
    qvTEST::LogCapture log;
    const auto request = discover(reply.json());
    EXPECT_EQ(request->request().statusCode(), c.status);
    // Whatever the cipher settings, the servers and the cache were read first.
    EXPECT_EQ(servers(*request).size(), 2u);
    EXPECT_EQ(cachedAddresses(), std::vector<std::string>{"10.9.0.1"});
    const std::string file = qvTEST::TempFolder::read(cipherFile());
    EXPECT_EQ(file, c.file == kUnchanged ? kOldFile : c.file);
    if (*c.warning != '\0') {
        EXPECT_TRUE(log.contains("WARN", "discovery", c.warning)) << c.warning;
    }
    for (const std::string& warning : log.messages("discovery", "WARN")) {
        EXPECT_EQ(warning.find("up /bin/sh"), std::string::npos) << "a refused value stays out of the warning";
    }
    // What the client writes, the service takes; what it refuses never reaches the service.
    if (!file.empty() && c.file != kUnchanged) {
        std::string reason;
        EXPECT_TRUE(qvOVPN::validCipherSettings(file, reason)) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Config, CipherTableTest, ::testing::ValuesIn(kCipherCases),
                         [](const ::testing::TestParamInfo<CipherCase>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, TheSharedFileIsRewrittenInPlace) {
    // As the service leaves it: empty, group-writable; the folder lets nobody else create.
    const boost::filesystem::path file = temp.write("var/QuenvarService/cipher.ovpn", "");
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    discover(qvTEST::DiscoveryReply().json());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(qvTEST::TempFolder::read(file), kDefaultLines);
    qvTEST::DiscoveryReply noConfig;
    noConfig.config = "";
    discover(noConfig.json());
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "emptied, never deleted";
    EXPECT_EQ(after.st_size, 0);
}

TEST_F(DiscoveryTest, AMissingServiceFolderFailsTheStep) {
    boost::filesystem::remove_all(systemData() / "QuenvarService");
    boost::filesystem::create_directories(systemData());
    // A file where the folder should be: the reserve cannot be made.
    temp.write("var/QuenvarService", "not a folder");
    const auto request = discover(qvTEST::DiscoveryReply().json());
    EXPECT_EQ(request->request().statusCode(), qvAPI::kStatusBadReply);
    EXPECT_EQ(request->servers().size(), 2u);
}

}  // namespace
