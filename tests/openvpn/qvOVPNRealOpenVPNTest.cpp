// A configuration written by qvOVPN::Options, run by the real OpenVPN 2.6 against the test
// rig's servers and driven over the management interface. Built twice: once in a private
// network namespace (the program's own namespace is the client host) and once without (the
// rig makes a client namespace), so the rig is exercised both ways.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "qvCORSettings.h"
#include "qvOVPNOptions.h"
#include "qvTESTChildProcess.h"
#include "qvTESTCipherLines.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTManagementDriver.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvNET::Endpoint;
using qvTEST::OpenVPNRig;
using std::chrono::seconds;

// The shipped template's settings that matter here: a client that asks for credentials and
// checks the server's certificate name.
constexpr const char* kTemplate = OpenVPNRig::kClientTemplate;

// One connection attempt: the folder OpenVPN works in, the options the connect task would
// set, the management driver on the client host and the OpenVPN process.
class Attempt {
public:
    explicit Attempt(const OpenVPNRig& rig) : rig_(rig) {
        temp_.write("template.ovpn", kTemplate);
        fs::copy_file(rig.caFile(), temp_.path() / "ca.crt");
        fs::copy_file(rig.caFile(), temp_.path() / "cipherca.crt");
        fs::copy_file(rig.tlsAuthFile(), temp_.path() / "ta.key");
        if (!rig.runInClientNamespace([this] { driver_ = std::make_unique<qvTEST::ManagementDriver>(); }))
            throw std::runtime_error("cannot join the client namespace");

        options_.setCd(temp_.path());
        options_.setTemplateFile(temp_.path() / "template.ovpn");
        options_.setConfigFile(temp_.path() / "generated" / "client.ovpn");
        options_.setCipherConfigFile(temp_.path() / "cipher.ovpn");
        options_.setManagementEndpoint(Endpoint(qvNET::kIPv4LoopbackAddress, driver_->port(), Endpoint::kProtocolTCP));
        options_.setManagementClient(true);
        options_.setManagementQueryPasswords(true);
        options_.setSingleSession(true);
        options_.setHandWindow(15);
        options_.setPing(10);
        options_.setPingRestart(15);
        options_.setConnectRetry(3);
        options_.setConnectTimeout(12);
        options_.setConnectRetryMax(2);
    }

    qvOVPN::Options& options() { return options_; }
    qvTEST::ManagementDriver& driver() { return *driver_; }
    qvTEST::ChildProcess& process() { return process_; }
    void writeCipherFile(const std::string& text) { temp_.write("cipher.ovpn", text); }
    // As a deployment that placed no tls-auth key.
    void removeTlsAuthKey() { fs::remove(temp_.path() / "ta.key"); }
    std::string configuration() const { return qvTEST::TempFolder::read(temp_.path() / "generated" / "client.ovpn"); }

    // Writes the configuration, starts OpenVPN and takes its management connection.
    ::testing::AssertionResult start() {
        const std::vector<std::string> arguments = options_.arguments();
        if (arguments.empty()) return ::testing::AssertionFailure() << "the configuration was not written";
        std::vector<std::string> argv = {qvCOR::setting(qvCOR::Setting::OpenVPNBinary)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!process_.start(rig_.clientCommand(argv), (temp_.path() / "client.log").string()))
            return ::testing::AssertionFailure() << process_.error();
        if (!driver_->accept(seconds(10))) return ::testing::AssertionFailure() << "OpenVPN did not connect" << diagnostics();
        return ::testing::AssertionSuccess();
    }

    std::string diagnostics() const {
        return "\n--- management ---\n" + driver_->transcriptText() + "--- client log ---\n" +
               qvTEST::TempFolder::read(temp_.path() / "client.log") + "--- configuration ---\n" +
               qvTEST::TempFolder::read(temp_.path() / "generated" / "client.ovpn");
    }

    std::string clientLog() const { return qvTEST::TempFolder::read(temp_.path() / "client.log"); }

private:
    const OpenVPNRig& rig_;
    qvTEST::TempFolder temp_;
    qvOVPN::Options options_;
    std::unique_ptr<qvTEST::ManagementDriver> driver_;
    qvTEST::ChildProcess process_;
};

