// The management interface against a scripted OpenVPN over loopback: the handshake order, the
// password answers, stopping in every state, the queue when OpenVPN goes away, and every kind of
// real-time message.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <future>
#include <thread>

#include "qvCORLog.h"
#include "qvCORLogBudget.h"
#include "qvOVPNManagementInterfaceImpl.h"
#include "qvOVPNModelException.h"
#include "qvOVPNTestConversation.h"
#include "qvTESTFakeOpenVPN.h"
#include "qvTESTLogCapture.h"

namespace {

using qvOVPN::ManagementInterface;
using qvOVPNTest::Conversation;
using qvTEST::FakeOpenVPN;
using Milliseconds = std::chrono::milliseconds;
using Lines = std::vector<std::string>;

constexpr char kUser[] = "jo doe";
constexpr char kPassword[] = "p\"w d\\x";
// As the interface must write them: double quotes, backslash before '"' and '\'.
constexpr char kUserLine[] = "username 'Auth' \"jo doe\"";
constexpr char kPasswordLine[] = "password 'Auth' \"p\\\"w d\\\\x\"";
constexpr char kInfo[] = ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info";
constexpr char kNeedAuth[] = ">PASSWORD:Need 'Auth' username/password";
constexpr char kStateOnReply[] = "SUCCESS: real-time state notification set to ON";
constexpr char kLogOnReply[] = "SUCCESS: real-time log notification set to ON";

bool isCancelled(const std::shared_future<bool>& future) {
    if (!future.valid() || future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return false;
    try {
        future.get();
    } catch (const qvOVPN::Model::Exception& e) {
        return std::string(e.what()) == "Cancelled";
    }
    return false;
}

std::vector<std::string> statesOf(const std::vector<std::string>& events) {
    std::vector<std::string> states;
    for (const std::string& e : events)
        if (e.rfind("state:", 0) == 0) states.push_back(e);
    return states;
}

TEST(ManagementInterface, HandshakeOrderConnectAndStop) {
    qvTEST::LogCapture log;
    Conversation conversation(kUser, kPassword);
    EXPECT_EQ(conversation.interface().port(), 0);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    EXPECT_EQ(conversation.interface().port(), port);

    FakeOpenVPN openvpn;
    openvpn.playConnect(kUserLine, kPasswordLine)
        .send(">LOG:1765700000,D,MANAGEMENT: CMD 'username \"Auth\" jo doe'")
        .playTerminate();
    openvpn.start(port);
    ASSERT_TRUE(conversation.waitForEvent("state:7")) << openvpn.failure();
    ASSERT_TRUE(conversation.waitForEvent("log:16:MANAGEMENT: CMD 'username [...]'"));
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Ready);
    conversation.interface().stop();

    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());
    EXPECT_EQ(openvpn.received(), (Lines{"state on", "log on", kUserLine, kPasswordLine, "signal SIGTERM"}));
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Idle);
    EXPECT_EQ(conversation.interface().port(), 0);
    EXPECT_TRUE(conversation.logOnFuture().get());

    const auto events = conversation.events();
    // The STATE record repeated inside a LOG line is not a second state; RESOLVE is not one we know.
    EXPECT_EQ(statesOf(events), (Lines{"state:2", "state:3", "state:4", "state:5", "state:7", "state:10"}));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "Got back Unknown OpenVPN state from: '1765700000,RESOLVE,,,,,,'"));
    EXPECT_EQ(events.front(), "connected");
    EXPECT_EQ(events.back(), "stopped");
    EXPECT_TRUE(conversation.hasEvent("ready"));
    EXPECT_TRUE(conversation.hasEvent("info:OpenVPN Management Interface Version 5 -- type 'help' for more info"));
    EXPECT_TRUE(log.contains("INFO", "<openvpn>", "Initialization Sequence Completed"));
    EXPECT_FALSE(log.anyMessageContains("jo doe"));
    EXPECT_FALSE(log.anyMessageContains("p\"w"));
}

class VerificationFailed : public ::testing::TestWithParam<const char*> {};

