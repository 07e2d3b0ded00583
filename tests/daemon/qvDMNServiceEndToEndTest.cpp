// The service program end to end: the real QuenvarService binary, run as the service manager
// would run it, serves a client made of the client's own parts (message client, service
// interface, command set) and drives real OpenVPN against the test rig.
//
// The test program runs in a network namespace of its own: it is the client host of the rig,
// and the service it starts listens on its 127.0.0.1:50505.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLogBudget.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvTEST::OpenVPNRig;
using namespace qvDMNTest;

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

// Whether the process maps a file whose name holds `name` (from /proc/<pid>/maps).
bool mapsFile(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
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
        // The client's own AppInfo: a start request names the client's folders from it.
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
        service_ = std::make_unique<InstalledService>(*rig_);
        ASSERT_TRUE(service_->start()) << service_->error();
    }

    void TearDown() override {
        if (!service_) return;
        if (service_->process().running()) {
            service_->process().signal(SIGTERM);
            EXPECT_TRUE(service_->process().wait(30s)) << serviceLog();
        }
        EXPECT_EQ(openVPNProcesses(), 0) << "no OpenVPN may outlive the service";
    }

    std::string serviceLog() const { return service_->log(); }
    int openVPNProcesses() const { return service_->openVPNProcesses(); }
    std::vector<qvNET::Endpoint> endpoints() const { return rigEndpoints(*rig_); }
    qvVPN::ServiceInterface::Credentials credentials(const std::string& password = "") const {
        return rigCredentials(*rig_, password);
    }
    ::testing::AssertionResult connect(ServiceClient& client) {
        std::string why;
        if (client.connect(&why)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }
    // A tunnel to the rig up and down again through the client: connected, then disconnected
    // and stopped.
    ::testing::AssertionResult upAndDown(ServiceClient& client) {
        client.vpn().start(credentials(), endpoints());
        const std::vector<std::string> up = client.events.waitFor(1);
        if (up != std::vector<std::string>{"connected " + endpoints()[0].toString()}) {
            return ::testing::AssertionFailure() << client.events.text() << "\n" << serviceLog();
        }
        client.vpn().stop();
        if (client.events.waitFor(3).size() != 3u) {
            return ::testing::AssertionFailure() << client.events.text() << "\n" << serviceLog();
        }
        return ::testing::AssertionSuccess();
    }

    static OpenVPNRig* rig_;
    static std::string startError_;
    std::unique_ptr<InstalledService> service_;
};

OpenVPNRig* ServiceEndToEnd::rig_ = nullptr;
std::string ServiceEndToEnd::startError_;

TEST_F(ServiceEndToEnd, StartReportsTheFirstEndpointAndStopGivesDisconnectedThenStopped) {
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    client.vpn().start(credentials(), endpoints());
    auto seen = client.events.waitFor(1);
    ASSERT_EQ(seen, std::vector<std::string>{"connected " + endpoints()[0].toString()}) << serviceLog();
    EXPECT_EQ(openVPNProcesses(), 1);
    // libcurl and the libraries under it cost megabytes of resident memory: only an update
    // needs them, and the service opens them then.
    EXPECT_FALSE(mapsFile(service_->process().pid(), "libcurl")) << "the service mapped libcurl while connected";

    client.vpn().stop();
    seen = client.events.waitFor(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"connected " + endpoints()[0].toString(), "disconnected", "stopped"}))
        << serviceLog();
    EXPECT_EQ(openVPNProcesses(), 0);
}

// OpenVPN restarting its connection (SIGUSR1, as it restarts on a lost ping) reaches the client
// as reconnecting, then connected once the tunnel is back: a client told disconnected would take
// the tunnel for gone while OpenVPN brings it back.
TEST_F(ServiceEndToEnd, AReconnectOfOpenVPNReachesTheClientAsReconnectingThenConnected) {
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    client.vpn().start(credentials(), endpoints());
    const std::string connected = "connected " + endpoints()[0].toString();
    ASSERT_EQ(client.events.waitFor(1), std::vector<std::string>{connected}) << serviceLog();
    const pid_t openvpn = service_->openVPNPid();
    ASSERT_GT(openvpn, 0);
    ASSERT_EQ(::kill(openvpn, SIGUSR1), 0);
    EXPECT_EQ(client.events.waitFor(3), (std::vector<std::string>{connected, "reconnecting", connected}))
        << "the service relays OpenVPN's RECONNECTING as reconnecting (event 1), not disconnected, and its CONNECTED again\n"
        << serviceLog();
    EXPECT_EQ(service_->openVPNPid(), openvpn) << "the same OpenVPN reconnected";
    client.vpn().stop();
    EXPECT_TRUE(client.events.waitFor("stopped")) << client.events.text() << serviceLog();
}

