// The configuration file and argument list OpenVPN gets, against golden files, and the
// cipher settings allowlist that keeps the client's file from adding directives or weakening
// the tunnel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include "qvOVPNCipherSettings.h"
#include "qvOVPNDataCiphers.h"
#include "qvOVPNOptions.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvNET::Endpoint;
using qvNET::IPv4Address;

// Reads an expected file from tests/openvpn/golden under the source tree. The golden comparisons
// therefore depend only on checked-in files, not on the temporary folder a test runs in.
std::string golden(const std::string& name) {
    return qvTEST::TempFolder::read(fs::path(qvTEST::sourceDir()) / "tests/openvpn/golden" / name);
}

// Each test gets a fresh temporary folder holding the template, plus the CA and tls-auth key that
// the cipher settings may name, and an Options object set as the connect task sets it.
// "cipher.ovpn" is not written here, so a test that doesn't write it sees the case of no cipher
// file.
class OptionsTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        temp.write("template.ovpn", golden("template.ovpn"));
        // What the deployment places where OpenVPN runs for the cipher settings: their CA file
        // and the key of their tls-auth line.
        temp.write("cipherca.crt", "the deployment's CA for cipher settings\n");
        temp.write("ta.key", "the deployment's key\n");
        // The "run" folder is not created here. EachCallRewritesTheFilePrivately stats it after
        // arguments(), so it expects that call to leave the folder in place with mode 0700.
        configFile = temp.path() / "run" / "client.ovpn";
        // What the connect task sets.
        options.setCd(temp.path());
        options.setTemplateFile(temp.path() / "template.ovpn");
        options.setConfigFile(configFile);
        options.setCipherConfigFile(temp.path() / "cipher.ovpn");
        options.setManagementEndpoint(Endpoint(qvNET::kIPv4LoopbackAddress, 41234, Endpoint::kProtocolTCP));
        options.setManagementClient(true);
        options.setManagementQueryPasswords(true);
        options.setSingleSession(true);
        // Hand window, connect retry, connect timeout and retry-max are not among the first test's
        // expected arguments, while ping and ping-restart are. The golden files fix what the
        // written file holds.
        options.setHandWindow(15);
        options.setPing(10);
        options.setPingRestart(15);
        options.setConnectRetry(3);
        options.setConnectTimeout(12);
        options.setConnectRetryMax(2);
    }

    // Reads the file again on each call, so a check made after a second arguments() sees the
    // rewritten content.
    std::string written() const { return qvTEST::TempFolder::read(configFile); }

    qvOVPN::Options options;
    fs::path configFile;
};

TEST_F(OptionsTest, TcpUdpAndOtherProtocolEndpointsWithCipherFile) {
    temp.write("cipher.ovpn", golden("cipher.ovpn"));
    // The third endpoint passes a raw protocol value instead of a named constant. That is the
    // "other" case of the test name, and the golden file fixes how it is written.
    options.setEndpoints({Endpoint(IPv4Address(10, 0, 0, 1), 443, Endpoint::kProtocolTCP),
                          Endpoint(IPv4Address(10, 0, 0, 2), 1194, Endpoint::kProtocolUDP),
                          Endpoint(IPv4Address(10, 0, 0, 3), 80, 1)});
    // The whole vector is compared, so a reordered, missing or extra argument fails the test.
    // Management address and port are two separate elements after "--management".
    const std::vector<std::string> expected = {"--cd", temp.path().string(), "--config", configFile.string(),
                                               "--management", "127.0.0.1", "41234", "--management-query-passwords",
                                               "--management-client", "--single-session", "--ping", "10",
                                               "--ping-restart", "15"};
    EXPECT_EQ(options.arguments(), expected);
    EXPECT_EQ(written(), golden("tcp-udp-other.ovpn"));
}

// No endpoints are set, so no connection block follows. The golden file shows the configuration
// ending after block-outside-dns.
TEST_F(OptionsTest, NoEndpointsEndsAfterBlockOutsideDns) {
    temp.write("cipher.ovpn", golden("cipher.ovpn"));
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written(), golden("no-endpoints.ovpn"));
}

// No cipher.ovpn exists in this test, so the file names the default CA.
// EveryOptionalValueInItsPlace shows that CA as "ca ca.crt".
TEST_F(OptionsTest, NoCipherFileNamesTheDefaultCertificate) {
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written(), golden("no-cipher-file.ovpn"));
}