TEST_P(VerificationFailed, RaisesTheFailureAndSendsNothingMore) {
    Conversation conversation(kUser, kPassword);
    conversation.interface().setKeepListening(false);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    openvpn.playGreeting()
        .answer(kUserLine, "SUCCESS: 'Auth' username entered, but not yet verified")
        .answer(kPasswordLine, "SUCCESS: 'Auth' password entered, but not yet verified")
        .send(std::string(">PASSWORD:") + GetParam())
        .send(">STATE:1765700000,EXITING,auth-failure,,,,,")
        .expectNothing(Milliseconds(100));
    openvpn.start(port);
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    // OpenVPN closed the connection and may not come back: the conversation ends by itself.
    ASSERT_TRUE(conversation.ended());
    const auto events = conversation.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "authfail"), 1);
    EXPECT_EQ(openvpn.received(), (Lines{"state on", "log on", kUserLine, kPasswordLine}));
    EXPECT_EQ(events.back(), "stopped");
}

INSTANTIATE_TEST_SUITE_P(Reasons, VerificationFailed,
                         ::testing::Values("Verification Failed: 'Auth'",
                                           "Verification Failed: 'Auth' ['AUTH_FAILED,account expired']"));

TEST(ManagementInterface, StopBeforeOpenVPNConnectedEndsStart) {
    Conversation conversation(kUser, kPassword);
    ASSERT_NE(conversation.begin(), 0);
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Listening);
    // Queued while nobody is connected: cancelled when the conversation ends.
    const auto signal = conversation.interface().sendSignal(qvOVPN::Command::Signal::Hup);
    conversation.interface().stop();
    ASSERT_TRUE(conversation.ended());
    EXPECT_EQ(conversation.events(), (Lines{"stopped"}));
    EXPECT_TRUE(isCancelled(signal));
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Idle);
    EXPECT_EQ(conversation.interface().port(), 0);
}

// Commands are written without waiting for the replies before them (OpenVPN answers in order):
// the opening goes out at once. A stop while they await their replies writes SIGTERM after
// them; "quit" is never written.
TEST(ManagementInterface, CommandsGoOutAtOnceAndAStopWritesSigtermAfterThoseInFlight) {
    Conversation conversation(kUser, kPassword);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    openvpn.send(kInfo)
        .send(kNeedAuth)
        .expect("state on")
        .expect("log on")
        .expect(kUserLine)
        .expect(kPasswordLine)
        .hold()
        .send(kStateOnReply)
        .send(kLogOnReply)
        .send("SUCCESS: 'Auth' username entered, but not yet verified")
        .send("SUCCESS: 'Auth' password entered, but not yet verified")
        .playTerminate();
    openvpn.start(port);
    ASSERT_TRUE(openvpn.waitForReceived(4)) << "the opening waits for no reply";
    conversation.interface().stop();
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Stopping);
    openvpn.release();
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());
    EXPECT_EQ(openvpn.received(), (Lines{"state on", "log on", kUserLine, kPasswordLine, "signal SIGTERM"}));
    const auto logOn = conversation.logOnFuture();
    ASSERT_EQ(logOn.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(logOn.get()) << "each reply went to its own command";
}

TEST(ManagementInterface, ConnectionEndCancelsTheQueueAndListensAgain) {
    qvTEST::LogCapture log;
    Conversation conversation(kUser, kPassword);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    {
        FakeOpenVPN first;
        first.send(kInfo).send(kNeedAuth).expect("state on").close();
        first.start(port);
        ASSERT_TRUE(first.finished()) << first.failure();
    }
    ASSERT_TRUE(conversation.waitForEvent("disconnected"));
    EXPECT_TRUE(isCancelled(conversation.logOnFuture()));
    EXPECT_TRUE(log.contains("DEBUG", "openvpn", "ManagementInterface onClientDisconnected: Listening again."));
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Listening);

    // OpenVPN restarts and connects again: served from the start.
    FakeOpenVPN second;
    second.playConnect(kUserLine, kPasswordLine).playTerminate();
    second.start(port);
    ASSERT_TRUE(conversation.waitForEvent("state:7")) << second.failure();
    conversation.interface().stop();
    ASSERT_TRUE(second.finished()) << second.failure();
    ASSERT_TRUE(conversation.ended());
    EXPECT_EQ(second.received(), (Lines{"state on", "log on", kUserLine, kPasswordLine, "signal SIGTERM"}));
}