Endpoint rigEndpoint(const OpenVPNRig& rig, OpenVPNRig::Protocol protocol, int port = 0) {
    return rig.endpoint(protocol, port);
}

// Logs in, sees CONNECTED, stops OpenVPN the way the service does.
void connectAndStop(Attempt& attempt, const OpenVPNRig& rig) {
    ASSERT_TRUE(attempt.start());
    const OpenVPNRig::Credentials account = rig.credentials();
    ASSERT_TRUE(attempt.driver().logIn(account.user, account.password)) << attempt.diagnostics();
    ASSERT_TRUE(attempt.driver().send("signal SIGTERM"));
    EXPECT_TRUE(attempt.driver().waitFor("SUCCESS: signal SIGTERM thrown", seconds(5))) << attempt.diagnostics();
    ASSERT_TRUE(attempt.process().wait(seconds(10))) << attempt.diagnostics();
    EXPECT_EQ(attempt.process().exitCode(), 0) << attempt.diagnostics();
}

// A suite of cases against the rig, which runs while the suite does.
template <typename Param>
class RigSuite : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() { rig_.start(); }
    static void TearDownTestSuite() { rig_.stop(); }
    void SetUp() override {
        QV_REQUIRE_OPENVPN_RIG();
        ASSERT_TRUE(rig_.error().empty()) << rig_.error();
    }

    static qvTEST::SharedOpenVPNRig rig_;
};

template <typename Param>
qvTEST::SharedOpenVPNRig RigSuite<Param>::rig_;

class RealOpenVPN : public RigSuite<OpenVPNRig::Protocol> {};

TEST_P(RealOpenVPN, GeneratedConfigurationConnects) {
    Attempt attempt(*rig_);
    // The first block is refused at once; OpenVPN moves on to the rig's server (after the
    // retry pause, shortened here).
    attempt.options().setConnectRetry(1);
    attempt.options().setEndpoints(
        {rigEndpoint(*rig_, OpenVPNRig::Protocol::TCP, OpenVPNRig::kClosedTcpPort), rigEndpoint(*rig_, GetParam())});
    connectAndStop(attempt, *rig_);
}

TEST_P(RealOpenVPN, WrongPasswordIsRefusedByTheCheckScript) {
    Attempt attempt(*rig_);
    attempt.options().setEndpoints({rigEndpoint(*rig_, GetParam())});
    ASSERT_TRUE(attempt.start());
    EXPECT_FALSE(attempt.driver().logIn(rig_->credentials().user, "wrong")) << attempt.diagnostics();
    EXPECT_EQ(attempt.driver().transcript().back(), ">PASSWORD:Verification Failed: 'Auth'");
    EXPECT_TRUE(attempt.process().wait(seconds(15))) << attempt.diagnostics();
}

// Discovery's cipher file, with every directive it writes, against servers that require the
// tls-auth key and take the ciphers of each case: the cipher settings never stop OpenVPN, the
// file's cipher is negotiated where OpenVPN supports it, and OpenVPN's own stronger ciphers
// stay negotiable.
struct CipherCase {
    const char* name;
    const char* fileCipher;
    const char* serverCiphers;  // the servers' data-ciphers; empty for OpenVPN's default
    const char* negotiated;
};

class RealOpenVPNCipherFile : public ::testing::TestWithParam<CipherCase> {};

