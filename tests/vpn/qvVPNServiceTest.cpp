// The VPN runner and its connect task against the scripted OpenVPN stand-in: what the clients
// hear (the runner's signals, in order), what OpenVPN is told, that OpenVPN is always collected,
// and that no request hangs its caller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "qvCORLogBudget.h"
#include "qvOVPNManagementInterface.h"
#include "qvTESTScopedEnvironment.h"
#include "qvVPNConnectToVPNServerTask.h"
#include "qvVPNOpenVPNOutput.h"
#include "qvVPNServiceTestSupport.h"

namespace qvVPNTest {
namespace {

using qvVPN::Service;

const std::vector<qvNET::Endpoint> kEndpoints = {endpoint("10.0.0.1", 1194, qvNET::Endpoint::kProtocolUDP),
                                                 endpoint("10.0.0.2", 443, qvNET::Endpoint::kProtocolTCP)};

// Sets an environment variable for the life of the object.
using ScopedEnv = qvTEST::ScopedEnvironment;

using Runner = RunnerTest;

TEST_F(Runner, ConnectThenStopReportsConnectedThenDisconnectedThenStopped) {
    EXPECT_EQ(service->state(), Service::State::Stopped);
    // The stand-in connects only when released, so the attempt is still under way when start returns.
    service->start(kCredentials, kEndpoints, connection("#fake hold\n" + connectScript() + "#fake terminate\n"));
    EXPECT_TRUE(service->isConnecting());
    releaseFake();
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    // The first endpoint of the request, whichever block OpenVPN used.
    EXPECT_EQ(recorder->events(), Lines{"connected:10.0.0.1:1194"});
    EXPECT_TRUE(service->isRunning());
    EXPECT_FALSE(service->isConnecting());

    service->stop();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(processGone(fakePid()));
    EXPECT_EQ(fakeFailure(), "");
    EXPECT_EQ(fakeReceived(), (Lines{"state on", "log on", kUserLine, kPasswordLine, "signal SIGTERM"}));
    EXPECT_TRUE(log.contains("INFO", "vpn", "Attempting to connect to 10.0.0.1:1194"));
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN disconnected with status 0"));
    EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: VPN Shutdown properly"));
    EXPECT_TRUE(log.contains("INFO", "<openvpn>", "Initialization Sequence Completed"));
    EXPECT_FALSE(log.anyMessageContains(kCredentials.second));

    // OpenVPN was told what the service decides, and nothing else.
    const Lines arguments = fakeArguments();
    const auto has = [&](const Lines& run) { return std::search(arguments.begin(), arguments.end(), run.begin(), run.end()) != arguments.end(); };
    EXPECT_TRUE(has({"--cd", (temp.path() / "template").string()}));
    EXPECT_TRUE(has({"--config", configFile().string()}));
    EXPECT_TRUE(has({"--management", "127.0.0.1"}));
    EXPECT_TRUE(has({"--management-query-passwords", "--management-client", "--single-session", "--ping", "10",
                     "--ping-restart", "15", "--mute", "50"}));
    const std::string config = qvTEST::TempFolder::read(configFile());
    EXPECT_NE(config.find("<connection>\nremote 10.0.0.1\nport 1194\nproto udp\n</connection>"), std::string::npos);
    EXPECT_NE(config.find("hand-window 15\n"), std::string::npos);
    // No connect-retry-max: OpenVPN would apply it again after an outage of the tunnel.
    EXPECT_NE(config.find("proto tcp-client\nconnect-retry 3\nconnect-timeout 12\n</connection>"), std::string::npos);
    EXPECT_EQ(config.find("connect-retry-max"), std::string::npos);

    // The runner is ready for the next connection.
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(4)) << fakeFailure();
    service->stop(5000);
    EXPECT_EQ(recorder->events().size(), 6u);
    EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: VPN Shutdown properly within 5000 milliseconds."));
}

// Attempts that end without a tunnel: the cause's own signal (if any), then disconnected and
// stopped; OpenVPN is collected and the runner is Stopped again.
struct FailedAttempt {
    const char* name;
    std::string script;
    Lines events;
};

class FailedAttempts : public RunnerTest, public ::testing::WithParamInterface<FailedAttempt> {};

TEST_P(FailedAttempts, EndWithDisconnectedThenStopped) {
    service->start(kCredentials, kEndpoints, connection(GetParam().script));
    ASSERT_TRUE(recorder->waitFor("stopped")) << fakeFailure();
    EXPECT_EQ(recorder->events(), GetParam().events);
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_TRUE(processGone(fakePid()));
    EXPECT_EQ(fakeFailure(), "");
    EXPECT_TRUE(log.contains("INFO", "vpn", "No connectable VPN servers!"));
}

const std::string kOpening = std::string(">INFO:OpenVPN Management Interface Version 5\n") +
                             "#fake send >PASSWORD:Need 'Auth' username/password\n" +
                             "#fake answer state on => SUCCESS: real-time state notification set to ON\n" +
                             "#fake answer log on => SUCCESS: real-time log notification set to ON\n" +
                             "#fake answer " + kUserLine + " => SUCCESS: 'Auth' username entered, but not yet verified\n" +
                             "#fake answer " + kPasswordLine + " => SUCCESS: 'Auth' password entered, but not yet verified\n";

INSTANTIATE_TEST_SUITE_P(
    Fake, FailedAttempts,
    ::testing::Values(
        FailedAttempt{"AuthenticationFailure",
                      "#fake send " + kOpening + "#fake send >PASSWORD:Verification Failed: 'Auth'\n" +
                          "#fake send >STATE:1765700000,EXITING,auth-failure,,,,,\n",
                      {"authfail", "disconnected", "stopped"}},
        FailedAttempt{"FatalMessage",
                      "#fake send " + kOpening + "#fake send >FATAL:Cannot open TUN/TAP dev /dev/net/tun\n",
                      {"fatal:Cannot open TUN/TAP dev /dev/net/tun", "disconnected", "stopped"}},
        // Never a connection after a refusal, even when OpenVPN then says CONNECTED.
        FailedAttempt{"ConnectedAfterAuthenticationFailure",
                      "#fake send " + kOpening + "#fake send >PASSWORD:Verification Failed: 'Auth'\n" +
                          "#fake send >STATE:1765700000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,\n" +
                          "#fake terminate\n",
                      {"authfail", "disconnected", "stopped"}},
        // Every server failed: OpenVPN gives up and closes its connection.
        FailedAttempt{"OpenVPNGivesUp",
                      "#fake send " + kOpening + "#fake send >STATE:1765700000,EXITING,connection-failed,,,,,\n",
                      {"disconnected", "stopped"}}),
    [](const ::testing::TestParamInfo<FailedAttempt>& info) { return std::string(info.param.name); });

// A first attempt gives each server of the list two tries (RECONNECTING states before
// CONNECTED), then OpenVPN is told to end; fewer failures still lead to a connection, and an
// established tunnel is the runner's, reconnecting without a bound.
TEST_F(Runner, AFirstAttemptEndsAfterEachServerHadTwoTriesAndATunnelRetriesWithoutBound) {
    std::string fourFailures, sixRestarts;
    for (int i = 0; i < 4; ++i) fourFailures += "#fake send >STATE:1765700000,RECONNECTING,connection-failed,,,,,\n";
    for (int i = 0; i < 6; ++i) sixRestarts += "#fake send >STATE:1765700001,RECONNECTING,ping-restart,,,,,\n";
    service->start(kCredentials, kEndpoints, connection("#fake send " + kOpening + fourFailures + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("stopped")) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"disconnected", "stopped"}));
    EXPECT_EQ(fakeFailure(), "");
    EXPECT_EQ(fakeReceived().back(), "signal SIGTERM");
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN failed 4 connection attempts over the servers of the list"));

    recorder = std::make_unique<Recorder>(*service);
    const std::string threeFailures = fourFailures.substr(fourFailures.find('\n') + 1);
    service->start(kCredentials, kEndpoints,
                   connection("#fake send " + kOpening + threeFailures +
                              "#fake send >STATE:1765700000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,\n" + sixRestarts +
                              "#fake send >STATE:1765700002,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,\n" +
                              "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(8)) << fakeFailure();
    EXPECT_TRUE(service->isRunning());
    service->stop();
    const Lines events = recorder->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "reconnecting"), 6);
    EXPECT_EQ(events.back(), "stopped");
    const Lines received = fakeReceived();
    EXPECT_EQ(std::count(received.begin(), received.end(), "signal SIGTERM"), 1) << "only the stop's";
}