// Credentials OpenVPN cannot take (qvOVPNCommandCredential.h) are never sent: the attempt ends
// as a refused password ends, and the log tells which one and why, without it.
TEST(ManagementInterface, CredentialsOpenVPNCannotTakeAreRefusedUnsent) {
    struct Case {
        std::string user, password;
        const char* warning;
    };
    const Case cases[] = {
        {"jo\r\nsignal SIGTERM", kPassword, "the user name holds a line break, NUL or other control character."},
        {kUser, "tab\tbed", "the password holds a line break, NUL or other control character."},
        {std::string(257, 'u'), kPassword, "the user name is longer than the 256 bytes OpenVPN takes."},
        {kUser, std::string(300, 'p'), "the password is longer than the 256 bytes OpenVPN takes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        qvTEST::LogCapture log;
        Conversation conversation(c.user, c.password);
        conversation.interface().setKeepListening(false);
        const uint16_t port = conversation.begin();
        ASSERT_NE(port, 0);
        FakeOpenVPN openvpn;
        openvpn.playGreeting()
            // In place of the credentials, OpenVPN (which would wait for them) is told to end;
            // its FATAL about the missing credentials is our own doing and raises nothing.
            .answer("signal SIGTERM", "SUCCESS: signal SIGTERM thrown")
            .send(">FATAL:ERROR: could not read Auth username/password/ok/string from management interface")
            .expectNothing(Milliseconds(100));
        openvpn.start(port);
        ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
        ASSERT_TRUE(conversation.ended());
        EXPECT_TRUE(conversation.hasEvent("authfail"));
        EXPECT_FALSE(conversation.hasEvent(
            "fatal:ERROR: could not read Auth username/password/ok/string from management interface"));
        EXPECT_TRUE(log.contains("WARN", "openvpn", std::string("Credentials for OpenVPN refused: ") + c.warning));
    }
}

// Whatever OpenVPN quotes back of a credential, as a reply, a LOG message or a line nobody
// expects, reaches no log line: each line is masked as it arrives.
TEST(ManagementInterface, LinesQuotingACredentialAreMaskedBeforeAnythingLogsThem) {
    qvTEST::LogCapture log;
    const std::string tooLong = "Options error: Parameter at TCP:0 is too long (256 chars max): ";
    Conversation conversation(kUser, kPassword);
    conversation.interface().setKeepListening(false);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    openvpn.playGreeting()
        .answer(kUserLine, "ERROR: " + tooLong + "jo doe")
        .answer(kPasswordLine, "SUCCESS: 'Auth' password entered, but not yet verified")
        .send(">LOG:1700000000,N," + tooLong + "jo doe")
        .send(">LOG:1700000000,D,MANAGEMENT: CMD 'username \"Auth\" \"jo doe\"'")
        .send("ERROR: " + tooLong + "jo doe")
        .send(">NOSUCH:" + tooLong + "jo doe")
        .send(">STATE:1700000001,EXITING,SIGTERM,,")
        .close();
    openvpn.start(port);
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());
    EXPECT_TRUE(log.contains("WARN", "openvpn", "had error '" + tooLong + "[...]'"));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "line was 'ERROR: " + tooLong + "[...]'"));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "Could not find handler for OpenVPN real time message: >NOSUCH:"));
    EXPECT_TRUE(conversation.hasEvent("log:2:" + tooLong + "[...]"));
    EXPECT_TRUE(conversation.hasEvent("log:16:MANAGEMENT: CMD 'username [...]'"));
    EXPECT_FALSE(log.anyMessageContains("jo doe"));
}

TEST(ManagementInterface, EmptyCredentialsAreNotSent) {
    qvTEST::LogCapture log;
    Conversation conversation("", "");
    conversation.interface().setKeepListening(false);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    openvpn.playGreeting()
        .expectNothing(Milliseconds(100));
    openvpn.start(port);
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());
    EXPECT_TRUE(log.contains("WARN", "openvpn", "Username requested from OpenVPN, but not provided"));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "Password requested from OpenVPN, but not provided"));
    EXPECT_FALSE(conversation.hasEvent("authfail"));
}

