// Discovery end to end: a discovery reply from the HTTPS stand-in names the rig's servers and
// the cipher settings; the real QuenvarService, started as installed, then connects real
// OpenVPN to the rig with those settings. The rig's servers demand the tls-auth key, "auth
// SHA256" and the data cipher AES-256-CBC, so without the written file no tunnel comes up.
// A member of the service group who writes the file itself gets none of its lines that would
// weaken the tunnel or stop OpenVPN to OpenVPN.
//
// The test program runs in a network namespace of its own: the stand-in, the service's port
// and the rig's client end are all in it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "qvDISCRequestTask.h"
#include "qvDMNTestService.h"
#include "qvTESTCipherLines.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTSystemUser.h"
#include "qvTESTWebAPIFixture.h"

namespace {

using qvTEST::OpenVPNRig;

class DiscoveryEndToEnd : public qvTEST::WebAPITest {
protected:
    static void SetUpTestSuite() {
        WebAPITest::SetUpTestSuite();
        startRig(true);
    }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    // The suite's servers, with or without tls-auth (startError says why they did not start).
    static void startRig(bool tlsAuth) {
        startError.clear();
        if (!qvTEST::privateNetworkMissing().empty() || !OpenVPNRig::missing().empty()) return;
        OpenVPNRig::ServerSettings settings;
        settings.tlsAuth = tlsAuth;
        settings.extraLines = {"auth SHA256", "data-ciphers AES-256-CBC"};
        rig = new OpenVPNRig(settings);
        if (!rig->start()) startError = rig->error();
    }

    inline static OpenVPNRig* rig = nullptr;
    inline static std::string startError;
};

mode_t modeOf(const boost::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST_F(DiscoveryEndToEnd, TheServiceConnectsWithTheDiscoveredCipherSettings) {
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_SKIP_IF_MISSING(OpenVPNRig::missing());
    ASSERT_TRUE(startError.empty()) << startError;
    qvDMNTest::InstalledService service(*rig);
    ASSERT_TRUE(service.start()) << service.error();

    // The service shares its folder for this one file: made empty at start.
    const boost::filesystem::path serviceFolder = service.dataFolder() / "QuenvarService";
    EXPECT_EQ(modeOf(serviceFolder), 0710u);
    EXPECT_EQ(modeOf(serviceFolder / "cipher.ovpn"), 0660u);
    EXPECT_EQ(qvTEST::TempFolder::read(serviceFolder / "cipher.ovpn"), "");

    // The client's machine-wide folder is a sibling of the service's.
    info().setPath(qvAI::kLocalSystemApplicationSupportPath, service.dataFolder() / "Quenvar VPN");
    qvTEST::DiscoveryReply reply;
    reply.servers[0].ip = qvTEST::jsonString(rig->serverAddress());
    reply.servers[0].udpPorts = "[" + std::to_string(OpenVPNRig::kUdpPort) + "]";
    reply.servers[0].ports = "[" + std::to_string(OpenVPNRig::kTcpPort) + "]";
    reply.config = qvTEST::jsonCipherConfig("AES-256-CBC", "SHA256", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384",
                                            "1.2 or-highest");
    server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(reply.json()));
    auto task = std::make_shared<qvDISC::RequestTask>("SERIAL0123");
    task->start();
    task->waitForCompletion();
    ASSERT_EQ(task->request().request().statusCode(), qvAPI::kStatusSuccess)
        << task->request().request().networkErrorText();
    std::vector<qvNET::Endpoint> endpoints;
    for (const qvDISC::ServerPtr& found : task->request().servers()) endpoints.push_back(found->endpoint());
    ASSERT_EQ(endpoints, qvDMNTest::rigEndpoints(*rig));

    qvDMNTest::ServiceClient client;
    std::string why;
    ASSERT_TRUE(client.connect(&why)) << why;
    client.vpn().start(qvDMNTest::rigCredentials(*rig), endpoints);
    const auto seen = client.events.waitFor(1, std::chrono::seconds(60));
    ASSERT_EQ(seen, std::vector<std::string>{"connected " + endpoints[0].toString()}) << service.log();
    const std::string configuration = qvTEST::TempFolder::read(service.generatedConfiguration());
    for (const char* line : {"\ncipher AES-256-CBC\n", "\nauth SHA256\n", "\ntls-version-min 1.2 or-highest\n",
                             "\ntls-auth ta.key 1\n", "\nca cipherca.crt\n"}) {
        EXPECT_NE(configuration.find(line), std::string::npos) << line << configuration;
    }
    client.vpn().stop();
    EXPECT_EQ(client.events.waitFor(3).size(), 3u) << service.log();
}

// A member writes the shared file by hand: discovery's lines, then lines that would take the
// encryption, the data channel's authentication, TLS 1.2 and OpenSSL's security level away from
// every user's next tunnel, or stop OpenVPN at every user's next connect. The service hands
// OpenVPN only the allowed ones (the rig's servers accept nothing less) and counts the dropped
// lines in one WARN. Without the deployment's tls-auth key, its line is dropped too.
void aMembersRefusedLinesNeverReachOpenVPN(const OpenVPNRig& rig, bool keyPlaced) {
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    qvDMNTest::InstalledService service(rig);
    if (!keyPlaced) ASSERT_TRUE(boost::filesystem::remove(service.prefix() / "config" / "ta.key"));
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    for (const boost::filesystem::path& folder : {service.dataFolder().parent_path(), service.dataFolder()}) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;  // searchable, as /var/lib is
    }
    const boost::filesystem::path cipher = service.dataFolder() / "QuenvarService" / "cipher.ovpn";
    std::vector<std::string> refused = qvTEST::kRefusedCipherLines;
    if (!keyPlaced) refused.push_back("tls-auth ta.key 1");
    std::string written = "cipher AES-256-CBC\nauth SHA256\ntls-version-min 1.2 or-highest\n";
    if (keyPlaced) written += "tls-auth ta.key 1\n";
    for (const std::string& line : refused) written += line + "\n";
    const int firstRefused = keyPlaced ? 5 : 4;
    std::string output;
    ASSERT_EQ(member.run({"sh", "-c", "printf '%s' \"$1\" > \"$0\"", cipher.string(), written}, &output), 0) << output;
    ASSERT_EQ(qvTEST::TempFolder::read(cipher), written);