TEST_F(OptionsTest, CipherFileWithAnInjectedDirectiveIsRefusedAndTreatedAsAbsent) {
    temp.write("cipher.ovpn", "cipher AES-256-CBC\nscript-security 2\nup /bin/sh\n");
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    qvTEST::LogCapture log;
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written(), golden("no-cipher-file.ovpn"));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "line 2 is not one of the allowed cipher directives"));
}

// A deployment that placed no "cipherca.crt" (it is installed only when present): any cipher file
// the service takes, even a blank line, would name that missing file and stop OpenVPN at every
// user's start. The file is left out with one WARN that says why, and the tunnel gets the default
// settings.
TEST_F(OptionsTest, WithoutTheCipherCAFileTheCipherSettingsAreLeftOutWithOneWarning) {
    fs::remove(temp.path() / "cipherca.crt");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"a blank line", "\n"},
        {"the settings discovery writes", golden("cipher.ovpn")},
        {"settings with a refused line", "auth MD5\ncipher AES-256-GCM\n"},
    };
    // Each case rewrites cipher.ovpn and runs arguments() under a fresh log capture, so "one
    // warning" holds per call. The third case also has a refused line, yet the missing-CA warning
    // is the only WARN, so no dropped-line warning is logged beside it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp.write("cipher.ovpn", c.file);
        options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
        qvTEST::LogCapture log;
        ASSERT_FALSE(options.arguments().empty());
        EXPECT_EQ(written(), golden("no-cipher-file.ovpn"));
        const std::vector<std::string> warnings = log.messages("openvpn", "WARN");
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_EQ(warnings[0], "Leaving the cipher settings \"" + (temp.path() / "cipher.ovpn").string() +
                                   "\" out: the deployment placed no \"cipherca.crt\" beside the template (OpenVPN "
                                   "would stop on the missing file); the tunnel uses the default settings");
    }
}

// A member's lines that would weaken every user's tunnel, or stop OpenVPN at every user's next
// connect, never reach OpenVPN: each is dropped, one WARN counts them by reason, and the rest
// of the file applies, its last kept cipher included.
TEST_F(OptionsTest, RefusedCipherLinesAreDroppedAndTheRestApplies) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"cipher none", "\"none\" is no cipher"},
        {"auth none", "\"none\" is no digest"},
        {"tls-version-min 1.0", "TLS 1.0 is below 1.2"},
        {"tls-version-min 1.1", "TLS 1.1 is below 1.2"},
        {"tls-version-min 1.0 or-highest", "TLS 1.0 is below 1.2"},
        {"cipher AES-256-GCM:none", "not a data channel cipher of the allowlist"},
        {"tls-cipher DEFAULT:@SECLEVEL=0", "an \"@\" command"},
        {"tls-cipher eNULL:aNULL:@SECLEVEL=0", "NULL and anonymous suites"},
        {"auth MD5", "MD4 and MD5 are broken digests"},
        {"auth NULL", "NULL is no digest"},
        {"cipher DES-EDE3-CBC", "DES and triple DES are 64-bit block ciphers"},
        {"cipher XYZZY-1", "not a data channel cipher of the allowlist"},
        {"auth XYZZY", "not a digest of the allowlist"},
        {"tls-cipher XYZZY", "not a TLS 1.2 suite of the allowlist"},
        {"cipher NULL", "NULL is no cipher"},
    };
    // All four lines are kept: each passes the allowlist, and ta.key exists from SetUp, so
    // tls-auth stays.
    std::string text = "cipher AES-256-CBC\nauth SHA256\ntls-version-min 1.2 or-highest\ntls-auth ta.key 1\n";
    for (const auto& line : refused) text += line.first + "\n";
    temp.write("cipher.ovpn", text);
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    qvTEST::LogCapture log;
    ASSERT_FALSE(options.arguments().empty());
    const std::string configuration = written();
    // The kept lines follow the template text directly, then a blank line, the CA line and the
    // data-ciphers line. AES-256-CBC, the only kept cipher, is appended after OpenVPN's own three.
    EXPECT_NE(configuration.find(golden("template.ovpn") +
                                 "cipher AES-256-CBC\nauth SHA256\ntls-version-min 1.2 or-highest\n"
                                 "tls-auth ta.key 1\n\nca cipherca.crt\n"
                                 "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC\n"),
              std::string::npos)
        << configuration;
    for (const auto& line : refused) {
        // Each refused line is searched for with a newline on both sides, so it must not appear as
        // a whole line anywhere in the file.
        EXPECT_EQ(configuration.find("\n" + line.first + "\n"), std::string::npos) << configuration;
    }
    // This covers the whole file, template text included, so no "none" reaches OpenVPN even inside
    // a list such as "AES-256-GCM:none".
    EXPECT_EQ(configuration.find("none"), std::string::npos) << configuration;
    // The first reasons with their first line, then the count of the others.
    const std::vector<std::string> warnings = log.messages("openvpn", "WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Dropping 15 lines of the cipher settings \"" + (temp.path() / "cipher.ovpn").string() +
                               "\": \"none\" is no cipher: line 5 \"cipher none\"; \"none\" is no digest: line 6 "
                               "\"auth none\"; TLS 1.0 is below 1.2: 2 lines, the first line 7 \"tls-version-min 1.0\"; "
                               "TLS 1.1 is below 1.2: line 8 \"tls-version-min 1.1\"; 10 lines for 9 other reasons");
}

