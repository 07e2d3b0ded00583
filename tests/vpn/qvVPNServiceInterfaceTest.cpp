// The client's service interface over a real loopback link: what each operation puts on the
// wire, and that the password never reaches a log.
#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sstream>
#include <string>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvCORLogEscape.h"
#include "qvIOSerialization.h"
#include "qvIPCCommandReader.h"
#include "qvIPCCommandWriter.h"
#include "qvIPCMessageClient.h"
#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTEnvironment.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNCommands.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNServiceInterface.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStopCommand.h"
#include "qvVPNTestWriter.h"

namespace {

using qvNET::Endpoint;
using qvNET::IPv4Address;

using qvVPNTest::writeVPNCommand;

// Turns one received frame back into a command. The reader learns the VPN command kinds through
// registerCommands, then reads the whole text. A text that does not parse gives nullptr, so the
// tests' dynamic_pointer_cast also yields nullptr and their ASSERT_NE fails.
std::shared_ptr<qvIPC::Command> commandOf(const std::string& text) {
    qvIPC::CommandReader reader;
    reader.registrar.connect(&qvVPN::registerCommands);
    std::istringstream input(text);
    return qvIO::read(input, reader) ? reader.command() : nullptr;
}

// The client's link to a service played by a plain socket; the client program's identity is
// the process-wide application information while the test runs.
class ServiceInterfaceLink : public ::testing::Test {
protected:
    // The application information must be the process-wide instance before any start is sent. The
    // start test expects the container path "/opt/quenvar/bin", the program's folder, and the
    // resource path "/opt/quenvar" set here.
    void SetUp() override {
        // The message client talks only to a port owned by the service user (root).
        QV_REQUIRE_ROOT();
        auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
        facts->program = "/opt/quenvar/bin/QuenvarVPN";
        info = std::make_unique<qvAI::AppInfo>("qv0211", "Quenvar VPN", "3.13.41", facts);
        info->setPath(qvAI::kApplicationResourcePath, "/opt/quenvar");
        qvAI::AppInfo::setInstance(info.get());

        // The client must have connected and the service end must have been accepted before the
        // interface is made. Otherwise the first message could go out with no link to carry it.
        listener = qvTEST::listenLoopback();
        client = std::make_unique<qvIPC::MessageClient>(io.io());
        client->connected().connect([this] { events.add("connected"); });
        client->connect(listener.localPort());
        service = qvTEST::acceptOne(listener);
        ASSERT_TRUE(service.valid());
        ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
        vpn = std::make_unique<qvVPN::ServiceInterface>(*client, &writeVPNCommand);
    }
    // Clearing the instance keeps the AppInfo, destroyed with the fixture, from being reached by
    // later tests. Setting a null level makes the "vpn" logger inherit again, so a level set by a
    // test does not leak.
    void TearDown() override {
        qvAI::AppInfo::setInstance(nullptr);
        log4cxx::Logger::getLogger("vpn")->setLevel(nullptr);
    }
    // The next message the service receives.
    std::string received() {
        // If no frame can be read, the expectation fails and an empty text is returned, so the
        // caller's parse then fails too.
        std::string text;
        EXPECT_TRUE(qvTEST::readFrame(service, text));
        return text;
    }

    std::unique_ptr<qvAI::AppInfo> info;
    qvTEST::IoThread io;
    qvTEST::EventLog events;
    qvTEST::Socket listener;
    qvTEST::Socket service;
    // Members are destroyed in reverse order, so vpn, which holds a reference to *client, goes
    // before client.
    std::unique_ptr<qvIPC::MessageClient> client;
    std::unique_ptr<qvVPN::ServiceInterface> vpn;
};

TEST_F(ServiceInterfaceLink, StartCarriesEndpointsInOrderCredentialsAndTheClientsFolders) {
    const std::vector<Endpoint> endpoints = {Endpoint(IPv4Address(10, 0, 0, 2), 1194, Endpoint::kProtocolUDP),
                                             Endpoint(IPv4Address(10, 0, 0, 1), 443, Endpoint::kProtocolTCP)};
    vpn->start({"vpnuser", "s3cret-pw"}, endpoints);
    // Frames arrive in the order sent: the first received() is this test's first start, the second
    // is the start with no endpoints.
    vpn->start({"vpnuser", "s3cret-pw"}, {});

    const auto start = std::dynamic_pointer_cast<qvVPN::StartCommand>(commandOf(received()));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->endpoints(), endpoints);
    EXPECT_EQ(start->credentials(), (qvVPN::StartCommand::Credentials{"vpnuser", "s3cret-pw"}));
    EXPECT_EQ(start->containerPath(), "/opt/quenvar/bin");
    EXPECT_EQ(start->resourcePath(), "/opt/quenvar");