// An OpenVPN that ends before it reaches the management port (it refused its configuration)
// ends the attempt at once, its exit being the attempt's FATAL; the runner takes the next start.
TEST_F(Runner, AnOpenVPNThatEndsBeforeTheManagementPortEndsTheAttemptAtOnce) {
    for (const auto& [program, code] : {std::make_pair("/bin/false", 1), std::make_pair("/bin/true", 0)}) {
        SCOPED_TRACE(program);
        recorder = std::make_unique<Recorder>(*service);
        // The default deadline is ten minutes: the attempt must not wait for it.
        service->start(kCredentials, kEndpoints, connection("", program));
        ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(10000))) << logText(log);
        EXPECT_EQ(recorder->events(), (Lines{"fatal:OpenVPN ended (exit code " + std::to_string(code) +
                                                 ") before it reached the management interface",
                                             "disconnected", "stopped"}));
        EXPECT_EQ(service->state(), Service::State::Stopped);
    }
}

// Credentials that cannot go on one line are refused by the service as the server refuses a
// wrong password: the attempt ends at once with authenticationFailed, disconnected and
// stopped; OpenVPN, which was waiting for them, is told to end, and its FATAL about them is
// only logged.
TEST_F(Runner, CredentialsTheManagementLayerRefusesEndTheAttemptAtOnce) {
    service->start({"jo\ndoe", "pw"}, kEndpoints,
                   connection(std::string("#fake send >INFO:OpenVPN Management Interface Version 5\n") +
                              "#fake send >PASSWORD:Need 'Auth' username/password\n" +
                              "#fake answer state on => SUCCESS: real-time state notification set to ON\n" +
                              "#fake answer log on => SUCCESS: real-time log notification set to ON\n" +
                              "#fake answer signal SIGTERM => SUCCESS: signal SIGTERM thrown\n" +
                              "#fake send >FATAL:ERROR: could not read Auth username/password/ok/string from "
                              "management interface\n#fake close\n#fake exit 1\n"));
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(10000))) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"authfail", "disconnected", "stopped"}));
    EXPECT_EQ(fakeFailure(), "");
    EXPECT_TRUE(processGone(fakePid()));
    EXPECT_TRUE(log.contains("INFO", "openvpn", "OpenVPN ends without the credentials we refused"));
}