TEST_F(ServiceEndToEnd, WrongPasswordGivesAuthenticationFailedDisconnectedStopped) {
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    client.vpn().start(credentials("not the password"), endpoints());
    const auto seen = client.events.waitFor(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"authenticationFailed", "disconnected", "stopped"})) << serviceLog();
    EXPECT_EQ(serviceLog().find("not the password"), std::string::npos) << "a password reached the log";
}

// Whether the text holds a piece of the value long enough to tell it (its first, middle or
// last 32 bytes).
bool quotes(const std::string& text, const std::string& value) {
    for (const size_t at : {size_t{0}, value.size() / 2 - 16, value.size() - 32}) {
        if (text.find(value.substr(at, 32)) != std::string::npos) return true;
    }
    return false;
}

// Credentials OpenVPN cannot take (its management parser keeps 256 bytes of a word, and
// answers a longer one by quoting it) are refused before they are sent: the requester hears the
// authentication failure at once, and neither the log, which the service group reads, nor the
// service's standard output (the journal, where OpenVPN's own output goes) holds them.
TEST_F(ServiceEndToEnd, CredentialsOpenVPNCannotTakeAreRefusedUnsentAndUnlogged) {
    const std::string longUser = "long-user-" + std::string(290, 'u') + "-end";
    const std::string longPassword = "long-password-" + std::string(290, 'p') + "-end";
    const qvVPN::ServiceInterface::Credentials account = credentials();
    const std::vector<qvVPN::ServiceInterface::Credentials> cases = {
        {longUser, account.second}, {account.first, longPassword}, {longUser, longPassword}};
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.first.size() > 256 ? "a long user name" : "a long password");
        client.events.clear();
        client.vpn().start(refused, endpoints());
        EXPECT_EQ(client.events.waitFor(3, 60s),
                  (std::vector<std::string>{"authenticationFailed", "disconnected", "stopped"}))
            << serviceLog();
    }
    // What OpenVPN writes reaches the service's output through a relay of its own: the checks
    // below read it once every OpenVPN's last line is there (told to end while it waited for the
    // credentials, each ends on its fatal error).
    EXPECT_TRUE(qvTEST::eventually(
        [&] { return occurrences(service_->printed(), "Exiting due to fatal error") >= cases.size(); }, 60s))
        << service_->printed();
    const std::string log = serviceLog();  // the log file and the standard output and error
    EXPECT_FALSE(quotes(log, longUser)) << "the user name reached the log or the output\n" << log;
    EXPECT_FALSE(quotes(log, longPassword)) << "the password reached the log or the output\n" << log;
    EXPECT_NE(log.find("Credentials for OpenVPN refused: the user name is longer than the 256 bytes OpenVPN takes."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Credentials for OpenVPN refused: the password is longer than the 256 bytes OpenVPN takes."),
              std::string::npos)
        << log;
    EXPECT_EQ(openVPNProcesses(), 0);
}

// OpenVPN writes its log to its standard output too, at verb 3 with the echo of every
// management command: the service relays that output to its own masked, the user name of the
// echo included.
TEST_F(ServiceEndToEnd, OpenVPNsOwnOutputReachesTheServicesOutputWithoutTheUserName) {
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(upAndDown(client));
    // The relay writes OpenVPN's output on a thread of its own: its last line ends the wait.
    EXPECT_TRUE(qvTEST::eventually([&] { return service_->printed().find("process exiting") != std::string::npos; }, 60s))
        << service_->printed();
    const std::string printed = service_->printed();
    EXPECT_NE(printed.find("Initialization Sequence Completed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("MANAGEMENT: CMD 'username [...]'"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("username 'Auth' \"" + credentials().first), std::string::npos) << printed;
    EXPECT_EQ(printed.find(credentials().second), std::string::npos) << printed;
}

