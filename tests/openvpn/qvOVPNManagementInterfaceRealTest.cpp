// The management interface driving a real OpenVPN 2.6 client against the test rig's servers:
// the whole conversation of a connect and a stop as OpenVPN really sends it, credentials that
// need quoting, and a refused password.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "qvCORSettings.h"
#include "qvOVPNTestConversation.h"
#include "qvTESTChildProcess.h"
#include "qvTESTLogCapture.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTTempFolder.h"

namespace {

using qvOVPNTest::Conversation;
using qvTEST::OpenVPNRig;
using std::chrono::seconds;
using Lines = std::vector<std::string>;

// A password OpenVPN's management parser would cut at the blank or refuse for the quote,
// unless the interface quotes it.
constexpr char kAwkwardPassword[] = "p w\"q\\z 'x";

class RealManagement : public ::testing::TestWithParam<OpenVPNRig::Protocol> {
protected:
    static void SetUpTestSuite() {
        rig_.start(true);
        // The rig's account check reads the password file at every login.
        if (rig_ && rig_.error().empty()) {
            std::ofstream(rig_->folder().string() + "/password", std::ios::trunc) << kAwkwardPassword;
        }
    }
    static void TearDownTestSuite() { rig_.stop(); }
    void SetUp() override {
        QV_REQUIRE_OPENVPN_RIG();
        // The interface listens in this program's namespace, which must be the rig's client host.
        QV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(rig_.error().empty()) << rig_.error();
    }

    // Starts OpenVPN as the service does: as the management client of the interface's port.
    ::testing::AssertionResult startOpenVPN(uint16_t port, OpenVPNRig::Protocol protocol) {
        const bool udp = protocol == OpenVPNRig::Protocol::UDP;
        const auto config = temp_.write(
            "client.ovpn", std::string(OpenVPNRig::kClientTemplate) + "proto " + (udp ? "udp" : "tcp-client") +
                               "\nremote " + rig_->serverAddress() + " " + std::to_string(OpenVPNRig::port(protocol)) +
                               "\nca " + rig_->caFile().string() + "\nconnect-retry-max 1\n");
        const std::vector<std::string> argv = {qvCOR::setting(qvCOR::Setting::OpenVPNBinary),
                                               "--config", config.string(),
                                               "--management", "127.0.0.1", std::to_string(port),
                                               "--management-client", "--management-query-passwords"};
        if (!process_.start(rig_->clientCommand(argv), (temp_.path() / "client.log").string()))
            return ::testing::AssertionFailure() << process_.error();
        return ::testing::AssertionSuccess();
    }

    std::string clientLog() const { return "\n--- client log ---\n" + qvTEST::TempFolder::read(temp_.path() / "client.log"); }

    static qvTEST::SharedOpenVPNRig rig_;
    qvTEST::TempFolder temp_;
    qvTEST::ChildProcess process_;
};

qvTEST::SharedOpenVPNRig RealManagement::rig_;

std::vector<std::string> statesOf(const std::vector<std::string>& events) {
    std::vector<std::string> states;
    for (const std::string& e : events)
        if (e.rfind("state:", 0) == 0) states.push_back(e);
    return states;
}

TEST_P(RealManagement, ConnectAndStopWithAQuotedPassword) {
    qvTEST::LogCapture log;
    Conversation conversation(rig_->credentials().user, kAwkwardPassword);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(startOpenVPN(port, GetParam()));
    ASSERT_TRUE(conversation.waitForEvent("state:7", std::chrono::seconds(20))) << clientLog();
    conversation.interface().stop();
    ASSERT_TRUE(conversation.ended(std::chrono::seconds(10))) << clientLog();
    ASSERT_TRUE(process_.wait(seconds(10))) << clientLog();
    EXPECT_EQ(process_.exitCode(), 0) << clientLog();

    const auto events = conversation.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "connected");
    EXPECT_EQ(events.back(), "stopped");
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "info:OpenVPN Management Interface Version 5 -- type 'help' for more info"),
              events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "ready"), 1);
    EXPECT_TRUE(conversation.logOnFuture().get());
    const Lines states = statesOf(events);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], "state:7");
    EXPECT_EQ(states.back(), "state:10");
    EXPECT_FALSE(conversation.hasEvent("authfail"));

    // Every line OpenVPN sent was understood; OpenVPN's RESOLVE state is not one of ours.
    for (const std::string& warning : log.messages("openvpn", "WARN")) {
        EXPECT_EQ(warning.rfind("Got back Unknown OpenVPN state from: '", 0), 0u) << warning;
    }
    EXPECT_TRUE(log.contains("INFO", "<openvpn>", "Initialization Sequence Completed"));
    EXPECT_TRUE(log.contains("DEBUG", "<openvpn>", "MANAGEMENT: CMD 'username [...]'"));
    EXPECT_FALSE(log.anyMessageContains(kAwkwardPassword));
    EXPECT_FALSE(log.anyMessageContains("\"qvtest\""));
}

TEST_P(RealManagement, WrongPasswordRaisesAuthenticationFailed) {
    Conversation conversation(rig_->credentials().user, "wrong password");
    conversation.interface().setKeepListening(false);
    const uint16_t port = conversation.begin();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(startOpenVPN(port, GetParam()));
    ASSERT_TRUE(conversation.waitForEvent("authfail", std::chrono::seconds(20))) << clientLog();
    // OpenVPN ends by itself and closes the connection; with keep-listening clear so do we.
    ASSERT_TRUE(conversation.ended(std::chrono::seconds(10))) << clientLog();
    ASSERT_TRUE(process_.wait(seconds(10))) << clientLog();
    EXPECT_EQ(process_.exitCode(), 0) << clientLog();
    EXPECT_EQ(statesOf(conversation.events()).back(), "state:10");
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealManagement,
                         ::testing::Values(OpenVPNRig::Protocol::UDP, OpenVPNRig::Protocol::TCP),
                         [](const ::testing::TestParamInfo<OpenVPNRig::Protocol>& info) {
                             return info.param == OpenVPNRig::Protocol::UDP ? std::string("UDP") : std::string("TCP");
                         });

}  // namespace