// Attempts that cannot begin end at once, without OpenVPN or without a wait.
TEST_F(Runner, AttemptsThatCannotBeginEndAtOnce) {
    struct Case {
        const char* name;
        std::vector<qvNET::Endpoint> endpoints;
        std::string program;
        bool unwritableConfig;
        const char* logged;
    };
    const Case cases[] = {
        {"launch failure", kEndpoints, (temp.path() / "no-such-openvpn").string(), false, "OpenVPN could not be started: "},
        {"no endpoint", {}, "", false, "No VPN server to connect to; OpenVPN is not started."},
        {"configuration not written", kEndpoints, "", true,
         "The OpenVPN configuration could not be written; OpenVPN is not started."},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvAI::AppInfo info = connection("client\n", c.program);
        // Its folder cannot be made: a file of that name is in the way.
        if (c.unwritableConfig)
            info.setPath(qvAI::kOpenVPNTempConfigFilePath, temp.write("in-the-way", "") / "client.ovpn");
        const auto begin = std::chrono::steady_clock::now();
        service->start(kCredentials, c.endpoints, info);
        expected += 2;
        ASSERT_TRUE(recorder->waitForCount(expected, Milliseconds(60000)));
        // Far below the waits such an attempt could meet (the 30 s stop time-out, the connection's).
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        const Lines events = recorder->events();
        EXPECT_EQ(Lines(events.end() - 2, events.end()), (Lines{"disconnected", "stopped"}));
        EXPECT_TRUE(log.contains("", "vpn", c.logged));
        EXPECT_EQ(service->state(), Service::State::Stopped);
    }
    EXPECT_FALSE(log.contains("INFO", "ipc", "Launching process: \"" + std::string(QV_VPN_FAKE_OPENVPN)));
}