// However many lines a member's file drops, each start logs one WARN of bounded size.
TEST_F(OptionsTest, ManyRefusedLinesMakeOneBoundedWarningAStart) {
    std::string text;
    // Every line has the same reason, so the expected message is one reason with a count and the
    // first line. Its length does not grow with the number of lines.
    for (int i = 0; i < 1820; ++i) text += "auth MD5\n";
    temp.write("cipher.ovpn", text);
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    qvTEST::LogCapture log;
    // Three calls stand for three starts. Each is expected to log its own copy of the warning,
    // with none suppressed or merged across calls.
    for (int start = 0; start < 3; ++start) ASSERT_FALSE(options.arguments().empty());
    const std::string expected = "Dropping 1820 lines of the cipher settings \"" +
                                 (temp.path() / "cipher.ovpn").string() +
                                 "\": MD4 and MD5 are broken digests: 1820 lines, the first line 1 \"auth MD5\"";
    EXPECT_EQ(log.messages("openvpn", "WARN"), std::vector<std::string>(3, expected));
    // The whole written file is searched, so not one of the 1820 MD5 lines got through.
    EXPECT_EQ(written().find("MD5"), std::string::npos);
}

// OpenVPN stops when "tls-auth" names a key file that is not there, and nothing but the
// deployment places it: without the key the line is dropped and the tunnel comes up without it.
TEST_F(OptionsTest, TlsAuthWithoutTheDeploymentsKeyIsDropped) {
    fs::remove(temp.path() / "ta.key");
    // tls-auth names ta.key relative to the cd folder. With the key removed, only that line is
    // dropped, and the auth line before it stays, as the next checks show.
    temp.write("cipher.ovpn", "auth SHA256\ntls-auth ta.key 1\n");
    qvTEST::LogCapture log;
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written().find("tls-auth"), std::string::npos) << written();
    EXPECT_NE(written().find("\nauth SHA256\n"), std::string::npos) << written();
    EXPECT_TRUE(log.contains("WARN", "openvpn",
                             "Dropping 1 line of the cipher settings \"" + (temp.path() / "cipher.ovpn").string() +
                                 "\": the deployment placed no tls-auth key \"ta.key\": line 2 \"tls-auth ta.key 1\""));
    // Placed where OpenVPN runs (its "--cd"), the key keeps the line.
    temp.write("ta.key", "the deployment's key\n");
    ASSERT_FALSE(options.arguments().empty());
    // The same cipher file now keeps tls-auth, so the key's presence is checked again on every
    // call, not once.
    EXPECT_NE(written().find("\ntls-auth ta.key 1\n"), std::string::npos) << written();
    // A folder of that name is no key.
    fs::remove(temp.path() / "ta.key");
    // A directory of that name exists, yet the line is dropped, so a path that merely exists does
    // not count as the key.
    fs::create_directory(temp.path() / "ta.key");
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written().find("tls-auth"), std::string::npos) << written();
}

TEST_F(OptionsTest, AnEmptiedCipherFileIsAbsent) {
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    ASSERT_FALSE(options.arguments().empty());
    // Output with no cipher file at all, kept to compare with the output for an empty one.
    // readCipherFile reports an empty file as Missing too.
    const std::string withoutFile = written();
    temp.write("cipher.ovpn", "");
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written(), withoutFile);
}

