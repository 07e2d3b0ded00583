// The service program end to end: the real QuenvarService binary, run as the service manager
// would run it, serves a client made of the client's own parts (message client, service
// interface, command set) and drives real OpenVPN against the test rig.
//
// The test program runs in a network namespace of its own: it is the client host of the rig,
// and the service it starts listens on its 127.0.0.1:50505.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageClientResponder.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTTempFolder.h"
#include "qvVPNServiceInterface.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvTEST::OpenVPNRig;

// The events a client sees, as text: "connected <address>:<port>", "disconnected", "stopped", ...
class Events {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    std::vector<std::string> waitFor(size_t count, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A client as the client program builds it: a message client on an io thread, the service
// interface, and every received notification performed against that interface.
class Client {
public:
    Client() : work_(io_.get_executor()), client_(io_), vpn_(client_, qvAPP::writeCommand) {
        client_.connected().connect([this] { link_.add("connected"); });
        client_.connectionFailed().connect([this](const std::string& why) { link_.add("failed " + why); });
        client_.disconnected().connect([this] { link_.add("disconnected"); });
        client_.messageReceived().connect([this](const std::string& text) {
            std::shared_ptr<qvIPC::Command> command;
            if (!qvAPP::readCommand(command, text) || !command) return events.add("unreadable");
            qvIPC::MessageClientResponder responder(client_, qvAPP::writeCommand);
            responder.addService(vpn_);
            command->doPerform(responder);
        });
        vpn_.connected().connect([this](const qvNET::Endpoint& e) { events.add("connected " + e.toString()); });
        vpn_.disconnected().connect([this] { events.add("disconnected"); });
        vpn_.reconnecting().connect([this] { events.add("reconnecting"); });
        vpn_.stopped().connect([this] { events.add("stopped"); });
        vpn_.authenticationFailed().connect([this] { events.add("authenticationFailed"); });
        vpn_.fatalError().connect([this] { events.add("fatalError"); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Client() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    ::testing::AssertionResult connect() {
        client_.connect(qvAPP::VPN::Application::kServicePort);
        const auto seen = link_.waitFor(1, 10s);
        if (seen.empty() || seen[0] != "connected")
            return ::testing::AssertionFailure() << "link: " << (seen.empty() ? "(nothing)" : seen[0]);
        return ::testing::AssertionSuccess();
    }
    qvVPN::ServiceInterface& vpn() { return vpn_; }
    Events events;

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    qvIPC::MessageClient client_;
    qvVPN::ServiceInterface vpn_;
    Events link_;
    std::thread thread_;
};

// Raw frames at the service's port.
int connectRaw() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(qvAPP::VPN::Application::kServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string frame(const std::string& payload, uint32_t length) {
    const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    return std::string(header, 4) + payload;
}

class ServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qvTEST::privateNetworkMissing().empty() || !OpenVPNRig::missing().empty()) return;
        rig_ = new OpenVPNRig();
        if (!rig_->start()) startError_ = rig_->error();
        // The service's own AppInfo stands in for the client's (container and resource folders).
        static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
        qvAI::AppInfo::setInstance(&clientInfo);
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }

    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_SKIP_IF_MISSING(OpenVPNRig::missing());
        ASSERT_TRUE(startError_.empty()) << startError_;
        // An installed tree: <prefix>/bin/QuenvarService, <prefix>/config/{client.ovpn,ca.crt}.
        prefix_ = temp_.path() / "prefix";
        fs::create_directories(prefix_ / "bin");
        fs::copy_file(fs::path(qvTEST::binaryDir()) / "bin" / "QuenvarService", prefix_ / "bin" / "QuenvarService");
        temp_.write("prefix/config/client.ovpn",
                    "client\ndev tun\nnobind\nremote-cert-tls server\nverify-x509-name vpn-server name\n"
                    "auth-user-pass\nauth-nocache\nverb 3\n");
        fs::copy_file(rig_->caFile(), prefix_ / "config" / "ca.crt");
        startService();
    }

    void TearDown() override {
        if (service_.pid() > 0 && service_.running()) {
            service_.signal(SIGTERM);
            EXPECT_TRUE(service_.wait(30s)) << serviceLog();
        }
        EXPECT_EQ(openVPNProcesses(), 0) << "no OpenVPN may outlive the service";
    }

    void startService() {
        const std::string data = (temp_.path() / "var").string();
        ASSERT_TRUE(service_.start({"env", "QV_SYSTEM_DATA_FOLDER=" + data, "HOME=" + (temp_.path() / "home").string(),
                                    (prefix_ / "bin" / "QuenvarService").string()},
                                   (temp_.path() / "service.out").string()))
            << service_.error();
        for (int i = 0; i < 200; ++i) {
            const int fd = connectRaw();
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the service did not listen\n" << serviceLog();
    }

    std::string serviceLog() const {
        return qvTEST::TempFolder::read(temp_.path() / "var" / "QuenvarService" / "QuenvarService.log") +
               qvTEST::TempFolder::read(temp_.path() / "service.out");
    }

    // OpenVPN processes running this service's generated configuration (other tests may run
    // OpenVPN at the same time).
    int openVPNProcesses() const {
        std::string output;
        qvTEST::ChildProcess::run({"pgrep", "-c", "-f", (temp_.path() / "var" / "QuenvarService" / "client.ovpn").string()},
                                  &output);
        return std::atoi(output.c_str());
    }

    std::vector<qvNET::Endpoint> endpoints() const {
        const auto address = qvNET::IPv4Address::fromString(rig_->serverAddress());
        return {qvNET::Endpoint(address, OpenVPNRig::kUdpPort, qvNET::Endpoint::kProtocolUDP),
                qvNET::Endpoint(address, OpenVPNRig::kTcpPort, qvNET::Endpoint::kProtocolTCP)};
    }
    qvVPN::ServiceInterface::Credentials credentials(const std::string& password = "") const {
        const OpenVPNRig::Credentials account = rig_->credentials();
        return {account.user, password.empty() ? account.password : password};
    }

    static OpenVPNRig* rig_;
    static std::string startError_;
    qvTEST::TempFolder temp_;
    fs::path prefix_;
    qvTEST::ChildProcess service_;
};

OpenVPNRig* ServiceEndToEnd::rig_ = nullptr;
std::string ServiceEndToEnd::startError_;

TEST_F(ServiceEndToEnd, StartReportsTheFirstEndpointAndStopGivesDisconnectedThenStopped) {
    Client client;
    ASSERT_TRUE(client.connect());
    client.vpn().start(credentials(), endpoints());
    auto seen = client.events.waitFor(1);
    ASSERT_EQ(seen, std::vector<std::string>{"connected " + endpoints()[0].toString()}) << serviceLog();
    EXPECT_EQ(openVPNProcesses(), 1);

    client.vpn().stop();
    seen = client.events.waitFor(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"connected " + endpoints()[0].toString(), "disconnected", "stopped"}))
        << serviceLog();
    EXPECT_EQ(openVPNProcesses(), 0);
}

TEST_F(ServiceEndToEnd, WrongPasswordGivesAuthenticationFailedDisconnectedStopped) {
    Client client;
    ASSERT_TRUE(client.connect());
    client.vpn().start(credentials("not the password"), endpoints());
    const auto seen = client.events.waitFor(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"authenticationFailed", "disconnected", "stopped"})) << serviceLog();
    EXPECT_EQ(serviceLog().find("not the password"), std::string::npos) << "a password reached the log";
}

