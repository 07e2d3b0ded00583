// The six VPN commands: their documents byte for byte, reading them back, a peer's endpoint
// count, the event codes at the service interface, and what a performed request hands the runner.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvCORSettings.h"
#include "qvIOSerialization.h"
#include "qvIPCCommandReader.h"
#include "qvIPCCommandWriter.h"
#include "qvIPCMessageClient.h"
#include "qvIPCResponder.h"
#include "qvTESTEventLog.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNCommands.h"
#include "qvVPNConnectionStateNotificationCommand.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNService.h"
#include "qvVPNServiceInterface.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"
#include "qvVPNTestWriter.h"

namespace {

using qvNET::Endpoint;
using qvNET::IPv4Address;

using qvVPNTest::writeVPNCommand;

// Serializes a command with the VPN writer into the exact text a peer receives; every golden
// document below is compared against this string.
std::string documentOf(const qvIPC::Command& command) { return qvIPC::serializeToString(&writeVPNCommand, command); }

// The command of a document, or null when the read pass failed.
template <class T>
std::shared_ptr<T> readAs(const std::string& text) {
    qvIPC::CommandReader reader;
    // The reader is given the VPN command registrations, so a document naming a
    // com.quenvar.vpn.command type can be built into that command.
    reader.registrar.connect(&qvVPN::registerCommands);
    std::istringstream input(text);
    // A document the read pass rejects yields null here, before any command is looked at.
    if (!qvIO::read(input, reader)) return nullptr;
    // The cast also yields null when the document holds a command of a type other than T, so a
    // test asking for the wrong type fails its null check too.
    return std::dynamic_pointer_cast<T>(reader.command());
}

// Builds 10.0.0.<last>. In the golden documents the ext node holds 6 for an endpoint made here,
// and 17 for one made by udp below.
Endpoint tcp(uint8_t last, int port) { return Endpoint(IPv4Address(10, 0, 0, last), port, Endpoint::kProtocolTCP); }
Endpoint udp(uint8_t last, int port) { return Endpoint(IPv4Address(10, 0, 0, last), port, Endpoint::kProtocolUDP); }

// Endpoints are added in the order given, and that order is kept through the document and on to
// the runner. The credentials hold a quote and a space, so the written document must quote and
// escape them.
qvVPN::StartCommand startRequest(const std::vector<Endpoint>& endpoints) {
    qvVPN::StartCommand start;
    for (const Endpoint& endpoint : endpoints) start.addEndpoint(endpoint);
    start.setContainerPath("/opt/quenvar/bin");
    start.setResourcePath("/opt/quenvar");
    start.setCredentials({"user \"one\"", "p@ss word"});
    return start;
}

// 10.0.0.<last> is 167772160 + last as the address value; an empty node reads 'sub ""'.
const char* const kStartDocument =
    "msg com.quenvar.vpn.command.Start\n{\n\"\" 1\nsub\n{\n"
    "\"\" 2\n"
    "sub\n{\nsub\n{\n\"\" 0\nsub\n{\n\"\" 167772161\n}\nsub \"\"\n}\n\"\" 443\next\n{\n\"\" 6\n}\n}\n"
    "sub\n{\nsub\n{\n\"\" 0\nsub\n{\n\"\" 167772162\n}\nsub \"\"\n}\n\"\" 1194\next\n{\n\"\" 17\n}\n}\n"
    "\"\" /opt/quenvar/bin\n\"\" /opt/quenvar\n\"\" \"user \\\"one\\\"\"\n\"\" \"p@ss word\"\n"
    "}\n}\n";

TEST(VPNCommandDocuments, EachCommandWritesItsGoldenDocument) {
    // The argument is set before the installer path, yet the golden document lists the installer
    // first: the written order is fixed by the command, not by the order of the setters.
    qvVPN::PerformUpdateCommand update;
    update.setInstallerArgument("/var/lib/QuenvarService/update/args.txt");
    update.setInstallerPath("/var/lib/QuenvarService/update/installer");
    struct Case {
        const char* name;
        std::string document;
        std::string golden;
    };
    // Each document is made when the array is built, so a case's name says what the document was
    // made from.
    const Case cases[] = {
        {"start with a TCP and a UDP endpoint", documentOf(startRequest({tcp(1, 443), udp(2, 1194)})), kStartDocument},
        {"start without endpoints", documentOf(startRequest({})),
         "msg com.quenvar.vpn.command.Start\n{\n\"\" 1\nsub\n{\n\"\" 0\n"
         "\"\" /opt/quenvar/bin\n\"\" /opt/quenvar\n\"\" \"user \\\"one\\\"\"\n\"\" \"p@ss word\"\n}\n}\n"},
        {"stop", documentOf(qvVPN::StopCommand()), "msg com.quenvar.vpn.command.Stop\n{\n\"\" 1\nsub \"\"\n}\n"},
        {"cancel", documentOf(qvVPN::CancelCommand()), "msg com.quenvar.vpn.command.Cancel\n{\n\"\" 1\nsub \"\"\n}\n"},
        {"perform update: installer first", documentOf(update),
         "msg com.quenvar.vpn.command.PerformUpdate\n{\n\"\" 1\nsub\n{\n"
         "\"\" /var/lib/QuenvarService/update/installer\n\"\" /var/lib/QuenvarService/update/args.txt\n}\n}\n"},
        {"started notification", documentOf(qvVPN::StartedNotificationCommand(udp(2, 1194))),
         "msg com.quenvar.vpn.command.StartedNotificationCommand\n{\n\"\" 1\nsub\n{\n"
         "sub\n{\nsub\n{\n\"\" 0\nsub\n{\n\"\" 167772162\n}\nsub \"\"\n}\n\"\" 1194\next\n{\n\"\" 17\n}\n}\n}\n}\n"},
        {"started notification of the default endpoint", documentOf(qvVPN::StartedNotificationCommand()),
         "msg com.quenvar.vpn.command.StartedNotificationCommand\n{\n\"\" 1\nsub\n{\n"
         "sub\n{\nsub\n{\n\"\" 0\nsub\n{\n\"\" 0\n}\nsub \"\"\n}\n\"\" 0\next\n{\n\"\" 6\n}\n}\n}\n}\n"},
        {"connection state notification", documentOf(qvVPN::ConnectionStateNotificationCommand(5)),
         "msg com.quenvar.vpn.command.ConnectionStateNotificationCommand\n{\n\"\" 1\nsub\n{\n\"\" 5\n}\n}\n"},
        {"connection state never set", documentOf(qvVPN::ConnectionStateNotificationCommand()),
         "msg com.quenvar.vpn.command.ConnectionStateNotificationCommand\n{\n\"\" 1\nsub\n{\n\"\" -1\n}\n}\n"},
    };
    // SCOPED_TRACE labels any mismatch with the case's name, since all cases share one EXPECT.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.document, c.golden);
    }
}