    qvDMNTest::ServiceClient client;
    std::string why;
    ASSERT_TRUE(client.connect(&why, member.uid())) << why;
    client.vpn().start(qvDMNTest::rigCredentials(rig), qvDMNTest::rigEndpoints(rig));
    const auto seen = client.events.waitFor(1, std::chrono::seconds(60));
    const std::string configuration = qvTEST::TempFolder::read(service.generatedConfiguration());
    ASSERT_EQ(seen, std::vector<std::string>{"connected " + qvDMNTest::rigEndpoints(rig)[0].toString()})
        << configuration << service.log();
    EXPECT_EQ(configuration.find("none"), std::string::npos) << configuration;
    if (keyPlaced) {
        EXPECT_NE(configuration.find("\ntls-auth ta.key 1\n"), std::string::npos) << configuration;
    } else {
        EXPECT_EQ(configuration.find("tls-auth"), std::string::npos) << configuration;
    }
    for (const std::string& line : refused) {
        EXPECT_EQ(configuration.find("\n" + line + "\n"), std::string::npos) << line << "\n" << configuration;
    }
    // One WARN for them all, naming the first.
    const std::string log = service.log();
    const std::string warning = "Dropping " + std::to_string(refused.size()) + " lines of the cipher settings \"" +
                                cipher.string() + "\": \"none\" is no cipher: line " + std::to_string(firstRefused) +
                                " \"cipher none\"; ";
    EXPECT_NE(log.find(warning), std::string::npos) << warning << "\n" << log;
    EXPECT_EQ(log.find("Dropping "), log.rfind("Dropping ")) << log;
    for (const char* line : {"\ncipher AES-256-CBC\n", "\nauth SHA256\n", "\ntls-version-min 1.2 or-highest\n",
                             "\nca cipherca.crt\n", "\ndata-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC\n"}) {
        EXPECT_NE(configuration.find(line), std::string::npos) << line << configuration;
    }
    client.vpn().stop();
    EXPECT_EQ(client.events.waitFor(3).size(), 3u) << service.log();
}

TEST_F(DiscoveryEndToEnd, AMembersWeakeningCipherLinesNeverReachOpenVPN) {
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_REQUIRE_ROOT();
    QV_SKIP_IF_MISSING(OpenVPNRig::missing());
    ASSERT_TRUE(startError.empty()) << startError;
    aMembersRefusedLinesNeverReachOpenVPN(*rig, true);
}

// Servers without tls-auth, and a deployment that placed no key for it.
class DiscoveryEndToEndWithoutTlsAuth : public DiscoveryEndToEnd {
protected:
    static void SetUpTestSuite() { startRig(false); }
};

TEST_F(DiscoveryEndToEndWithoutTlsAuth, AMembersTlsAuthLineWithoutTheKeyNeverReachesOpenVPN) {
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_REQUIRE_ROOT();
    QV_SKIP_IF_MISSING(OpenVPNRig::missing());
    ASSERT_TRUE(startError.empty()) << startError;
    aMembersRefusedLinesNeverReachOpenVPN(*rig, false);
}

}  // namespace