    const std::string empty = received();
    // Even with no endpoints, the serialized start still holds the endpoints' sub block, checked
    // here by its literal opening.
    EXPECT_NE(empty.find("sub\n{\n\"\" 0\n"), std::string::npos) << empty;
    const auto emptyStart = std::dynamic_pointer_cast<qvVPN::StartCommand>(commandOf(empty));
    ASSERT_NE(emptyStart, nullptr);
    EXPECT_TRUE(emptyStart->endpoints().empty());
}

TEST_F(ServiceInterfaceLink, StopAndCancelSendTheSameBytesAndLogOnlyWithDebug) {
    qvTEST::LogCapture log;
    std::vector<std::string> sent;
    // The same two requests are made at INFO and then at DEBUG. The wire bytes must not depend on
    // the level, so sent holds stop, cancel, stop, cancel. Only the DEBUG pass logs, which gives
    // exactly two captured messages.
    for (const log4cxx::LevelPtr& level : {log4cxx::Level::getInfo(), log4cxx::Level::getDebug()}) {
        log4cxx::Logger::getLogger("vpn")->setLevel(level);
        vpn->stop();
        vpn->cancel();
        sent.push_back(received());
        sent.push_back(received());
    }
    // The expected bytes come from serializing fresh commands with the same writer the interface
    // uses.
    const std::string stop = qvIPC::serializeToString(&writeVPNCommand, qvVPN::StopCommand());
    const std::string cancel = qvIPC::serializeToString(&writeVPNCommand, qvVPN::CancelCommand());
    EXPECT_EQ(sent, (std::vector<std::string>{stop, cancel, stop, cancel}));
    // The document's lines stay on the statement's line (qvCORLogEscape.h).
    EXPECT_EQ(log.messages("vpn", "DEBUG"),
              (std::vector<std::string>{"sending out message: " + qvCOR::escapedLogText(stop),
                                        "sending out message: " + qvCOR::escapedLogText(cancel)}));
}

TEST_F(ServiceInterfaceLink, PerformUpdateSendsInstallerAndArgument) {
    vpn->performUpdate("/var/tmp/update/installer", "/var/tmp/update/args");
    const auto update = std::dynamic_pointer_cast<qvVPN::PerformUpdateCommand>(commandOf(received()));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->installerPath(), "/var/tmp/update/installer");
    EXPECT_EQ(update->installerArgument(), "/var/tmp/update/args");
}

// At the most verbose level, the password must still travel on the wire, yet no log line may hold
// it or even the start command's type name.
TEST_F(ServiceInterfaceLink, PasswordNeverReachesALogEvenAtTrace) {
    qvTEST::LogCapture log;
    log4cxx::Logger::getLogger("vpn")->setLevel(log4cxx::Level::getTrace());
    vpn->start({"vpnuser", "s3cret-pw"}, {Endpoint(IPv4Address(10, 0, 0, 2), 1194, Endpoint::kProtocolUDP)});
    vpn->stop();
    const std::string start = received();
    // Drains the stop's frame, so the link is empty when the test ends.
    received();
    EXPECT_NE(start.find("s3cret-pw"), std::string::npos) << "the password is on the wire";
    EXPECT_FALSE(log.anyMessageContains("s3cret-pw"));
    EXPECT_FALSE(log.anyMessageContains("com.quenvar.vpn.command.Start"));
}

// The writer reports failure for every command, yet the stop still sends a frame, and that frame
// is empty.
TEST_F(ServiceInterfaceLink, AWriterFailureStillSendsAnEmptyText) {
    qvVPN::ServiceInterface failing(*client, [](const qvIPC::Command&, std::ostream&) { return false; });
    failing.stop();
    EXPECT_EQ(received(), "");
}

}  // namespace