TEST(VPNCommandDocuments, EachCommandReadsBackWhatWasWritten) {
    const auto start = readAs<qvVPN::StartCommand>(kStartDocument);
    ASSERT_NE(start, nullptr);
    // The list read back must equal the list written, element by element and in order, so a reader
    // that reordered the endpoints would fail here.
    EXPECT_EQ(start->endpoints(), (std::vector<Endpoint>{tcp(1, 443), udp(2, 1194)})) << "order is preference";
    EXPECT_EQ(start->credentials(), (qvVPN::StartCommand::Credentials{"user \"one\"", "p@ss word"}));
    EXPECT_EQ(start->containerPath(), "/opt/quenvar/bin");
    EXPECT_EQ(start->resourcePath(), "/opt/quenvar");

    // A count of 0 followed by no endpoint nodes must read back as an empty list, not as a failed
    // read.
    const auto empty = readAs<qvVPN::StartCommand>(documentOf(startRequest({})));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->endpoints().empty());

    qvVPN::PerformUpdateCommand update;
    // The spaces in these paths check that quoted values come back whole, not cut at the first
    // space.
    update.setInstallerArgument("/tmp/a b/args");
    update.setInstallerPath("/tmp/a b/installer");
    const auto updateRead = readAs<qvVPN::PerformUpdateCommand>(documentOf(update));
    ASSERT_NE(updateRead, nullptr);
    EXPECT_EQ(updateRead->installerPath(), "/tmp/a b/installer");
    EXPECT_EQ(updateRead->installerArgument(), "/tmp/a b/args");

    const auto started = readAs<qvVPN::StartedNotificationCommand>(documentOf(qvVPN::StartedNotificationCommand(udp(9, 53))));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->endpoint(), udp(9, 53));

    const auto state = readAs<qvVPN::ConnectionStateNotificationCommand>(
        documentOf(qvVPN::ConnectionStateNotificationCommand(qvVPN::kEventUpdateError)));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state(), 7);

    // Stop and Cancel carry only an empty node, so the check is only that each reads back as its
    // own type.
    EXPECT_NE(readAs<qvVPN::StopCommand>(documentOf(qvVPN::StopCommand())), nullptr);
    EXPECT_NE(readAs<qvVPN::CancelCommand>(documentOf(qvVPN::CancelCommand())), nullptr);
}