TEST_F(Runner, ASecondStartWhileConnectedIsIgnored) {
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("connected:10.0.0.1:1194")) << fakeFailure();
    const pid_t first = fakePid();
    service->start(kCredentials, {endpoint("10.9.9.9", 1194, qvNET::Endpoint::kProtocolUDP)},
                   connection(connectScript() + "#fake terminate\n"));
    EXPECT_EQ(service->state(), Service::State::Connected);
    EXPECT_EQ(fakePid(), first);
    // Cancel while connected is a stop.
    service->cancel();
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_EQ(fakeReceived().back(), "signal SIGTERM");
    EXPECT_TRUE(processGone(first));
}

TEST_F(Runner, RequestsThatDoNotFitTheStateDoNothing) {
    service->stop();
    service->stop(100);
    service->cancel();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(Runner, CancelWhileNegotiatingStopsOpenVPNAndReportsOnlyStopped) {
    service->start(kCredentials, kEndpoints,
                   connection("#fake send " + kOpening + "#fake send >STATE:1765700000,WAIT,,,,,,\n#fake terminate\n"));
    ASSERT_TRUE(log.waitFor("INFO", "vpn", "OpenVPN state: Wait")) << fakeFailure();
    EXPECT_TRUE(service->isConnecting());
    service->cancel();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), Lines{"stopped"});
    EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: Requesting VPN Connection Cancellation..."));
    EXPECT_TRUE(log.contains("INFO", "vpn", "VPNService: VPN Connection Cancelled properly"));
    EXPECT_TRUE(processGone(fakePid()));
    EXPECT_EQ(fakeFailure(), "");
    EXPECT_EQ(fakeReceived().back(), "signal SIGTERM");
}

TEST_F(Runner, CancelBeforeOpenVPNConnectsKillsIt) {
    service->start(kCredentials, kEndpoints, connection("#fake noconnect\n"));
    ASSERT_TRUE(log.waitFor("INFO", "ipc", "Launching process: "));
    const pid_t fake = fakePid();  // running, not connecting
    ASSERT_GT(fake, 0);
    const auto begin = std::chrono::steady_clock::now();
    service->cancel();
    // Far below the 30 s stop time-out and the fake's minute.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), Lines{"stopped"});
    EXPECT_TRUE(processGone(fake));
}

TEST_F(Runner, ReconnectingAndConnectedAgainAreRelayed) {
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake send >STATE:1765700001,RECONNECTING,connection-reset,,,,,\n" +
                              "#fake send >STATE:1765700002,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,\n" +
                              "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(3)) << fakeFailure();
    service->stop();
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "reconnecting", "connected:10.0.0.1:1194",
                                         "disconnected", "stopped"}));
}

TEST_F(Runner, StopWhileReconnectingStopsOpenVPN) {
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake send >STATE:1765700001,RECONNECTING,ping-restart,,,,,\n" +
                              "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("reconnecting")) << fakeFailure();
    EXPECT_TRUE(service->isConnecting());
    service->cancel();  // the last client leaving while OpenVPN reconnects
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "reconnecting", "disconnected", "stopped"}));
}

TEST_F(Runner, AStopFromASlotOnTheManagementThreadDoesNotWaitForItself) {
    boost::signals2::scoped_connection stopper = service->reconnecting().connect([this] { service->stop(); });
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake send >STATE:1765700001,RECONNECTING,ping-restart,,,,,\n" +
                              "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(5000))) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "reconnecting", "disconnected", "stopped"}));
    EXPECT_FALSE(log.contains("WARN", "vpn", "VPNService: VPN did not shutdown properly"));
}