// What each kind of line OpenVPN may send leads to: a signal (recorded event) or a warning.
struct MessageCase {
    const char* line;
    const char* event;    // expected recorded event, or empty
    const char* warning;  // expected WARN text of the "openvpn" logger, or empty
};

const MessageCase kMessages[] = {
    {">FATAL:All connections have been connect-retry-max (2) times unsuccessful, exiting",
     "fatal:All connections have been connect-retry-max (2) times unsuccessful, exiting", ""},
    {">INFO:a:b", "info:a:b", ""},
    {">STATE:1765700000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1", "state:7", ""},
    {">STATE:1765700000,RECONNECTING,init_instance,,", "state:9", ""},
    {">STATE:1765700000,RECONNECTING,ping-restart,,", "state:8", ""},
    {">STATE:1765700000,CONNECTED,SUCCESS", "", "Unexpected state response: '1765700000,CONNECTED,SUCCESS'"},
    {">STATE:1765700000,connected,SUCCESS,,", "", "Got back Unknown OpenVPN state from: '1765700000,connected,SUCCESS,,'"},
    {">LOG:1765700000,W,a, b,c", "log:8:a, b,c", ""},
    {">LOG:1765700000,,MANAGEMENT: >STATE:1765700000,WAIT,,,,,,", "log:0:MANAGEMENT: >STATE:1765700000,WAIT,,,,,,", ""},
    {">LOG:1765700000,D,MANAGEMENT: CMD 'username \"Auth\" jo'", "log:16:MANAGEMENT: CMD 'username [...]'", ""},
    {">LOG:not a log line", "", ""},
    {">HOLD:Waiting for hold release:0", "", "Unimplemented command 'hold' Waiting for hold release:0"},
    {">ECHO:1765700000,forget-passwords", "", "Unimplemented command 'echo' 1765700000,forget-passwords"},
    {">BYTECOUNT:1024,2048", "", "Could not find handler for OpenVPN real time message: >BYTECOUNT:1024,2048"},
    {">NOCOLON", "", "Could not find ':' delimiter in OpenVPN real time message: >NOCOLON"},
    {">:text", "", "No command name found in OpenVPN real time message: >:text"},
    {"SUCCESS: nobody asked", "",
     "Received command output line from management console, but no active command.  line was 'SUCCESS: nobody asked'"},
    {"", "", "Received command output line from management console, but no active command.  line was ''"},
    {">PASSWORD:Auth-Token:SECRET-TOKEN", "", "Unknown contents for PASSWORD message: Auth-Token:[...]"},
    {">PASSWORD:Verification Failed: 'Auth' ['AUTH_FAILED']", "authfail", ""},
    {">PASSWORD:Need 'Auth' username/password", "ready", ""},
};

TEST(ManagementInterface, RealTimeMessages) {
    qvTEST::LogCapture log;
    Conversation conversation(kUser, kPassword);
    conversation.interface().setKeepListening(false);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    for (const MessageCase& c : kMessages) openvpn.send(c.line);
    openvpn.send(">INFO:end of table").expect("state on");
    openvpn.start(port);
    ASSERT_TRUE(conversation.waitForEvent("info:end of table"));
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());

    for (const MessageCase& c : kMessages) {
        if (*c.event) {
            EXPECT_TRUE(conversation.hasEvent(c.event)) << c.line;
        }
        if (*c.warning) {
            EXPECT_TRUE(log.contains("WARN", "openvpn", c.warning)) << c.line;
        }
    }
    const auto events = conversation.events();
    // Only lines that begin with ">STATE:" are states; a LOG line that does not parse is dropped.
    EXPECT_EQ(statesOf(events), (Lines{"state:7", "state:9", "state:8"}));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("log:", 0) == 0; }),
              3);
    EXPECT_FALSE(log.anyMessageContains("SECRET-TOKEN"));
    EXPECT_FALSE(log.anyMessageContains("jo'"));
}