// The count is the peer's word: it never sizes anything, and a count the document cannot
// back fails the read instead of producing default endpoints.
TEST(VPNCommandDocuments, StartWhoseCountTheDocumentCannotBackIsRefused) {
    // Built with two endpoints, so this document's count line holds 2.
    const std::string two = documentOf(startRequest({tcp(1, 443), udp(2, 1194)}));
    const std::string countLine = "sub\n{\n\"\" 2\n";
    // Guards the replace below: if find returned npos, the replace call would throw instead of
    // making a bad document.
    ASSERT_NE(two.find(countLine), std::string::npos);
    struct Case {
        const char* name;
        const char* count;
    };
    for (const Case& c : {Case{"largest unsigned count", "4294967295"}, Case{"four billion", "4000000000"},
                          Case{"one more than sent", "3"}, Case{"a count past the children left", "7"},
                          Case{"negative", "-1"}, Case{"not a number", "many"}}) {
        SCOPED_TRACE(c.name);
        std::string text = two;
        // Only the count changes. Two endpoint nodes still follow, so "3" and "7" ask for more
        // nodes than the document has.
        text.replace(text.find(countLine), countLine.size(), std::string("sub\n{\n\"\" ") + c.count + "\n");
        qvTEST::LogCapture log;
        EXPECT_EQ(readAs<qvVPN::StartCommand>(text), nullptr);
        // Refusing the request must not put the credentials into the log, even though the refused
        // document holds the password.
        EXPECT_FALSE(log.anyMessageContains("p@ss word"));
    }
    // A fresh capture for the largest count, so the warning is looked for in this read's messages
    // only.
    qvTEST::LogCapture log;
    std::string huge = two;
    huge.replace(huge.find(countLine), countLine.size(), "sub\n{\n\"\" 4294967295\n");
    readAs<qvVPN::StartCommand>(huge);
    // The warning names the announced count and the bound the document can back, instead of trying
    // to read that many endpoints.
    EXPECT_TRUE(log.contains("WARN", "vpn", "Start request announces 4294967295 endpoints but holds at most"));
}

// A responder that records what goes out.
class RecordingResponder : public qvIPC::Responder {
public:
    // Writes with the VPN writer, like the real responders, but only records what it would send.
    RecordingResponder() : Responder(&writeVPNCommand) {}
    void send(const std::string& text) override { sent.push_back(text); }
    // A broadcast is recorded in the same list as a send, so an empty list means nothing went out
    // either way.
    void broadcast(const std::string& text) override { sent.push_back(text); }
    std::vector<std::string> sent;
};

// Which of the service interface's signals fired, by name.
struct SignalLog {
    explicit SignalLog(qvVPN::ServiceInterface& client) {
        // Only connected carries a value; the endpoint's text form is recorded, so a test can
        // check which endpoint was reported.
        client.connected().connect([this](const Endpoint& e) { fired.push_back("connected " + e.toString()); });
        const std::pair<const char*, qvVPN::ServiceInterface::EventSignal*> signals[] = {
            {"disconnected", &client.disconnected()},
            {"reconnecting", &client.reconnecting()},
            {"stopped", &client.stopped()},
            {"tunnelDriverLoadError", &client.tunnelDriverLoadError()},
            {"fatalError", &client.fatalError()},
            {"authenticationFailed", &client.authenticationFailed()},
            {"updateStarted", &client.updateStarted()},
            {"updateError", &client.updateError()},
        };
        for (const auto& s : signals) {
            // The name is copied into a string that each lambda captures by value, so every
            // handler keeps its own name after the loop moves on.
            const std::string name = s.first;
            s.second->connect([this, name] { fired.push_back(name); });
        }
    }
    std::vector<std::string> fired;
};