TEST_F(ServiceEndToEnd, LastClientLeavingStopsTheVPN) {
    {
        ServiceClient client;
        ASSERT_TRUE(connect(client));
        client.vpn().start(credentials(), endpoints());
        ASSERT_EQ(client.events.waitFor(1).size(), 1u) << serviceLog();
    }
    // The service logs the end of its stop once OpenVPN has gone: the wait is for that line.
    EXPECT_TRUE(service_->waitForLog("Finished terminating VPN service.")) << serviceLog();
    EXPECT_EQ(openVPNProcesses(), 0);
    EXPECT_NE(serviceLog().find("VPN Service still running.  Terminating..."), std::string::npos) << serviceLog();
}

TEST_F(ServiceEndToEnd, SigtermWhileConnectedStopsOpenVPNAndExitsCleanly) {
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    client.vpn().start(credentials(), endpoints());
    ASSERT_EQ(client.events.waitFor(1).size(), 1u) << serviceLog();
    service_->process().signal(SIGTERM);
    ASSERT_TRUE(service_->process().wait(30s)) << serviceLog();
    EXPECT_EQ(service_->process().exitCode(), 0);
    EXPECT_EQ(openVPNProcesses(), 0);
    const std::string log = serviceLog();
    EXPECT_NE(log.find("Tavlo service stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("io_service run completed."), std::string::npos) << log;
}

TEST_F(ServiceEndToEnd, HostileFramesLeaveTheServiceServing) {
    const std::string include = "#include \"/dev/zero\"\n";
    const std::string hugeCount = "msg com.quenvar.vpn.command.Start\n{\nid 1\nsub\n{\ncount 4294967295\n}\n}\n";
    const std::string garbage = "\x01\x02garbage{{{";
    // Each frame with the line the service logs once it has read it. A connection stays open
    // until then: one whose peer has gone before the service took it is dropped unread (its
    // owner can no longer be named), which on a busy machine a fixed pause did not prevent.
    const std::vector<std::pair<std::string, const char*>> frames = {
        {frame("", 0x80000000u), "bodySize is too large"},  // a length no frame may have
        {frame(include, static_cast<uint32_t>(include.size())), "Document refused: line 1 holds a directive"},
        {frame(hugeCount, static_cast<uint32_t>(hugeCount.size())), "Start request announces 4294967295 endpoints"},
        {frame(garbage, static_cast<uint32_t>(garbage.size())), "Document refused: a top-level node is not a message"},
    };
    for (const auto& [bytes, line] : frames) {
        const int fd = connectRaw();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        EXPECT_TRUE(service_->waitForLog(line)) << line << "\n" << serviceLog();
        ::close(fd);
    }
    ServiceClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_TRUE(upAndDown(client));
    EXPECT_TRUE(service_->process().running());
    EXPECT_TRUE(qvTEST::eventually([&] { return occurrences(serviceLog(), "Could not deserialize command.") >= 3; }, 60s));
    EXPECT_EQ(occurrences(serviceLog(), "Could not deserialize command."), 3u) << serviceLog();
}

// A deployment that placed no "cipherca.crt" (it is installed only when present): a cipher
// file, even one blank line, named that missing file and stopped OpenVPN at every user's start.
// The service leaves the file out with one WARN a start that says why, and the tunnel comes up
// with the default settings.
TEST_F(ServiceEndToEnd, WithoutTheCipherCAFileACipherFileLeavesTheTunnelToItsDefaults) {
    service_->process().signal(SIGTERM);
    ASSERT_TRUE(service_->process().wait(30s)) << serviceLog();
    fs::remove(service_->prefix() / "config" / "cipherca.crt");
    ASSERT_TRUE(service_->start()) << service_->error();
    const fs::path cipher = service_->dataFolder() / "QuenvarService" / "cipher.ovpn";
    const char* const files[] = {"\n", "cipher AES-256-GCM\nauth SHA256\ntls-version-min 1.2\n"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::ofstream(cipher.string(), std::ios::trunc) << file;
        ServiceClient client;
        ASSERT_TRUE(connect(client));
        EXPECT_TRUE(upAndDown(client));
    }
    const std::string log = serviceLog();
    EXPECT_EQ(occurrences(log, "the deployment placed no \"cipherca.crt\" beside the template"), 2u) << log;
    EXPECT_EQ(log.find("Options error"), std::string::npos) << log;
}

// A member starting and cancelling the VPN in a loop makes the service launch OpenVPN and hold
// a management conversation each time, on threads of the service's own (the pool's, the
// management thread): those lines are the member's, within its share of the log, and what
// OpenVPN logs is OpenVPN's, within its own. The loop goes on until the member's lines stop
// coming (its share is used up: several cycles in a row add none), however many cycles that
// takes the machine; then the log's growth is judged against the shares of the windows the loop
// met, so the line the service logged before is still there.
TEST_F(ServiceEndToEnd, AMembersStartAndCancelLoopStaysWithinItsShareOfTheLog) {
    using Budget = qvCOR::LogBudget;
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    service_->process().signal(SIGTERM);
    ASSERT_TRUE(service_->process().wait(30s)) << serviceLog();
    ASSERT_TRUE(service_->start({"QV_SERVICE_GROUP=" + member.group()})) << service_->error();
    const fs::path logFile = service_->dataFolder() / "QuenvarService" / "QuenvarService.log";
    const std::string before = qvTEST::TempFolder::read(logFile);
    ASSERT_NE(before.find("Started TCP Message Server"), std::string::npos) << before;

    const auto began = std::chrono::steady_clock::now();
    ServiceClient client;
    std::string why;
    ASSERT_TRUE(client.connect(&why, member.uid())) << why;
    // Far more cycles than a share holds: the loop ends long before, when the lines stop.
    constexpr std::size_t kMostCycles = 4 * Budget::kMemberShare.lines;
    constexpr std::size_t kQuietCycles = 3;
    std::size_t cycles = 0, quiet = 0, lines = 0;
    std::string log;
    while (quiet < kQuietCycles && cycles < kMostCycles) {
        client.vpn().start(credentials(), endpoints());
        client.vpn().cancel();
        ASSERT_TRUE(client.events.waitFor("stopped", 30s, ++cycles)) << client.events.text();
        log = qvTEST::TempFolder::read(logFile);
        ASSERT_EQ(log.rfind(before, 0), 0u) << "the log rolled over";
        const std::size_t now = growthOf(log.substr(before.size())).lines;
        quiet = now == lines ? quiet + 1 : 0;
        lines = now;
    }
    EXPECT_EQ(quiet, kQuietCycles) << "the member's lines kept coming for " << cycles << " cycles";
    // However long the loop took, the windows it met; a window's lines of the member and of its
    // tunnels (their reserve and OpenVPN's share), and the counts of what they had left out, which
    // come only when a window ends, however many conversations it saw.
    const std::size_t windows = static_cast<std::size_t>((std::chrono::steady_clock::now() - began) / Budget::kWindow) + 2;
    const LogGrowth growth = growthOf(log.substr(before.size()));
    EXPECT_LE(growth.lines, windows * (Budget::kMemberShare.lines + 2)) << cycles << " cycles";
    EXPECT_LE(growth.bytes, windows * (Budget::kMemberShare.bytes + 2 * Budget::kNoteBytes)) << cycles << " cycles";
    const Budget::Share tunnels{Budget::kTunnelReserve.lines + Budget::kOpenVPNShare.lines,
                                Budget::kTunnelReserve.bytes + Budget::kOpenVPNShare.bytes};
    EXPECT_LE(growth.openVPNLines, windows * (tunnels.lines + Budget::kShapesPerTunnel)) << cycles << " cycles";
    EXPECT_LE(growth.openVPNBytes, windows * (tunnels.bytes + Budget::kShapesPerTunnel * Budget::kNoteBytes))
        << cycles << " cycles";
    EXPECT_GT(cycles, kQuietCycles) << "the member's lines were logged at first";
}

// The command line: an argument other than "install" and "uninstall" prints the usage and
// changes nothing (no data folder, no log); asking for help is not an error. The usage goes to
// standard output only when asked for.
TEST(ServiceCommandLine, OtherArgumentsPrintTheUsageAndChangeNothing) {
    struct Case {
        const char* argument;
        int exitCode;
        bool onStandardOutput;
    };
    const Case cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"Install", 2, false}, {"UNINSTALL", 2, false},
                          {"--install", 2, false}, {"", 2, false}, {"run", 2, false}};
    const std::string program = (fs::path(qvTEST::binaryDir()) / "bin" / "QuenvarService").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("argument \"") + c.argument + "\"");
        qvTEST::TempFolder temp;
        const std::string data = "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string();
        std::string output, standardOutput;
        EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, c.argument}, &output, 30s), c.exitCode) << output;
        EXPECT_NE(output.find("usage: QuenvarService [install | uninstall]"), std::string::npos) << output;
        qvTEST::ChildProcess::run({"env", data, "sh", "-c", "exec \"$0\" \"$1\" 2>/dev/null", program, c.argument},
                                  &standardOutput, 30s);
        EXPECT_EQ(standardOutput.find("usage:") != std::string::npos, c.onStandardOutput) << standardOutput;
        EXPECT_FALSE(fs::exists(temp.path() / "var")) << "nothing is created for an argument the program refuses";
    }
}