// What OpenVPN says of itself (its log, its echo, a message we take no notice of) is OpenVPN's in
// the log's budget, charged to the starter's tunnels: a flood of such lines at a member's tunnel
// (datagrams from anyone at its port) leaves the member's share whole, and its own state lines
// logged.
TEST(ManagementInterface, OpenVPNsLinesAreNotChargedToTheStarter) {
    using Budget = qvCOR::LogBudget;
    const Budget::Clock::time_point now{};
    Budget budget{[&] { return now; }};
    const Budget::Source member = Budget::Source::member(1000);
    qvTEST::LogCapture log;
    Conversation conversation(kUser, kPassword);
    conversation.interface().stateChanged().connect(
        [](qvOVPN::Model::State::Value value) { QV_LOG_INFO("vpn", "the starter's state " << value); });
    const uint16_t port = conversation.begin(Budget::Cause{member, &budget});
    ASSERT_NE(port, 0);
    FakeOpenVPN openvpn;
    for (std::size_t i = 0; i < Budget::kMemberShare.lines + 50; ++i) {
        const std::string from = "[AF_INET]127.0.0.1:" + std::to_string(40000 + i);
        openvpn.send(">LOG:1765700000,W,Incoming packet rejected from " + from + "[2], expected peer address")
            .send(">ECHO:1765700000," + from)
            .send(">BYTECOUNT:" + std::to_string(i) + ",0");
    }
    openvpn.send(">STATE:1765700000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1").send(">INFO:end of flood");
    openvpn.expect("signal SIGTERM");
    openvpn.start(port);
    ASSERT_TRUE(conversation.waitForEvent("info:end of flood"));
    conversation.interface().stop();
    ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
    ASSERT_TRUE(conversation.ended());

    EXPECT_TRUE(log.contains("INFO", "vpn", "the starter's state 7"));
    EXPECT_LE(log.messages("<openvpn>").size() + log.messages("openvpn", "WARN").size(),
              Budget::kTunnelReserve.lines + Budget::kOpenVPNShare.lines);
    for (std::size_t i = 0; i < Budget::kMemberShare.lines / 2; ++i) EXPECT_TRUE(budget.admit(member, 0).log) << i;
}

TEST(ManagementInterface, ListensOnTheConfiguredPort) {
    Conversation probe(kUser, kPassword);
    const uint16_t free = probe.begin();  // a port the system found free
    ASSERT_NE(free, 0);
    probe.interface().stop();
    ASSERT_TRUE(probe.ended());

    Conversation conversation(kUser, kPassword);
    conversation.interface().setPort(free);
    EXPECT_EQ(conversation.interface().port(), free);
    EXPECT_EQ(conversation.begin(), free);
    // A second start while the conversation runs does nothing.
    conversation.interface().start(kUser, kPassword);
    EXPECT_EQ(conversation.interface().state(), ManagementInterface::State::Listening);

    // The port is taken now: a second interface's start throws and leaves it idle.
    ManagementInterface second;
    second.setPort(free);
    EXPECT_THROW(second.start(kUser, kPassword), boost::system::system_error);
    EXPECT_EQ(second.state(), ManagementInterface::State::Idle);
}

// OpenVPN's connection completing after a stop that has not yet closed the listening socket
// (the two meet on the interface's thread in either order): OpenVPN is told to end at once.
// The public interface cannot force that order, so the state is moved as such a stop moves it
// (without the stop's posted end of listening).
TEST(ManagementInterfaceImpl, OpenVPNConnectingWhileStoppingIsToldToEnd) {
    ManagementInterface::Impl impl;
    std::promise<uint16_t> listening;
    impl.started.connect([&](uint16_t port) {
        impl.apply(ManagementInterface::Impl::Event::Stop);
        listening.set_value(port);
    });
    bool connectedRaised = false;
    impl.clientConnected.connect([&] { connectedRaised = true; });
    std::thread conversation([&] { impl.start(kUser, kPassword); });
    auto port = listening.get_future();
    if (port.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        impl.stop();
        conversation.join();  // joined before the test ends
        FAIL() << "the interface did not listen";
    }

    FakeOpenVPN openvpn;
    openvpn.playTerminate();
    openvpn.start(port.get());
    const bool finished = openvpn.finished();
    if (!finished) impl.stop();
    conversation.join();
    ASSERT_TRUE(finished) << openvpn.failure();
    EXPECT_EQ(openvpn.received(), (Lines{"signal SIGTERM"}));
    EXPECT_FALSE(connectedRaised);
}

}  // namespace