TEST_F(ServiceEndToEnd, LastClientLeavingStopsTheVPN) {
    {
        Client client;
        ASSERT_TRUE(client.connect());
        client.vpn().start(credentials(), endpoints());
        ASSERT_EQ(client.events.waitFor(1).size(), 1u) << serviceLog();
    }
    for (int i = 0; i < 200 && openVPNProcesses() > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(openVPNProcesses(), 0);
    EXPECT_NE(serviceLog().find("VPN Service still running.  Terminating..."), std::string::npos) << serviceLog();
    EXPECT_NE(serviceLog().find("Finished terminating VPN service."), std::string::npos);
}

TEST_F(ServiceEndToEnd, SigtermWhileConnectedStopsOpenVPNAndExitsCleanly) {
    Client client;
    ASSERT_TRUE(client.connect());
    client.vpn().start(credentials(), endpoints());
    ASSERT_EQ(client.events.waitFor(1).size(), 1u) << serviceLog();
    service_.signal(SIGTERM);
    ASSERT_TRUE(service_.wait(30s)) << serviceLog();
    EXPECT_EQ(service_.exitCode(), 0);
    EXPECT_EQ(openVPNProcesses(), 0);
    const std::string log = serviceLog();
    EXPECT_NE(log.find("Tavlo service stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("io_service run completed."), std::string::npos) << log;
}

TEST_F(ServiceEndToEnd, HostileFramesLeaveTheServiceServing) {
    const std::string include = "#include \"/dev/zero\"\n";
    const std::string hugeCount = "msg com.quenvar.vpn.command.Start\n{\nid 1\nsub\n{\ncount 4294967295\n}\n}\n";
    const std::string garbage = "\x01\x02garbage{{{";
    const std::vector<std::string> frames = {
        frame("", 0x80000000u),  // a length no frame may have
        frame(include, static_cast<uint32_t>(include.size())),
        frame(hugeCount, static_cast<uint32_t>(hugeCount.size())),
        frame(garbage, static_cast<uint32_t>(garbage.size())),
    };
    for (const std::string& bytes : frames) {
        const int fd = connectRaw();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        std::this_thread::sleep_for(50ms);
        ::close(fd);
    }
    Client client;
    ASSERT_TRUE(client.connect());
    client.vpn().start(credentials(), endpoints());
    EXPECT_EQ(client.events.waitFor(1).size(), 1u) << serviceLog();
    client.vpn().stop();
    EXPECT_EQ(client.events.waitFor(3).size(), 3u) << serviceLog();
    EXPECT_TRUE(service_.running());
    const std::string log = serviceLog();
    EXPECT_NE(log.find("bodySize is too large"), std::string::npos) << log;
    EXPECT_NE(log.find("Document refused: line 1 holds a directive"), std::string::npos) << log;
    EXPECT_NE(log.find("Start request announces 4294967295 endpoints"), std::string::npos) << log;
    size_t refused = 0;
    for (size_t at = log.find("Could not deserialize command."); at != std::string::npos;
         at = log.find("Could not deserialize command.", at + 1))
        ++refused;
    EXPECT_EQ(refused, 3u) << log;
}

// The command line: anything but "install" and "uninstall" does nothing; without a service
// manager, install says so and changes nothing.
TEST(ServiceCommandLine, OtherArgumentsDoNothingAndInstallNeedsSystemd) {
    qvTEST::TempFolder temp;
    const std::string data = "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string();
    const std::string program = (fs::path(qvTEST::binaryDir()) / "bin" / "QuenvarService").string();
    std::string output;
    EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, "Install"}, &output, 30s), 0) << output;
    EXPECT_TRUE(fs::exists(temp.path() / "var" / "QuenvarService" / "QuenvarService.log"))
        << "the daemon application is built whatever the arguments";
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: install would install for real";
    EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, "install"}, &output, 30s), 0);
    EXPECT_NE(output.find("no service manager (systemd)"), std::string::npos) << output;
    EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, "uninstall"}, &output, 30s), 0);
    const std::string log = qvTEST::TempFolder::read(temp.path() / "var" / "QuenvarService" / "QuenvarService.log");
    size_t refusals = 0;
    for (size_t at = log.find("Could not open handle to service control manager."); at != std::string::npos;
         at = log.find("Could not open handle to service control manager.", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << "install, its start and uninstall each say so\n" << log;
}

}  // namespace