// The management thread is kept between attempts. A start that comes while that thread is
// still raising the previous `stopped` waits until the previous end is complete, so that a stop
// or cancel of the new attempt never takes the previous end for its own.
TEST_F(Runner, AStartWhileThePreviousStoppedIsStillRaisedWaitsForThatEnd) {
    std::promise<void> raised, release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;  // touched on the management thread only
    boost::signals2::scoped_connection holder = service->stopped().connect([&] {
        if (!first) return;
        first = false;
        raised.set_value();
        released.wait_for(std::chrono::seconds(10));
    });
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    std::thread stopper([this] { service->stop(); });
    ASSERT_EQ(raised.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::atomic<bool> started{false};
    std::thread starter([&] {
        service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
        started = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(started) << "the start went ahead while the previous end was still being raised";
    release.set_value();
    starter.join();
    stopper.join();
    EXPECT_TRUE(started);
    ASSERT_TRUE(recorder->waitForCount(4)) << fakeFailure();
    service->stop();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped", "connected:10.0.0.1:1194",
                                         "disconnected", "stopped"}));
}

TEST_F(Runner, AThrowingSlotIsLoggedAndEndsNothingElse) {
    const std::string why = "relay broke";
    boost::signals2::scoped_connection thrower = service->stopped().connect([why] { throw std::runtime_error(why); });
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    service->stop();
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("ERROR", "vpn", "VPNService: a handler of stopped failed: relay broke"));
    EXPECT_FALSE(log.contains("ERROR", "vpn", "the OpenVPN management interface failed"));
}

TEST_F(Runner, ReconnectingInitInstanceMakesTheRunnerEndOpenVPN) {
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake send >STATE:1765700001,RECONNECTING,init_instance,,,,,\n" +
                              "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("stopped")) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN reported reconnecting init-instance... shutting down OpenVPN."));
    EXPECT_EQ(fakeReceived().back(), "signal SIGTERM");
    EXPECT_TRUE(processGone(fakePid()));
}

TEST_F(Runner, OpenVPNEndingByItselfWhileConnectedReportsDisconnectedThenStopped) {
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake send >STATE:1765700001,EXITING,SIGTERM,,,,,\n#fake exit 1\n"));
    ASSERT_TRUE(recorder->waitFor("stopped")) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN reported Exiting.  We should see disconnected soon."));
    EXPECT_TRUE(log.contains("INFO", "vpn", "OpenVPN disconnected with status 1"));
    EXPECT_TRUE(processGone(fakePid()));
}

TEST_F(Runner, AStopPastItsLimitReturnsAndTheStopCarriesOn) {
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake expect signal SIGTERM\n#fake nothing 600\n" +
                              "#fake send SUCCESS: signal SIGTERM thrown\n#fake close\n"));
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    service->stop(100);
    EXPECT_EQ(service->state(), Service::State::Stopping);
    EXPECT_TRUE(log.contains("WARN", "vpn",
                             "VPNService: VPN did not shutdown properly after 100 milliseconds. We're probably going to crash now."));
    ASSERT_TRUE(recorder->waitFor("stopped"));
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(processGone(fakePid()));
}

TEST_F(Runner, AStopWithoutLimitKillsAnOpenVPNThatIgnoresIt) {
    ScopedEnv timeout("QV_VPN_STOP_TIMEOUT_MS", "300");
    service->start(kCredentials, kEndpoints,
                   connection(connectScript() + "#fake expect signal SIGTERM\n#fake nothing 300000\n"));
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    const pid_t pid = fakePid();
    const auto begin = std::chrono::steady_clock::now();
    service->stop();
    // Far below the five minutes the fake would hold out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_EQ(recorder->events(), (Lines{"connected:10.0.0.1:1194", "disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("WARN", "vpn", "VPNService: VPN did not shutdown properly after 300 milliseconds; killing OpenVPN."));
    EXPECT_TRUE(processGone(pid));
}