TEST_P(RealOpenVPNCipherFile, NeverStopsOpenVPNAndNegotiates) {
    QV_REQUIRE_OPENVPN_RIG();
    const CipherCase& c = GetParam();
    OpenVPNRig::ServerSettings settings;
    settings.tlsAuth = true;
    settings.extraLines = {"auth SHA256"};
    if (*c.serverCiphers != '\0') settings.extraLines.push_back(std::string("data-ciphers ") + c.serverCiphers);
    OpenVPNRig rig(settings);
    ASSERT_TRUE(rig.start()) << rig.error();
    Attempt attempt(rig);
    attempt.writeCipherFile(std::string("cipher ") + c.fileCipher +
                            "\nauth SHA256\ntls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384\n"
                            "tls-version-min 1.2 or-highest\ntls-auth ta.key 1\n");
    attempt.options().setEndpoints({rigEndpoint(rig, OpenVPNRig::Protocol::UDP)});
    connectAndStop(attempt, rig);
    EXPECT_NE(attempt.clientLog().find(std::string("Data Channel: cipher '") + c.negotiated + "'"), std::string::npos)
        << attempt.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, RealOpenVPNCipherFile,
    ::testing::Values(
        // A legacy cipher of 64-bit blocks (which this OpenVPN could not use either, without the
        // legacy provider): its line dropped, not fatal.
        CipherCase{"LegacyDropped", "BF-CBC", "", "AES-256-GCM"},
        // A legacy cipher it supports, which the servers alone take.
        CipherCase{"LegacySupported", "AES-256-CBC", "AES-256-CBC", "AES-256-CBC"},
        // A modern cipher, which the servers alone take.
        CipherCase{"Modern", "CHACHA20-POLY1305", "CHACHA20-POLY1305", "CHACHA20-POLY1305"},
        // The file's cipher does not crowd out the stronger ones a server prefers.
        CipherCase{"OwnCiphersStayNegotiable", "AES-256-CBC", "", "AES-256-GCM"}),
    [](const ::testing::TestParamInfo<CipherCase>& info) { return std::string(info.param.name); });

// Every line the service must never hand OpenVPN, and a tls-auth line without the deployment's
// key (OpenVPN stops when the key file is missing): each is dropped and OpenVPN connects with
// the rest of the file, on the file's cipher and digest, which the servers alone take.
TEST(RealOpenVPNRefusedCipherLines, NeverStopOpenVPN) {
    QV_REQUIRE_OPENVPN_RIG();
    OpenVPNRig::ServerSettings settings;
    settings.extraLines = {"auth SHA256", "data-ciphers AES-256-CBC"};
    OpenVPNRig rig(settings);
    ASSERT_TRUE(rig.start()) << rig.error();
    Attempt attempt(rig);
    attempt.removeTlsAuthKey();
    std::string text = "cipher AES-256-CBC\nauth SHA256\ntls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384\n"
                       "tls-version-min 1.2 or-highest\ntls-auth ta.key 1\n";
    for (const std::string& line : qvTEST::kRefusedCipherLines) text += line + "\n";
    attempt.writeCipherFile(text);
    attempt.options().setEndpoints({rigEndpoint(rig, OpenVPNRig::Protocol::UDP)});
    connectAndStop(attempt, rig);
    EXPECT_NE(attempt.clientLog().find("Data Channel: cipher 'AES-256-CBC'"), std::string::npos) << attempt.diagnostics();
    EXPECT_EQ(attempt.configuration().find("tls-auth"), std::string::npos) << attempt.diagnostics();
    for (const std::string& line : qvTEST::kRefusedCipherLines) {
        EXPECT_EQ(attempt.configuration().find("\n" + line + "\n"), std::string::npos) << line;
    }
}

// A line longer than OpenVPN reads in a line stopped it at every user's next connect, whatever
// made the line long: now each is dropped, with one WARN, and the tunnel comes up on the rest.
struct LongLineCase {
    const char* name;
    std::string longLine;
    std::string rest;
};

class RealOpenVPNLongCipherLine : public RigSuite<LongLineCase> {};

TEST_P(RealOpenVPNLongCipherLine, IsDroppedAndTheTunnelComesUp) {
    const LongLineCase& c = GetParam();
    Attempt attempt(*rig_);
    attempt.writeCipherFile(c.longLine + "\n" + c.rest);
    attempt.options().setEndpoints({rigEndpoint(*rig_, OpenVPNRig::Protocol::UDP)});
    qvTEST::LogCapture log;
    connectAndStop(attempt, *rig_);
    const std::string configuration = attempt.configuration();
    EXPECT_EQ(configuration.find(c.longLine), std::string::npos) << configuration;
    EXPECT_NE(configuration.find("\n" + c.rest), std::string::npos) << configuration;
    EXPECT_TRUE(log.contains("WARN", "openvpn", "Dropping 1 line of the cipher settings")) << attempt.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RealOpenVPNLongCipherLine,
    ::testing::Values(
        LongLineCase{"BlanksBeforeACipher", std::string(300, ' ') + "cipher AES-256-GCM", "auth SHA256\n"},
        LongLineCase{"BlanksAfterADigest", "auth SHA256" + std::string(300, ' '), "cipher AES-256-GCM\n"},
        // Every name of it on the allowlist: only its length is wrong.
        LongLineCase{"SuiteListOf253Bytes", qvTEST::kRefusedCipherLines.back(), "auth SHA256\n"}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) { return std::string(info.param.name); });