// The file's last cipher joins OpenVPN's own negotiable ciphers; a cipher line the allowlist
// refuses is no cipher of the file, and "none" is never offered.
TEST_F(OptionsTest, TheLastCipherJoinsOpenVPNsOwnAndNeverARefusedOne) {
    // OpenVPN's own negotiable ciphers, which lead every expected data-ciphers line in this order.
    const std::string own = "AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305";
    struct Case {
        const char* file;
        std::string line;  // the data-ciphers line, empty for none
    };
    // Traced: of two cipher lines the last, AES-256-CBC, is appended. "aes-128-gcm" matches
    // AES-128-GCM and adds nothing. BF-CBC is not kept by the allowlist, which no "not supported"
    // warning confirms, so AES-192-CBC is the last kept cipher. The colon list and NONE are
    // refused lines, leaving no cipher and so no data-ciphers line.
    const Case cases[] = {
        {"cipher AES-128-CBC\ncipher AES-256-CBC\n", "data-ciphers " + own + ":AES-256-CBC\n"},
        {"cipher aes-128-gcm\n", "data-ciphers " + own + "\n"},  // already there, in any case
        {"cipher CHACHA20-POLY1305\n", "data-ciphers " + own + "\n"},
        {"cipher CAMELLIA-256-CBC\n", "data-ciphers " + own + ":CAMELLIA-256-CBC\n"},
        {"cipher AES-192-CBC\ncipher BF-CBC\n", "data-ciphers " + own + ":AES-192-CBC\n"},
        {"cipher AES-192-CBC:BF-CBC\n", ""},
        {"cipher NONE\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        temp.write("cipher.ovpn", c.file);
        qvTEST::LogCapture log;
        ASSERT_FALSE(options.arguments().empty());
        if (c.line.empty()) {
            EXPECT_EQ(written().find("data-ciphers"), std::string::npos) << written();
        } else {
            // The data-ciphers line must follow the CA line directly.
            EXPECT_NE(written().find("\nca cipherca.crt\n" + c.line), std::string::npos) << written();
        }
        // None of these cases reaches the "not supported" warning. A name the allowlist refuses
        // never gets to the data-ciphers step.
        EXPECT_FALSE(log.contains("WARN", "openvpn", "is not supported by OpenVPN here; it is not offered."));
    }
}

// A name OpenVPN cannot use here (which would stop it before it starts) is left out of the
// list with a warning, and "none" is never offered.
TEST(DataCiphers, NamesOpenVPNCannotUseAreLeftOutWithAWarning) {
    const std::string own = "AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305";
    struct Case {
        const char* cipher;
        std::string list;
        bool warned;
    };
    // Called directly, dataCiphers handles a colon list differently from the cipher file. It keeps
    // the usable AES-192-CBC and leaves out BF-CBC with a warning, whereas the file's allowlist
    // refuses the whole line. NONE is left out without a warning.
    const Case cases[] = {
        {"AES-256-CBC", own + ":AES-256-CBC", false},
        {"BF-CBC", own, true},  // no legacy provider here
        {"NO-SUCH-CIPHER", own, true},
        {"AES-128-ECB", own, true},  // a mode OpenVPN refuses
        {"AES-192-CBC:BF-CBC", own + ":AES-192-CBC", true},
        {"NONE", own, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        qvTEST::LogCapture log;
        EXPECT_EQ(qvOVPN::dataCiphers(c.cipher), c.list);
        EXPECT_EQ(c.warned, log.contains("WARN", "openvpn", "is not supported by OpenVPN here; it is not offered."));
    }
}

TEST_F(OptionsTest, ManagementPortZeroGivesNoManagementArguments) {
    // Port 0 removes only the "--management" address and port. Flags set in SetUp, such as
    // --management-client, stay.
    options.setManagementEndpoint(Endpoint(qvNET::kIPv4LoopbackAddress, 0, Endpoint::kProtocolTCP));
    const std::vector<std::string> arguments = options.arguments();
    EXPECT_THAT(arguments, ::testing::Not(::testing::Contains("--management")));
    EXPECT_THAT(arguments, ::testing::Not(::testing::Contains("127.0.0.1")));
    EXPECT_THAT(arguments, ::testing::Contains("--management-client"));
}

TEST_F(OptionsTest, EveryOptionalValueInItsPlace) {
    // "all" is a fresh Options with none of the fixture's settings; it shares only configFile. So
    // no --cd or management arguments appear, and written() reads what "all" wrote.
    qvOVPN::Options all;
    all.setConfigFile(configFile);
    all.setLogFile("/var/log/with space/openvpn.log");
    all.setPidFile("/run/openvpn.pid");
    all.setTlsExit(true);
    all.setPingExit(30);
    all.setMute(20);
    all.setDownScript("/opt/q/down \"x\".sh");
    all.setUpScript("/opt/q/up.sh");
    all.setConnectRetry(3);
    all.setEndpoints({Endpoint(IPv4Address(10, 0, 0, 1), 443, Endpoint::kProtocolTCP)});
    // Each path is its own vector element, so spaces need no quoting here. In the written file,
    // the script paths are quoted with their inner quotes escaped by a backslash.
    const std::vector<std::string> expected = {"--config", configFile.string(), "--log", "/var/log/with space/openvpn.log",
                                               "--writepid", "/run/openvpn.pid", "--ping-exit", "30", "--mute", "20"};
    EXPECT_EQ(all.arguments(), expected);
    // No template and no cipher file; TCP block without retry-max anywhere.
    EXPECT_EQ(written(),
              "\nca ca.crt\ntls-exit\nignore-unknown-option block-outside-dns\nblock-outside-dns\n"
              "script-security 2\ndown \"/opt/q/down \\\"x\\\".sh\"\nup \"/opt/q/up.sh\"\n"
              "\n<connection>\nremote 10.0.0.1\nport 443\nproto tcp-client\nconnect-retry 3\n</connection>\n");
}

TEST_F(OptionsTest, EachCallRewritesTheFilePrivately) {
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_EQ(written(), golden("no-cipher-file.ovpn"));
    temp.write("cipher.ovpn", golden("cipher.ovpn"));
    // The cipher file written before this second call changes the output to name cipherca.crt. A
    // call after the file changes rewrites the configuration.
    ASSERT_FALSE(options.arguments().empty());
    EXPECT_NE(written().find("ca cipherca.crt\n"), std::string::npos);

    struct stat file {}, folder {};
    ASSERT_EQ(::stat(configFile.c_str(), &file), 0);
    ASSERT_EQ(::stat(configFile.parent_path().c_str(), &folder), 0);
    // Only the permission bits are compared; the mask drops the file-type bits of st_mode.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // Only the configuration: no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(configFile.parent_path()), fs::directory_iterator()), 1);
}

// The same content again is not written again (the file keeps its inode); a changed file, one
// opened to others, or a link in its place is written anew.
TEST_F(OptionsTest, TheSameConfigurationIsWrittenOnlyOnce) {
    options.setEndpoints({Endpoint(IPv4Address(192, 168, 7, 9), 1194, Endpoint::kProtocolUDP)});
    // lstat reports a symlink's own inode rather than its target's, so a link placed at configFile
    // shows up as a different inode.
    const auto inode = [this] {
        struct stat file {};
        ::lstat(configFile.c_str(), &file);
        return file.st_ino;
    };
    ASSERT_FALSE(options.arguments().empty());
    const ino_t first = inode();
    ASSERT_FALSE(options.arguments().empty());
    // The same inode after the second call means the unchanged file was left in place, not
    // replaced.
    EXPECT_EQ(first, inode()) << "unchanged content is left in place";

    struct Disturbance {
        const char* name;
        std::function<void()> apply;
    };
    // The disturbances act in order on the same path, each after the rewrite of the previous one.
    // The link's target holds exactly the expected content and "opened to others" only changes the
    // mode, so in those two cases content alone would not force a rewrite.
    const Disturbance disturbances[] = {
        {"edited", [this] { std::ofstream(configFile.string(), std::ios::app) << "up /bin/sh\n"; }},
        {"opened to others", [this] { ::chmod(configFile.c_str(), 0644); }},
        {"a link", [this] {
             fs::remove(configFile);
             // temp.write returns the path it wrote, which becomes the link's target.
             fs::create_symlink(temp.write("elsewhere.ovpn", golden("no-cipher-file.ovpn")), configFile);
         }},
    };
    for (const Disturbance& d : disturbances) {
        SCOPED_TRACE(d.name);
        d.apply();
        ASSERT_FALSE(options.arguments().empty());
        EXPECT_EQ(written(), golden("no-cipher-file.ovpn"));
        struct stat file {};
        ASSERT_EQ(::lstat(configFile.c_str(), &file), 0);
        // lstat with S_ISREG confirms the link was replaced by a regular file, not written through
        // to its target.
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 07777, 0600u);
    }
}

TEST_F(OptionsTest, AFailedWriteGivesNoArguments) {
    qvTEST::LogCapture log;
    // A folder others may write in: they could swap the file before OpenVPN reads it.
    fs::create_directories(temp.path() / "shared");
    ::chmod((temp.path() / "shared").c_str(), 0777);
    options.setConfigFile(temp.path() / "shared" / "client.ovpn");
    // An empty vector is the failure result. No file is left in the shared folder, and an ERROR
    // says why.
    EXPECT_TRUE(options.arguments().empty());
    EXPECT_FALSE(fs::exists(temp.path() / "shared" / "client.ovpn"));
    EXPECT_TRUE(log.contains("ERROR", "openvpn", "does not belong to this user alone"));

    // A template that is missing would give OpenVPN a file without its client settings.
    options.setConfigFile(configFile);
    // With the template missing, the call fails as well. No file exists afterwards, since
    // configFile was never written before in this test.
    options.setTemplateFile(temp.path() / "missing.ovpn");
    EXPECT_TRUE(options.arguments().empty());
    EXPECT_FALSE(fs::exists(configFile));

    // The previous good file stays when a later write fails.
    options.setTemplateFile(temp.path() / "template.ovpn");
    ASSERT_FALSE(options.arguments().empty());
    const std::string good = written();
    // The newline in the script value would put a line of its own into the file. The call fails,
    // and the earlier good file stays byte for byte.
    options.setUpScript("/opt/q/up.sh\nplugin /tmp/evil.so");
    EXPECT_TRUE(options.arguments().empty());
    EXPECT_EQ(written(), good);
}

// A std::string field lets a row hold bytes a C string cannot, such as the NUL in the "nul byte"
// row, built with an explicit length of 13 so "up" after it is kept.
struct CipherCase {
    const char* name;
    std::string text;
    bool accepted;
};

// Acceptance here is about form only. The OpenSSL list with @SECLEVEL=0 passes and is dropped
// later by withoutRefusedLines, and the empty file passes though readCipherFile calls it Missing.
// "too large" is blank lines, which pass alone, one byte over kMaxCipherFileSize, so only the size
// refuses it.
const CipherCase kCipherCases[] = {
    {"discovery file", "cipher AES-256-CBC\nauth SHA256\ntls-version-min 1.2 or-highest\ntls-auth ta.key 1\n", true},
    {"crlf line ends", "cipher AES-256-CBC\r\nauth SHA512\r\n", true},
    {"blank lines and tabs", "\n\tcipher\tAES-128-GCM  \n\n", true},
    {"no final line end", "tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384", true},
    {"empty file", "", true},
    {"openssl cipher list", "tls-cipher DEFAULT:!aNULL:!eNULL:@SECLEVEL=0\ncipher AES-256-GCM\n", true},
    {"semicolon", "cipher AES-256-CBC;up\n", false},
    {"backslash", "auth SHA256\\\n", false},
    {"hash after value", "cipher AES=1#x\n", false},
    {"unknown directive", "cipher AES-256-CBC\nup /bin/sh\n", false},
    {"plugin", "plugin /tmp/x.so\n", false},
    {"second value", "cipher AES-256-CBC up\n", false},
    {"quoted value", "cipher \"AES-256-CBC\"\n", false},
    {"value with slash", "auth /etc/passwd\n", false},
    {"inline block", "<ca>\n", false},
    {"comment", "# note\n", false},
    {"lone carriage return", "cipher AES-256-CBC\rup /bin/sh\n", false},
    {"nul byte", std::string("cipher AES\0up", 13), false},
    {"tls-auth other key", "tls-auth /etc/shadow 1\n", false},
    {"tls-auth direction 0", "tls-auth ta.key 0\n", false},
    {"or-highest elsewhere", "cipher AES-256-CBC or-highest\n", false},
    {"version suffix", "tls-version-min 1.2 or-lowest\n", false},
    {"missing value", "auth\n", false},
    {"too large", std::string(qvOVPN::kMaxCipherFileSize + 1, '\n'), false},
};

class CipherSettingsTest : public ::testing::TestWithParam<CipherCase> {};

TEST_P(CipherSettingsTest, OnlyTheDiscoveryDirectivesPass) {
    std::string reason;
    EXPECT_EQ(qvOVPN::validCipherSettings(GetParam().text, reason), GetParam().accepted) << reason;
    if (!GetParam().accepted) {
        // A refusal must always carry a reason, which the EXPECT above prints on failure.
        EXPECT_FALSE(reason.empty());
    }
}

// Test parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'; "crlf line ends" becomes crlf_line_ends.
INSTANTIATE_TEST_SUITE_P(Table, CipherSettingsTest, ::testing::ValuesIn(kCipherCases),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Names the allowlist takes, 253 bytes: alone on a line after "tls-cipher ", longer than
// OpenVPN reads.
const std::string kSuiteListOf253Bytes = [] {
    // Traced: 73 bytes, then 36 additions of ":!MD5" at 5 bytes each reach exactly 253 (73 + 180).
    // With "tls-cipher " (11 bytes) and the newline, the line is 265 bytes.
    std::string list = "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:TLS-DHE-RSA-WITH-AES-256-GCM-SHA384";  // 73 bytes
    while (list.size() < 253) list += ":!MD5";
    return list;
}();

// keyPlaced is false only in the tls-auth row. why holds each dropped line's reason, and kept is
// the text left after dropping.
struct RefusedLinesCase {
    const char* name;
    std::string text;
    std::string kept;
    std::vector<std::string> why;  // of each dropped line, in order
    bool keyPlaced = true;
};

// Traced limit: "auth SHA256" (11 bytes) with 243 tabs and its newline is 255 bytes and is kept.
// In the CR row, 11 + 242 + CR + LF = 255 is kept, while "auth SHA1" (9) + 245 + CR + LF = 256 is
// dropped. A dropped line takes its own line end with it, and blank lines stay.
const RefusedLinesCase kRefusedLinesCases[] = {
    {"the discovery file passes whole",
     "cipher AES-256-CBC\nauth SHA256\ntls-cipher DEFAULT:!aNULL:!kRSA\ntls-version-min 1.2 or-highest\ntls-auth ta.key 1\n",
     "cipher AES-256-CBC\nauth SHA256\ntls-cipher DEFAULT:!aNULL:!kRSA\ntls-version-min 1.2 or-highest\ntls-auth ta.key 1\n",
     {}},
    {"DEFAULT with the static-RSA suites", "tls-cipher DEFAULT:!aNULL\nauth SHA256\n", "auth SHA256\n",
     {"the default list without \"!kRSA\" offers the static-RSA suites, which have no forward secrecy"}},
    {"cipher none", "cipher none\nauth SHA256\n", "auth SHA256\n", {"\"none\" is no cipher"}},
    {"none in any letter case", "cipher NONE\ncipher None\nauth nOnE\n", "",
     {"\"none\" is no cipher", "\"none\" is no cipher", "\"none\" is no digest"}},
    {"lists of ciphers", "cipher AES-256-GCM:none\ncipher AES-256-GCM:AES-128-GCM\n", "",
     {"not a data channel cipher of the allowlist", "not a data channel cipher of the allowlist"}},
    {"auth none", "\tauth  none \n", "", {"\"none\" is no digest"}},
    {"names that only hold none", "cipher nonesuch\nauth SHA256:none-ish\n", "",
     {"not a data channel cipher of the allowlist", "not a digest of the allowlist"}},
    {"TLS below 1.2", "tls-version-min 1.0\ntls-version-min 1.1\ntls-version-min 1.0 or-highest\n", "",
     {"TLS 1.0 is below 1.2", "TLS 1.1 is below 1.2", "TLS 1.0 is below 1.2"}},
    {"TLS 1.2 and 1.3 pass", "tls-version-min 1.2\ntls-version-min 1.3\tor-highest\n",
     "tls-version-min 1.2\ntls-version-min 1.3\tor-highest\n", {}},
    {"a version OpenVPN does not know", "tls-version-min 1\ntls-version-min 1.20\ntls-version-min TLSv1\n", "",
     {"not a TLS version of 1.2 or above", "not a TLS version of 1.2 or above", "not a TLS version of 1.2 or above"}},
    {"a lowered security level", "tls-cipher DEFAULT:@SECLEVEL=0\ncipher AES-256-GCM\n", "cipher AES-256-GCM\n",
     {"an \"@\" command: @SECLEVEL lowers OpenSSL's security level, which keeps weak suites out"}},
    {"names OpenVPN does not know", "cipher XYZZY-1\nauth XYZZY\ntls-cipher XYZZY\nauth sha512\n", "auth sha512\n",
     {"not a data channel cipher of the allowlist", "not a digest of the allowlist",
      "not a TLS 1.2 suite of the allowlist"}},
    {"tls-auth without its key", "auth SHA1\ntls-auth ta.key 1\n", "auth SHA1\n",
     {"the deployment placed no tls-auth key \"ta.key\""}, false},
    {"crlf line ends go with their line", "cipher none\r\nauth SHA256\r\n", "auth SHA256\r\n", {"\"none\" is no cipher"}},
    {"a last line without its end", "auth SHA1\ncipher none", "auth SHA1\n", {"\"none\" is no cipher"}},
    {"blank lines stay", "\ncipher none\n\n", "\n\n", {"\"none\" is no cipher"}},
    // Lines longer than OpenVPN reads (it stops on them), whatever makes them long.
    {"blanks before a cipher", std::string(300, ' ') + "cipher AES-256-GCM\nauth SHA256\n", "auth SHA256\n",
     {qvOVPN::tooLongLineRefusal()}},
    {"blanks after a digest", "auth SHA256" + std::string(300, ' ') + "\ncipher AES-256-GCM\n", "cipher AES-256-GCM\n",
     {qvOVPN::tooLongLineRefusal()}},
    {"an allowlisted suite list of 253 bytes", "tls-cipher " + kSuiteListOf253Bytes + "\nauth SHA1\n", "auth SHA1\n",
     {qvOVPN::tooLongLineRefusal()}},
    {"the longest line OpenVPN reads", "auth SHA256" + std::string(243, '\t') + "\n",
     "auth SHA256" + std::string(243, '\t') + "\n", {}},
    {"a CR counts", "auth SHA256" + std::string(242, ' ') + "\r\nauth SHA1" + std::string(245, ' ') + "\r\n",
     "auth SHA256" + std::string(242, ' ') + "\r\n", {qvOVPN::tooLongLineRefusal()}},
};

class RefusedLinesTest : public ::testing::TestWithParam<RefusedLinesCase> {};

TEST_P(RefusedLinesTest, OnlyWhatIsSafeToHandOpenVPNIsKept) {
    std::string reason;
    // Every row must first pass the form check, so each drop it expects comes from
    // withoutRefusedLines alone.
    ASSERT_TRUE(qvOVPN::validCipherSettings(GetParam().text, reason)) << reason;
    std::vector<qvOVPN::DroppedCipherLine> dropped;
    EXPECT_EQ(qvOVPN::withoutRefusedLines(GetParam().text, GetParam().keyPlaced, dropped), GetParam().kept);
    std::vector<std::string> why;
    for (const auto& line : dropped) why.push_back(line.why);
    EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedLinesTest, ::testing::ValuesIn(kRefusedLinesCases),
                         [](const ::testing::TestParamInfo<RefusedLinesCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(CipherFile, MissingFolderAndRefusedFilesAreTold) {
    qvTEST::TempFolder temp;
    // A path that doesn't exist and a folder both count as Missing. Each call passes the temporary
    // folder as the second argument.
    EXPECT_EQ(qvOVPN::readCipherFile(temp.path() / "absent", temp.path()).status, qvOVPN::CipherFileStatus::Missing);
    EXPECT_EQ(qvOVPN::readCipherFile(temp.path(), temp.path()).status, qvOVPN::CipherFileStatus::Missing);
    EXPECT_EQ(qvOVPN::readCipherFile(temp.write("bad", "up x\n"), temp.path()).status, qvOVPN::CipherFileStatus::Refused);
    // An empty file is Missing, not Accepted, although validCipherSettings takes empty text.
    EXPECT_EQ(qvOVPN::readCipherFile(temp.write("emptied", ""), temp.path()).status, qvOVPN::CipherFileStatus::Missing);
    const qvOVPN::CipherFile good = qvOVPN::readCipherFile(temp.write("good", "auth SHA1"), temp.path());
    EXPECT_EQ(good.status, qvOVPN::CipherFileStatus::Accepted);
    // A last line without its end is kept as written, with no newline added.
    EXPECT_EQ(good.content, "auth SHA1");
    // The dropped lines are told with their number and text; the cipher is the last one kept.
    const qvOVPN::CipherFile weakened =
        qvOVPN::readCipherFile(temp.write("weakened", "cipher AES-256-CBC\r\ncipher none\r\nauth SHA1\r\n"), temp.path());
    EXPECT_EQ(weakened.status, qvOVPN::CipherFileStatus::Accepted);
    // Kept lines keep their CR LF ends. The dropped line is told by its number, 2, and its text
    // without the line end, and the cipher is the value of the last kept cipher line.
    EXPECT_EQ(weakened.content, "cipher AES-256-CBC\r\nauth SHA1\r\n");
    EXPECT_EQ(weakened.cipher, "AES-256-CBC");
    ASSERT_EQ(weakened.dropped.size(), 1u);
    EXPECT_EQ(weakened.dropped[0].number, 2);
    EXPECT_EQ(weakened.dropped[0].text, "cipher none");
}

}  // namespace