TEST_F(Runner, AManagementListenerThatCannotListenEndsTheStart) {
    // Hold a port so that the interface cannot listen on it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    service->managementInterface().setPort(ntohs(address.sin_port));

    service->start(kCredentials, kEndpoints, connection(connectScript()));
    ASSERT_TRUE(recorder->waitFor("stopped"));
    EXPECT_EQ(recorder->events(), (Lines{"disconnected", "stopped"}));
    EXPECT_EQ(service->state(), Service::State::Stopped);
    EXPECT_TRUE(log.contains("ERROR", "vpn", "VPNService: the OpenVPN management interface failed: "));
    ::close(holder);

    // The runner starts again once the port is free.
    service->managementInterface().setPort(0);
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("connected:10.0.0.1:1194")) << fakeFailure();
    service->stop();
    EXPECT_EQ(recorder->events().back(), "stopped");
}

TEST_F(Runner, AnAttemptPastItsDeadlineIsGivenUp) {
    ScopedEnv timeout("QV_VPN_CONNECT_TIMEOUT_MS", "300");
    service->start(kCredentials, kEndpoints, connection("#fake send " + kOpening + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitFor("stopped")) << fakeFailure();
    EXPECT_EQ(recorder->events(), (Lines{"disconnected", "stopped"}));
    EXPECT_TRUE(log.contains("WARN", "vpn", "OpenVPN did not connect within 300 milliseconds; the attempt is given up."));
    EXPECT_TRUE(processGone(fakePid()));
}

TEST_F(Runner, DestroyingTheRunnerWhileConnectedEndsOpenVPN) {
    service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
    ASSERT_TRUE(recorder->waitForCount(1)) << fakeFailure();
    const pid_t pid = fakePid();
    service.reset();
    EXPECT_TRUE(processGone(pid)) << logText(log);
    EXPECT_EQ(fakeReceived().back(), "signal SIGTERM");
}

// Many short connections, stopped or cancelled at different moments (QV_VPN_TEST_ITERATIONS sets
// how many; 12 by default): under TSan this is the race detector's workload; everywhere it checks
// that no request hangs and no OpenVPN is left.
TEST_F(Runner, ManyConnectionsStoppedOrCancelledAtAnyMoment) {
    const char* iterationsText = std::getenv("QV_VPN_TEST_ITERATIONS");
    const int iterations = iterationsText != nullptr ? std::atoi(iterationsText) : 12;
    for (int i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        const std::size_t before = recorder->events().size();
        service->start(kCredentials, kEndpoints, connection(connectScript() + "#fake terminate\n"));
        switch (i % 4) {
            case 0:  // cancel as soon as start returns
                service->cancel();
                break;
            case 1:  // cancel once OpenVPN runs
                ASSERT_TRUE(log.waitFor("INFO", "ipc", "Launching process: "));
                service->cancel();
                break;
            case 2:  // stop once connected
                ASSERT_TRUE(recorder->waitForCount(before + 1)) << fakeFailure();
                service->stop();
                break;
            case 3:  // cancel from another thread while the worker stops
                ASSERT_TRUE(recorder->waitForCount(before + 1)) << fakeFailure();
                std::thread other([this] { service->cancel(); });
                service->stop();
                other.join();
                break;
        }
        // Whichever request took effect, the conversation ends (a concurrent second request
        // returns at once while the first one waits).
        ASSERT_TRUE(recorder->waitFor("stopped", Milliseconds(10000), i + 1));
        const pid_t pid = fakePid(Milliseconds(0));  // none when cancelled before the fake began
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (service->state() != Service::State::Stopped && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(Milliseconds(5));
        ASSERT_EQ(service->state(), Service::State::Stopped);
        EXPECT_EQ(recorder->events().back(), "stopped");
        EXPECT_TRUE(pid <= 0 || processGone(pid));
        boost::filesystem::remove(configFile().string() + ".pid");
        log.clear();
    }
}

// OpenVPN's lines relayed from the management interface are folded and counted in the log's
// window, not in one OpenVPN's run: two tunnels of root's in one window (a budget on this test's
// clock, which stands still until the test moves it past the window), alike lines in both, are
// counted together; nothing is counted as the first run ends, and the window's end counts both.
TEST_F(Runner, AlikeLinesOfTwoTunnelsInOneWindowAreCountedWhenTheWindowEnds) {
    using Budget = qvCOR::LogBudget;
    std::atomic<Budget::Clock::time_point> now{Budget::Clock::now()};
    const Budget::Clock::time_point begun = now.load();
    Budget budget([&now] { return now.load(); });
    const auto rejected = [](int port) {
        return "Incoming packet rejected from [AF_INET]127.0.0.1:" + std::to_string(port) +
               "[2], expected peer address: [AF_INET]10.201.1.1:1194";
    };
    // A tunnel whose OpenVPN logs `count` rejected datagrams from ports on, then `last`.
    const auto tunnel = [&](int from, int count, const std::string& last) {
        std::string script = connectScript();
        for (int port = from; port < from + count; ++port) script += "#fake send >LOG:1765700000,W," + rejected(port) + "\n";
        script += "#fake send >LOG:1765700000,I," + last + "\n#fake terminate\n";
        {
            const Budget::Scope root(Budget::Source::member(0), budget);
            service->start(kCredentials, kEndpoints, connection(script));
        }
        ASSERT_TRUE(log.waitFor("INFO", "<openvpn>", last)) << fakeFailure() << logText(log);
        service->stop();
        ASSERT_EQ(service->state(), Service::State::Stopped);
    };
    const int first = static_cast<int>(Budget::kAlikeLogged) + 2, second = 3;
    ASSERT_NO_FATAL_FAILURE(tunnel(40000, first, "the first tunnel's last line"));
    // The second conversation runs on the thread that ended the first: what the first run's end
    // wrote is logged before the second's lines.
    ASSERT_NO_FATAL_FAILURE(tunnel(41000, second, "the second tunnel's last line"));
    // OpenVPN's lines in the log that begin so.
    const auto logged = [&](const std::string& part) {
        const Lines lines = log.messages("<openvpn>");
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(part, 0) == 0; });
    };
    EXPECT_EQ(logged("Incoming packet rejected from"), static_cast<long>(Budget::kAlikeLogged)) << logText(log);
    EXPECT_EQ(logged("OpenVPN repeated"), 0) << "no count within the window\n" << logText(log);

    now = begun + budget.window();
    qvCOR::logBudgetNotes(budget.endWindow());
    EXPECT_EQ(logged("OpenVPN repeated"), 1) << logText(log);
    EXPECT_TRUE(log.contains("WARN", "<openvpn>",
                             Budget::noteText(Budget::Note::repeated(uid_t{0}, rejected(40000), 0,
                                                                     first + second - Budget::kAlikeLogged,
                                                                     budget.window()))))
        << logText(log);
}

// The task alone: a cancel that reaches it before it runs makes it return at once, without
// starting OpenVPN, reporting no connection.
TEST(ConnectTask, CancelledBeforeItRunsReturnsAtOnceWithoutOpenVPN) {
    qvTEST::LogCapture log;
    qvOVPN::ManagementInterface managementInterface;
    qvVPN::OpenVPNOutput output(STDOUT_FILENO);
    auto task = qvVPN::ConnectToVPNServerTask::create(kEndpoints, managementInterface, output);
    int connected = 0, none = 0;
    task->connected.connect([&](const qvNET::Endpoint&) { ++connected; });
    task->noConnectableServers.connect([&] { ++none; });
    task->abort();
    const auto begin = std::chrono::steady_clock::now();
    task->run();
    // Far below any wait of an attempt that began (OpenVPN's start, the connection time-out).
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(none, 1);
    EXPECT_FALSE(task->openVPNProcess());
    EXPECT_FALSE(log.contains("", "ipc", "Launching process"));
    EXPECT_TRUE(log.contains("INFO", "vpn", "The connection attempt was cancelled before it began; OpenVPN is not started."));
}

}  // namespace
}  // namespace qvVPNTest