// Without a service manager, install says so once (its start step asks again) and changes
// nothing; uninstall says so too. Both still build the daemon application, which logs.
TEST(ServiceCommandLine, InstallWithoutSystemdSaysSoOnce) {
    if (fs::exists("/run/systemd/system")) QV_SKIP_FOR(qvTEST::kSystemdRunning) << ": install would install for real";
    qvTEST::TempFolder temp;
    const std::string data = "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string();
    const ServiceInstallation installation;
    const std::string program = installation.program().string();
    const auto count = [](const std::string& text, const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    };
    std::string output;
    EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, "install"}, &output, 30s), 0);
    EXPECT_EQ(count(output, "no service manager (systemd)"), 1u) << output;
    EXPECT_EQ(qvTEST::ChildProcess::run({"env", data, program, "uninstall"}, &output, 30s), 0);
    EXPECT_EQ(count(output, "no service manager (systemd)"), 1u) << output;
    const std::string log = qvTEST::TempFolder::read(temp.path() / "var" / "QuenvarService" / "QuenvarService.log");
    EXPECT_EQ(count(log, "Could not open handle to service control manager."), 3u)
        << "install, its start and uninstall each log it\n" << log;
}

// Run by hand, the service tells where it listens and where it logs once it listens.
TEST(ServiceCommandLine, AServiceRunByHandSaysWhereItListensAndLogs) {
    QV_REQUIRE_PRIVATE_NETWORK();
    InstalledService service;
    ASSERT_TRUE(service.start()) << service.error();
    const std::string expected = "QuenvarService: listening for clients on 127.0.0.1:50505; log: " +
                                 (service.dataFolder() / "QuenvarService" / "QuenvarService.log").string() + "\n";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (service.printed().find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(25ms);
    }
    const std::string printed = service.printed();
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_EQ(printed.find(expected), printed.rfind(expected)) << "said once\n" << printed;
    service.process().signal(SIGTERM);
    EXPECT_TRUE(service.process().wait(30s)) << service.log();
}