std::string namespaces() {
    std::string list;
    qvTEST::ChildProcess::run({"ip", "netns", "list"}, &list);
    return list;
}

TEST(OpenVPNRigLifecycle, StopRemovesWhatTheRigMadeAndAFailedStartCleansUp) {
    QV_REQUIRE_OPENVPN_RIG();
    fs::path folder;
    {
        OpenVPNRig rig;
        ASSERT_TRUE(rig.start()) << rig.error();
        folder = rig.folder();
        const std::string before = namespaces();
        EXPECT_NE(before.find("qvrig"), std::string::npos) << before;
        EXPECT_EQ(rig.clientNamespace().empty(), qvTEST::privateNetworkMissing().empty());
        if (!rig.clientNamespace().empty()) {
            EXPECT_NE(before.find(rig.clientNamespace()), std::string::npos);
        }
        EXPECT_NE(rig.serverLog(OpenVPNRig::Protocol::TCP).find("Initialization Sequence Completed"), std::string::npos);
        rig.stop();
        const std::string after = namespaces();
        EXPECT_EQ(after.find("qvrig" + std::to_string(::getpid()) + "n"), std::string::npos) << after;
        EXPECT_FALSE(fs::exists(folder));
        std::string links;
        qvTEST::ChildProcess::run({"ip", "-o", "link"}, &links);
        EXPECT_EQ(links.find("qv" + std::to_string(::getpid()) + "c"), std::string::npos) << links;
    }
    OpenVPNRig::ServerSettings broken;
    broken.extraLines = {"no-such-option-anywhere"};
    OpenVPNRig rig(broken);
    EXPECT_FALSE(rig.start());
    EXPECT_NE(rig.error().find("Unrecognized option"), std::string::npos) << rig.error();
    EXPECT_EQ(namespaces().find("qvrig" + std::to_string(::getpid()) + "n"), std::string::npos);
    EXPECT_TRUE(rig.folder().empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealOpenVPN, ::testing::Values(OpenVPNRig::Protocol::UDP, OpenVPNRig::Protocol::TCP),
                         [](const ::testing::TestParamInfo<OpenVPNRig::Protocol>& info) {
                             return info.param == OpenVPNRig::Protocol::UDP ? std::string("UDP") : std::string("TCP");
                         });

TEST(RealOpenVPNExhaustion, UnreachableEndpointsEndWithTheFatalLineAfterConnectRetryMax) {
    QV_REQUIRE_OPENVPN_RIG();
    OpenVPNRig rig;
    ASSERT_TRUE(rig.start()) << rig.error();
    Attempt attempt(rig);
    // Two servers that refuse at once: without the top-level connect-retry-max OpenVPN would
    // cycle through them for ever.
    attempt.options().setConnectRetry(1);
    attempt.options().setEndpoints({rigEndpoint(rig, OpenVPNRig::Protocol::TCP, OpenVPNRig::kClosedTcpPort),
                                    rigEndpoint(rig, OpenVPNRig::Protocol::TCP, OpenVPNRig::kClosedTcpPort + 1)});
    ASSERT_TRUE(attempt.start());
    std::string line;
    ASSERT_TRUE(attempt.driver().waitFor(">PASSWORD:Need 'Auth'", seconds(10))) << attempt.diagnostics();
    attempt.driver().send("username \"Auth\" " + qvTEST::ManagementDriver::quote(rig.credentials().user));
    attempt.driver().send("password \"Auth\" " + qvTEST::ManagementDriver::quote(rig.credentials().password));
    ASSERT_TRUE(attempt.driver().waitFor(">FATAL:", seconds(60), &line)) << attempt.diagnostics();
    EXPECT_EQ(line, ">FATAL:All connections have been connect-retry-max (2) times unsuccessful, exiting");
    ASSERT_TRUE(attempt.process().wait(seconds(10))) << attempt.diagnostics();
    EXPECT_EQ(attempt.process().exitCode(), 1);
}

}  // namespace