// The notifications are performed in the client; the message client is never used by them.
class Notifications : public ::testing::Test {
protected:
    // Members are built in declaration order: the io_context before the link that uses it, and the
    // interface before the SignalLog that connects to it. Reordering them would hand a later
    // member an object that has not been built yet.
    boost::asio::io_context io;
    qvIPC::MessageClient link{io};
    qvVPN::ServiceInterface client{link, &writeVPNCommand};
    SignalLog signals{client};
    RecordingResponder responder;
    // The interface is listed under ServiceEvents; the test below shows that a listing under the
    // interface's own type is found as well.
    void SetUp() override { responder.addService<qvVPN::ServiceEvents>(client); }
};

TEST_F(Notifications, EachCodeRaisesItsSignalAndOtherCodesNone) {
    struct Case {
        int32_t code;
        const char* signal;  // null: none
    };
    // Codes 4 and 5 raise authenticationFailed and fatalError, in that order. -1, 8, 99 and the
    // smallest int32 raise nothing. The smallest is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit in an int.
    const Case cases[] = {{-1, nullptr},
                          {0, "disconnected"},
                          {1, "reconnecting"},
                          {2, "stopped"},
                          {3, "tunnelDriverLoadError"},
                          {4, "authenticationFailed"},
                          {5, "fatalError"},
                          {6, "updateStarted"},
                          {7, "updateError"},
                          {8, nullptr},
                          {99, nullptr},
                          {-2147483647 - 1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared per case, so each case sees only the signals its own code raised.
        signals.fired.clear();
        // Through the document, as the client receives it.
        const auto notification = readAs<qvVPN::ConnectionStateNotificationCommand>(
            documentOf(qvVPN::ConnectionStateNotificationCommand(c.code)));
        ASSERT_NE(notification, nullptr);
        // Each notification is performed on the same responder; the check at the end of the test
        // covers every case at once.
        notification->doPerform(responder);
        EXPECT_EQ(signals.fired, c.signal ? std::vector<std::string>{c.signal} : std::vector<std::string>{});
    }
    EXPECT_TRUE(responder.sent.empty()) << "notifications are not answered";
}

// A client that lists its service interface under the interface's own type is reached too.
TEST_F(Notifications, ReachAServiceInterfaceListedUnderItsOwnType) {
    RecordingResponder own;
    // Without a template argument, the interface is listed under its own type, not under
    // ServiceEvents.
    own.addService(client);
    qvVPN::ConnectionStateNotificationCommand(2).doPerform(own);
    EXPECT_EQ(signals.fired, std::vector<std::string>{"stopped"});
}

TEST_F(Notifications, StartedRaisesConnectedWithItsEndpoint) {
    const auto started = readAs<qvVPN::StartedNotificationCommand>(documentOf(qvVPN::StartedNotificationCommand(udp(2, 1194))));
    ASSERT_NE(started, nullptr);
    started->doPerform(responder);
    EXPECT_EQ(signals.fired, std::vector<std::string>{"connected 10.0.0.2:1194"});
}

TEST_F(Notifications, NothingHappensWithoutAServiceInterfaceListed) {
    // A responder with no services listed at all: no interface to notify and no runner to call.
    RecordingResponder bare;
    qvVPN::ConnectionStateNotificationCommand(4).doPerform(bare);
    qvVPN::StartedNotificationCommand(tcp(1, 443)).doPerform(bare);
    // Requests performed in a program without a runner do nothing either.
    startRequest({tcp(1, 443)}).doPerform(bare);
    qvVPN::StopCommand().doPerform(bare);
    qvVPN::CancelCommand().doPerform(bare);
    qvVPN::PerformUpdateCommand().doPerform(bare);
    // Neither the notifications nor the requests may reach the interface that this fixture did
    // list elsewhere.
    EXPECT_TRUE(signals.fired.empty());
    EXPECT_TRUE(bare.sent.empty());
}

// A runner that records what the requests hand it.
struct FakeRunner : qvVPN::Runner {
    std::vector<std::string> calls;
    qvVPN::StartCommand::Credentials credentials;
    std::vector<Endpoint> endpoints;
    std::shared_ptr<qvAI::AppInfo> info;
    // The AppInfo is copied into a new object, so the test can inspect it after performOn returns.
    // A null info means start was never called.
    void start(const Credentials& c, const std::vector<Endpoint>& e, const qvAI::AppInfo& i) override {
        calls.push_back("start");
        credentials = c;
        endpoints = e;
        info = std::make_shared<qvAI::AppInfo>(i);
    }
    void stop() override { calls.push_back("stop"); }
    void cancel() override { calls.push_back("cancel"); }
    // Records the paths and the requester. A requester without a uid shows as "?".
    void performUpdate(const Path& installer, const Path& argument, const qvVPN::Requester& requester) override {
        calls.push_back("performUpdate " + installer.string() + " " + argument.string() + " uid " +
                        (requester.uid ? std::to_string(*requester.uid) : std::string("?")) + " connection " +
                        std::to_string(requester.connection));
    }
};

// The service's own identity on a machine of the test's making: the program in
// /srv/quenvar/bin, resources in /srv/quenvar, machine-wide data in /var/lib.
qvAI::AppInfo serviceInfo() {
    // Only the program path and the common data folder are faked. The OpenVPN paths checked below
    // are derived from these, from the service name and from the resource path.
    auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
    facts->program = "/srv/quenvar/bin/QuenvarService";
    facts->commonData = "/var/lib";
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    // With the resource path /srv/quenvar, the configuration below becomes
    // /srv/quenvar/config/client.ovpn.
    info.setPath(qvAI::kApplicationResourcePath, "/srv/quenvar");  // as the start-up object moves it
    return info;
}

TEST(StartPerformed, OpenVPNPathsComeFromTheServiceWhateverFoldersTheRequestNames) {
    const qvAI::AppInfo own = serviceInfo();
    // Read here, under the same environment as the perform, so this test checks the setting's
    // value, whatever it is.
    const std::string binary = qvCOR::setting(qvCOR::Setting::OpenVPNBinary);
    struct Case {
        const char* name;
        const char* container;
        const char* resource;
    };
    for (const Case& c : {Case{"the client's own folders", "/opt/quenvar/bin", "/opt/quenvar"},
                          Case{"a user's folders", "/home/mallory/bin", "/home/mallory"},
                          Case{"relative folders", "../../tmp", "x"},
                          Case{"empty folders", "", ""}}) {
        SCOPED_TRACE(c.name);
        qvVPN::StartCommand request = startRequest({udp(2, 1194), tcp(1, 443)});
        request.setContainerPath(c.container);
        request.setResourcePath(c.resource);
        const auto read = readAs<qvVPN::StartCommand>(documentOf(request));
        ASSERT_NE(read, nullptr);
        FakeRunner runner;
        // The identity passed in is the service's, built above, so the paths must not depend on
        // the request's folders.
        read->performOn(runner, own);
        ASSERT_EQ(runner.calls, std::vector<std::string>{"start"});
        EXPECT_EQ(runner.credentials, (qvVPN::StartCommand::Credentials{"user \"one\"", "p@ss word"}));
        EXPECT_EQ(runner.endpoints, (std::vector<Endpoint>{udp(2, 1194), tcp(1, 443)}));
        const qvAI::AppInfo& info = *runner.info;
        EXPECT_EQ(info.name(), "QuenvarService");
        EXPECT_EQ(info.id(), "qv0211");
        EXPECT_EQ(info.version(), "3.13.41");
        EXPECT_EQ(info.path(qvAI::kOpenVPNBinaryPath), binary);
        EXPECT_EQ(info.path(qvAI::kOpenVPNConfigFilePath), "/srv/quenvar/config/client.ovpn");
        // The common data folder /var/lib plus the service name QuenvarService gives
        // /var/lib/QuenvarService, the folder of both the cipher and the temporary configuration.
        EXPECT_EQ(info.path(qvAI::kOpenVPNcipherConfigFilePath), "/var/lib/QuenvarService/cipher.ovpn");
        EXPECT_EQ(info.path(qvAI::kOpenVPNTempConfigFilePath), "/var/lib/QuenvarService/client.ovpn");
        // The request's folders are kept in the record, and nothing more.
        EXPECT_EQ(info.path(qvAI::kApplicationContainerPath), c.container);
        EXPECT_EQ(info.path(qvAI::kApplicationResourcePath), c.resource);
    }
}

TEST(StartPerformed, OpenVPNProgramFollowsItsSetting) {
    ::setenv("QV_OPENVPN_BINARY", "/usr/local/sbin/openvpn", 1);
    FakeRunner runner;
    // The endpoint list is empty here: the binary path is set even when there are no endpoints.
    startRequest({}).performOn(runner, serviceInfo());
    ::unsetenv("QV_OPENVPN_BINARY");
    // Null here means the runner's start was never called.
    ASSERT_NE(runner.info, nullptr);
    EXPECT_EQ(runner.info->path(qvAI::kOpenVPNBinaryPath), "/usr/local/sbin/openvpn");
}

TEST(RequestsPerformed, StopCancelAndUpdateReachTheRunnerInOrder) {
    qvVPN::PerformUpdateCommand update;
    update.setInstallerArgument("/u/args");
    update.setInstallerPath("/u/installer");
    FakeRunner runner;
    readAs<qvVPN::StopCommand>(documentOf(qvVPN::StopCommand()))->performOn(runner);
    readAs<qvVPN::CancelCommand>(documentOf(qvVPN::CancelCommand()))->performOn(runner);
    // The requester {1000, 7} is recorded as uid 1000, connection 7.
    readAs<qvVPN::PerformUpdateCommand>(documentOf(update))->performOn(runner, qvVPN::Requester{1000, 7, {}});
    EXPECT_EQ(runner.calls,
              (std::vector<std::string>{"stop", "cancel", "performUpdate /u/installer /u/args uid 1000 connection 7"}));
}

// The update request acts for the requester the receiving program lists beside the runner;
// without one it is not performed.
TEST(RequestsPerformed, AnUpdateGoesToTheRunnerWithTheListedRequester) {
    qvVPN::PerformUpdateCommand update;
    update.setInstallerArgument("/u/args");
    update.setInstallerPath("/u/installer");
    FakeRunner runner;
    RecordingResponder anonymous;
    anonymous.addService<qvVPN::Runner>(runner);
    // This responder lists a runner but no Requester, so the update must not reach the runner.
    readAs<qvVPN::PerformUpdateCommand>(documentOf(update))->doPerform(anonymous);
    EXPECT_TRUE(runner.calls.empty());
    RecordingResponder responder;
    responder.addService<qvVPN::Runner>(runner);
    qvVPN::Requester requester{1000, 3, {}};
    // With a Requester listed beside the runner, the same document now reaches it, carrying that
    // requester's uid and connection.
    responder.addService<qvVPN::Requester>(requester);
    readAs<qvVPN::PerformUpdateCommand>(documentOf(update))->doPerform(responder);
    EXPECT_EQ(runner.calls, std::vector<std::string>{"performUpdate /u/installer /u/args uid 1000 connection 3"});
}

// The requests find the runner among the service's services by its type.
TEST(RequestsPerformed, ReachTheRunnerListedInTheResponder) {
    qvVPN::Service runner;
    qvTEST::EventLog errors;
    // The runner reports a refused update through this signal with the requester, so the
    // connection number shows whose request failed.
    runner.updateError().connect([&](const qvVPN::Requester& requester, const std::string&) {
        errors.add("connection " + std::to_string(requester.connection));
    });
    RecordingResponder responder;
    responder.addService<qvVPN::Runner>(runner);
    qvVPN::Requester requester{1000, 5, {}};
    responder.addService<qvVPN::Requester>(requester);

    qvVPN::PerformUpdateCommand update;
    // In a folder that exists but outside the update folder: refused with updateError.
    update.setInstallerPath("/tmp/quenvar-no-such-installer");
    update.setInstallerArgument("/tmp/quenvar-no-such-args");
    readAs<qvVPN::PerformUpdateCommand>(documentOf(update))->doPerform(responder);
    // waitFor waits for the report instead of reading the log at once.
    EXPECT_EQ(errors.waitFor(1), std::vector<std::string>{"connection 5"}) << "a refused installer is reported by the runner";

    // Nothing runs: stop and cancel return at once and change nothing.
    readAs<qvVPN::StopCommand>(documentOf(qvVPN::StopCommand()))->doPerform(responder);
    readAs<qvVPN::CancelCommand>(documentOf(qvVPN::CancelCommand()))->doPerform(responder);
    // Nothing was started, so the service is still Stopped after the stop and the cancel.
    EXPECT_EQ(runner.state(), qvVPN::Service::State::Stopped);
    // None of these requests is answered through the responder.
    EXPECT_TRUE(responder.sent.empty());
}

}  // namespace
