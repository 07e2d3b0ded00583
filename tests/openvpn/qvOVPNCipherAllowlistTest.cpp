// The allowlist of the cipher settings' values: values that weaken every user's tunnel or
// stop OpenVPN are refused with a fixed reason, the values the web API sends pass, and the
// lists agree with what this machine's OpenVPN 2.6 on OpenSSL 3 prints as usable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvCORSettings.h"
#include "qvOVPNCipherAllowlist.h"
#include "qvOVPNCipherSettings.h"
#include "qvTESTChildProcess.h"
#include "qvTESTTempFolder.h"

namespace {

// A tls-cipher list of allowlisted names exactly `bytes` long (61 or more): a suite, then weak
// families taken out, ":!MD5" (5 bytes) and ":!SEED" (6 bytes).
std::string listOfBytes(size_t bytes) {
    std::string list = "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384";
    const size_t rest = bytes - list.size();
    for (size_t i = 0; i < rest % 5; ++i) list += ":!SEED";
    while (list.size() < bytes) list += ":!MD5";
    return list;
}

struct ValueCase {
    const char* name;
    const char* directive;
    std::string value;
    const char* refusal;  // a part of the refusal, or "" when the value is taken
};

const ValueCase kValueCases[] = {
    // Lines that weakened every user's tunnel, which OpenVPN took.
    {"SecurityLevelZero", "tls-cipher", "DEFAULT:@SECLEVEL=0", "\"@\" command"},
    {"NullAndAnonymousSuites", "tls-cipher", "eNULL:aNULL:@SECLEVEL=0", "NULL and anonymous suites"},
    {"AuthMD5", "auth", "MD5", "MD5 are broken"},
    {"AuthNullDigest", "auth", "NULL", "NULL is no digest"},
    {"TripleDES", "cipher", "DES-EDE3-CBC", "64-bit block"},
    // Lines that stopped OpenVPN at every user's next connect.
    {"UnknownCipher", "cipher", "XYZZY-1", "not a data channel cipher"},
    {"UnknownDigest", "auth", "XYZZY", "not a digest"},
    {"UnknownSuite", "tls-cipher", "XYZZY", "not a TLS 1.2 suite"},
    {"NullCipher", "cipher", "NULL", "NULL is no cipher"},
    // More of the same families.
    {"CipherNone", "cipher", "none", "\"none\" is no cipher"},
    {"CipherNoneInCapitals", "cipher", "NONE", "\"none\" is no cipher"},
    {"AuthNone", "auth", "None", "\"none\" is no digest"},
    {"CipherList", "cipher", "AES-256-GCM:AES-128-GCM", "not a data channel cipher"},
    {"CipherListWithNone", "cipher", "AES-256-GCM:none", "not a data channel cipher"},
    {"Blowfish", "cipher", "BF-CBC", "64-bit block"},
    {"CipherRC4", "cipher", "RC4", "broken stream cipher"},
    {"CipherWithoutMode", "cipher", "AES-256-CTR", "not a data channel cipher"},
    {"DigestMD5InSmallLetters", "auth", "md5", "MD5 are broken"},
    {"DigestMD5SHA1", "auth", "MD5-SHA1", "MD5 are broken"},
    {"ExtendableOutput", "auth", "SHAKE128", "extendable-output"},
    {"DigestList", "auth", "SHA256:none", "not a digest"},
    {"SecurityLevelOne", "tls-cipher", "DEFAULT:!aNULL:!eNULL:@SECLEVEL=1", "\"@\" command"},
    {"StrengthSort", "tls-cipher", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:@STRENGTH", "\"@\" command"},
    {"KeywordHigh", "tls-cipher", "HIGH", "not a TLS 1.2 suite"},
    {"AnonymousSuite", "tls-cipher", "ADH-AES256-GCM-SHA384", "NULL and anonymous suites"},
    {"ExportSuite", "tls-cipher", "TLS-DHE-RSA-WITH-AES-256-CBC-SHA:EXP-DES-CBC-SHA", "export suites"},
    {"RC4Suite", "tls-cipher", "TLS-DHE-RSA-WITH-AES-256-CBC-SHA:ECDHE-RSA-RC4-SHA", "RC4 suites"},
    {"TripleDESSuite", "tls-cipher", "DES-CBC3-SHA", "DES and triple DES suites"},
    {"AddedBackWithPlus", "tls-cipher", "DEFAULT:+aNULL", "\"+\" and \"-\""},
    {"TakenOutWithMinus", "tls-cipher", "DEFAULT:-aNULL", "\"+\" and \"-\""},
    {"SuiteInSmallLetters", "tls-cipher", "tls-ecdhe-ecdsa-with-aes-256-gcm-sha384", "not a TLS 1.2 suite"},
    {"DefaultInSmallLetters", "tls-cipher", "default", "not a TLS 1.2 suite"},
    {"DefaultNotFirst", "tls-cipher", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:DEFAULT", "only first"},
    {"OnlyTakenOut", "tls-cipher", "!aNULL:!eNULL", "names no suite"},
    {"TakingOutAllSuites", "tls-cipher", "TLS-ECDHE-RSA-WITH-AES-256-CBC-SHA:!SHA1", "only a weak family"},
    {"EmptyName", "tls-cipher", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384::DEFAULT", "not a TLS 1.2 suite"},
    {"EmptyList", "tls-cipher", "", "not a TLS 1.2 suite"},
    {"TLS13Suite", "tls-cipher", "TLS_AES_256_GCM_SHA384", "not a TLS 1.2 suite"},
    // Lines OpenVPN cannot read (254 characters at most): it stops on them.
    {"TooLong", "tls-cipher", "DEFAULT" + std::string(50, ':') + ":!aNULL" + std::string(200, ':'),
     "254 characters OpenVPN reads"},
    {"ListOf253Bytes", "tls-cipher", listOfBytes(253), "254 characters OpenVPN reads"},
    {"LineOf255Characters", "tls-cipher", listOfBytes(244), "254 characters OpenVPN reads"},
    {"LineOf254Characters", "tls-cipher", listOfBytes(243), ""},
    {"LongCipherName", "cipher", std::string(248, 'A'), "254 characters OpenVPN reads"},
    // OpenSSL's default list alone offers the static-RSA suites, without forward secrecy.
    {"DefaultAlone", "tls-cipher", "DEFAULT", "static-RSA suites"},
    {"DefaultWithoutWeakFamiliesButWithStaticRSA", "tls-cipher",
     "DEFAULT:!aNULL:!eNULL:!EXPORT:!RC4:!MD5:!DES:!3DES:!LOW", "static-RSA suites"},
    {"DefaultWithAnotherRSA", "tls-cipher", "DEFAULT:!aRSA", "only a weak family"},
    {"TLS10", "tls-version-min", "1.0", "TLS 1.0 is below 1.2"},
    {"TLS11OrHighest", "tls-version-min", "1.1 or-highest", "TLS 1.1 is below 1.2"},
    {"VersionUnknown", "tls-version-min", "1.20", "not a TLS version"},
    {"VersionName", "tls-version-min", "TLSv1.2", "not a TLS version"},
    {"VersionOtherSuffix", "tls-version-min", "1.2 or-lowest", "not a TLS version"},
    {"VersionTwoBlanks", "tls-version-min", "1.2  or-highest", "not a TLS version"},
    {"KeyOtherDirection", "tls-auth", "ta.key 0", "direction 1"},
    {"KeyOtherFile", "tls-auth", "/etc/shadow 1", "direction 1"},
    {"LineBreak", "cipher", "AES-256-CBC\nup /bin/sh", "not a data channel cipher"},
    {"OtherDirective", "up", "/bin/sh", "not a directive"},
    // What the web API sends, and its neighbours.
    {"AES256CBC", "cipher", "AES-256-CBC", ""},
    {"AES256GCMInSmallLetters", "cipher", "aes-256-gcm", ""},
    {"ChaCha20", "cipher", "ChaCha20-Poly1305", ""},
    {"Camellia", "cipher", "CAMELLIA-256-CBC", ""},
    {"AESCFB8", "cipher", "AES-128-CFB8", ""},
    {"SHA256", "auth", "SHA256", ""},
    {"SHA512InSmallLetters", "auth", "sha512", ""},
    {"SHA1", "auth", "SHA1", ""},
    {"SHA3", "auth", "SHA3-256", ""},
    {"Blake2", "auth", "BLAKE2b512", ""},
    {"OneSuite", "tls-cipher", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", ""},
    {"TwoSuites", "tls-cipher", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:TLS-DHE-RSA-WITH-AES-256-CBC-SHA", ""},
    {"OpenSSLSpelling", "tls-cipher", "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305", ""},
    {"DefaultWithoutStaticRSA", "tls-cipher", "DEFAULT:!kRSA", ""},
    {"DefaultWithoutWeakFamilies", "tls-cipher", "DEFAULT:!aNULL:!eNULL:!EXPORT:!RC4:!MD5:!DES:!3DES:!LOW:!kRSA", ""},
    {"OpenVPNsOwnDefault", "tls-cipher", "DEFAULT:!EXP:!LOW:!MEDIUM:!kDH:!kECDH:!DSS:!PSK:!SRP:!kRSA", ""},
    {"SuiteWithoutPSK", "tls-cipher", "TLS-DHE-RSA-WITH-AES-128-CBC-SHA:!PSK:!SRP:!kRSA", ""},
    {"TLS12", "tls-version-min", "1.2", ""},
    {"TLS12OrHighest", "tls-version-min", "1.2 or-highest", ""},
    {"TLS13", "tls-version-min", "1.3", ""},
    {"TLS13OrHighest", "tls-version-min", "1.3 or-highest", ""},
    {"DeploymentKey", "tls-auth", "ta.key 1", ""},
};

class CipherAllowlistTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CipherAllowlistTest, TakesOnlyValuesThatNeitherWeakenNorStopTheTunnel) {
    const ValueCase& c = GetParam();
    const std::string refusal = qvOVPN::cipherValueRefusal(c.directive, c.value);
    if (*c.refusal == '\0') {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        // A fixed text: nothing of the value in it, whatever the value holds.
        if (c.value.size() > 4) EXPECT_EQ(refusal.find(c.value), std::string::npos) << refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, CipherAllowlistTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// What "openvpn --show-<what>" prints, line by line.
std::vector<std::string> openVPNLists(const char* what) {
    std::string output;
    EXPECT_EQ(qvTEST::ChildProcess::run({qvCOR::setting(qvCOR::Setting::OpenVPNBinary), what}, &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string firstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

class CipherAllowlistAgainstOpenVPN : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = qvCOR::setting(qvCOR::Setting::OpenVPNBinary);
        if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "needs OpenVPN at \"" << program << "\" (package openvpn)";
    }
};

// Every cipher OpenVPN offers with a 128-bit block (or none, as ChaCha20) is taken; every
// cipher it lists as deprecated for its 64-bit block is refused.
TEST_F(CipherAllowlistAgainstOpenVPN, CiphersOf128BitBlocksAreTakenAndThe64BitOnesRefused) {
    bool deprecated = false;
    int taken = 0, refused = 0;
    for (const std::string& line : openVPNLists("--show-ciphers")) {
        if (line.find("block size of less than 128 bits") != std::string::npos) deprecated = true;
        if (line.find(" bit key, ") == std::string::npos) continue;
        const std::string name = firstWord(line);
        EXPECT_EQ(qvOVPN::cipherValueRefusal("cipher", name).empty(), !deprecated) << name;
        ++(deprecated ? refused : taken);
    }
    EXPECT_GT(taken, 40);
    EXPECT_GT(refused, 5);
}

// Every digest OpenVPN offers is taken except the null digest, those built on MD5 and the
// extendable-output functions, which make no HMAC.
TEST_F(CipherAllowlistAgainstOpenVPN, DigestsAreTakenButTheNullMD5AndExtendableOnes) {
    const std::set<std::string> refused = {"NULL",     "MD5",      "MD5-SHA1",        "SHAKE128",
                                           "SHAKE256", "MD4",      "KECCAK-KMAC-128", "KECCAK-KMAC-256"};
    int listed = 0;
    for (const std::string& line : openVPNLists("--show-digests")) {
        if (line.find(" bit digest size") == std::string::npos) continue;
        const std::string name = firstWord(line);
        EXPECT_EQ(qvOVPN::cipherValueRefusal("auth", name).empty(), refused.count(name) == 0) << name;
        ++listed;
    }
    EXPECT_GT(listed, 10);
}

// Every TLS 1.2 suite OpenVPN offers is taken, alone and all together.
TEST_F(CipherAllowlistAgainstOpenVPN, EveryTLS12SuiteOpenVPNOffersIsTaken) {
    bool tls12 = false;
    std::vector<std::string> suites;
    for (const std::string& line : openVPNLists("--show-tls")) {
        if (line.find("(--tls-cipher)") != std::string::npos) {
            tls12 = true;
        } else if (tls12 && line.empty() && !suites.empty()) {
            break;
        } else if (tls12 && !line.empty()) {
            suites.push_back(line);
        }
    }
    ASSERT_GT(suites.size(), 10u);
    std::string list;
    for (const std::string& suite : suites) {
        EXPECT_EQ(qvOVPN::cipherValueRefusal("tls-cipher", suite), "") << suite;
        list += (list.empty() ? "" : ":") + suite;
    }
    // All of them run past the longest line OpenVPN reads; the first few fit.
    EXPECT_EQ(qvOVPN::cipherValueRefusal("tls-cipher", list.substr(0, list.rfind(':', 243))), "");
}

// The tls-cipher lists that begin with "DEFAULT": the allowlist takes exactly those with which
// OpenVPN offers no TLS 1.2 suite beyond those it offers by itself (OpenSSL's default list
// also holds the static-RSA suites, "TLS-RSA-WITH-...").
TEST_F(CipherAllowlistAgainstOpenVPN, DefaultIsTakenOnlyWhereItOffersNoSuiteBeyondOpenVPNsOwn) {
    const auto suites = [](const std::string& list) {
        std::vector<std::string> lines, offered;
        if (list.empty()) {
            lines = openVPNLists("--show-tls");
        } else {
            std::string output;
            EXPECT_EQ(qvTEST::ChildProcess::run(
                          {qvCOR::setting(qvCOR::Setting::OpenVPNBinary), "--tls-cipher", list, "--show-tls"}, &output),
                      0)
                << output;
            std::istringstream in(output);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        for (const std::string& line : lines) {
            if (line.rfind("TLS-", 0) == 0 && line.find("WITH") != std::string::npos) offered.push_back(line);
        }
        return offered;
    };
    const std::vector<std::string> own = suites("");
    ASSERT_GT(own.size(), 10u);
    for (const char* list : {"DEFAULT", "DEFAULT:!kRSA", "DEFAULT:!aNULL:!MD5", "DEFAULT:!aNULL:!kRSA",
                             "DEFAULT:!EXP:!LOW:!MEDIUM:!kDH:!kECDH:!DSS:!PSK:!SRP:!kRSA"}) {
        const std::vector<std::string> offered = suites(list);
        bool beyond = false;
        for (const std::string& suite : offered) beyond = beyond || std::find(own.begin(), own.end(), suite) == own.end();
        EXPECT_EQ(qvOVPN::cipherValueRefusal("tls-cipher", list).empty(), !beyond) << list;
    }
    const std::vector<std::string> withDefault = suites("DEFAULT");
    EXPECT_EQ(withDefault.size(), own.size() + 6) << "OpenSSL's default list adds the six static-RSA suites";
}

// The longest line OpenVPN reads in a configuration file, the bound of every line of the cipher
// settings: one character more (a CR of a CR LF line end counts) stops it.
TEST_F(CipherAllowlistAgainstOpenVPN, TheLongestLineOpenVPNReadsIsTheBound) {
    qvTEST::TempFolder temp;
    const std::string directive = "auth SHA256";
    struct Case {
        size_t length;   // of the line, its CR included
        const char* end;
        bool read;
    };
    const size_t bound = qvOVPN::kMaxCipherLineLength;
    for (const Case& c : {Case{bound, "\n", true}, Case{bound + 1, "\n", false}, Case{bound, "\r\n", true},
                          Case{bound + 1, "\r\n", false}}) {
        const size_t cr = std::string(c.end) == "\r\n" ? 1 : 0;
        const std::string line = directive + std::string(c.length - cr - directive.size(), ' ') + c.end;
        const std::string file = temp.write("config.ovpn", line + "cipher AES-256-GCM\n").string();
        std::string output;
        const int code = qvTEST::ChildProcess::run(
            {qvCOR::setting(qvCOR::Setting::OpenVPNBinary), "--config", file, "--show-tls"}, &output);
        EXPECT_EQ(code == 0, c.read) << c.length << (cr ? " with CR LF\n" : "\n") << output;
        EXPECT_EQ(output.find("Maximum option line length") == std::string::npos, c.read) << output;
    }
}

}  // namespace