// A service that cannot listen for clients fails: it never tells systemd it is ready, and it
// exits with a failure (so that systemd restarts it) instead of running without a port.
TEST(ServiceCommandLine, AClientPortThatCannotBeBoundFailsTheServiceWithoutReady) {
    QV_REQUIRE_PRIVATE_NETWORK();
    qvTEST::TempFolder temp;
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(qvAPP::VPN::Application::kServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(holder, 1));
    // systemd's notification socket, played by a datagram socket of ours.
    const fs::path notifyPath = temp.path() / "notify";
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un notifyAddress{};
    notifyAddress.sun_family = AF_UNIX;
    std::strncpy(notifyAddress.sun_path, notifyPath.c_str(), sizeof notifyAddress.sun_path - 1);
    ASSERT_EQ(0, ::bind(notify, reinterpret_cast<sockaddr*>(&notifyAddress), sizeof notifyAddress));

    const ServiceInstallation installation;
    const std::string program = installation.program().string();
    std::string output;
    const int code = qvTEST::ChildProcess::run({"env", "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string(),
                                                "NOTIFY_SOCKET=" + notifyPath.string(), program},
                                               &output, 30s);
    std::string notifications;
    char buffer[512];
    for (ssize_t n; (n = ::recv(notify, buffer, sizeof buffer, 0)) > 0;) notifications.append(buffer, n).append("|");
    ::close(notify);
    ::close(holder);
    const std::string log = qvTEST::TempFolder::read(temp.path() / "var" / "QuenvarService" / "QuenvarService.log");
    EXPECT_EQ(code, 1) << output << log;
    EXPECT_EQ(notifications.find("READY=1"), std::string::npos) << notifications;
    EXPECT_NE(notifications.find("STATUS=stopped"), std::string::npos) << notifications;
    EXPECT_NE(log.find("Could not listen for clients on 127.0.0.1:50505"), std::string::npos) << log;
}

}  // namespace
