#include "qvDMNTestService.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>

#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvIPCMessageClientResponder.h"
#include "qvIPCResponder.h"
#include "qvTESTEnvironment.h"
#include "qvTESTSockets.h"

namespace qvDMNTest {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// What the rig's servers need of a client, beside what the service adds.
constexpr const char* kTemplate = qvTEST::OpenVPNRig::kClientTemplate;

bool serviceListens() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(qvAPP::VPN::Application::kServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

std::vector<qvNET::Endpoint> rigEndpoints(const qvTEST::OpenVPNRig& rig) {
    return {rig.endpoint(qvTEST::OpenVPNRig::Protocol::UDP), rig.endpoint(qvTEST::OpenVPNRig::Protocol::TCP)};
}

qvVPN::ServiceInterface::Credentials rigCredentials(const qvTEST::OpenVPNRig& rig, const std::string& password) {
    const qvTEST::OpenVPNRig::Credentials account = rig.credentials();
    return {account.user, password.empty() ? account.password : password};
}

InstalledService::InstalledService() { fs::create_directories(home()); }

InstalledService::InstalledService(const qvTEST::OpenVPNRig& rig, const std::string& templateExtra) : InstalledService() {
    installation_.write("config/client.ovpn", kTemplate + templateExtra);
    installation_.copy(rig.caFile(), "config/ca.crt");
    // What a deployment places beside the CA for discovery's cipher settings.
    installation_.copy(rig.caFile(), "config/cipherca.crt");
    installation_.copy(rig.tlsAuthFile(), "config/ta.key");
}

InstalledService::~InstalledService() {
    if (process_.pid() > 0) process_.terminate(30s);
}

bool InstalledService::start() { return start({}); }

bool InstalledService::start(const std::vector<std::string>& environment, const std::vector<std::string>& launcher) {
    std::vector<std::string> command = launcher;
    command.insert(command.end(), {"env", "QV_SYSTEM_DATA_FOLDER=" + (temp_.path() / "var").string(),
                                   "HOME=" + home().string()});
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(installation_.program().string());
    if (!process_.start(command, (temp_.path() / "service.out").string())) {
        error_ = "the service did not start: " + process_.error();
        return false;
    }
    for (int i = 0; i < 400; ++i) {
        if (serviceListens()) return true;
        std::this_thread::sleep_for(25ms);
    }
    error_ = "the service did not listen\n" + log();
    return false;
}

std::string InstalledService::log() const {
    return qvTEST::TempFolder::read(temp_.path() / "var" / "QuenvarService" / "QuenvarService.log") + printed();
}

std::string InstalledService::printed() const { return qvTEST::TempFolder::read(temp_.path() / "service.out"); }

fs::path InstalledService::generatedConfiguration() const { return temp_.path() / "var" / "QuenvarService" / "client.ovpn"; }

int InstalledService::openVPNProcesses() const {
    std::string output;
    qvTEST::ChildProcess::run({"pgrep", "-c", "-f", generatedConfiguration().string()}, &output);
    return std::atoi(output.c_str());
}

ServiceClient::ServiceClient() : work_(io_.get_executor()), client_(io_), vpn_(client_, qvAPP::writeCommand) {
    client_.connected().connect([this] { link_.add("connected"); });
    client_.connectionFailed().connect([this](const std::string& why) { link_.add("failed " + why); });
    client_.disconnected().connect([this] { link_.add("disconnected"); });
    client_.messageReceived().connect([this](const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        if (!qvAPP::readCommand(command, text) || !command) return events.add("unreadable");
        if (dynamic_cast<const qvAPP::RestoredStateNotification*>(command.get()) != nullptr) {
            return events.add("restoredState");
        }
        qvIPC::MessageClientResponder responder(client_, qvAPP::writeCommand);
        responder.addService<qvVPN::ServiceEvents>(vpn_);
        command->doPerform(responder);
    });
    vpn_.connected().connect([this](const qvNET::Endpoint& e) { events.add("connected " + e.toString()); });
    vpn_.disconnected().connect([this] { events.add("disconnected"); });
    vpn_.reconnecting().connect([this] { events.add("reconnecting"); });
    vpn_.stopped().connect([this] { events.add("stopped"); });
    vpn_.authenticationFailed().connect([this] { events.add("authenticationFailed"); });
    vpn_.fatalError().connect([this] { events.add("fatalError"); });
    vpn_.updateStarted().connect([this] { events.add("updateStarted"); });
    vpn_.updateError().connect([this] { events.add("updateError"); });
    thread_ = std::thread([this] { io_.run(); });
}

ServiceClient::~ServiceClient() {
    work_.reset();
    io_.stop();
    thread_.join();
}

bool ServiceClient::connect(std::string* why, std::optional<uid_t> owner) {
    {
        // The socket is made here, on this thread, and belongs to its file-system user.
        std::optional<qvTEST::ScopedSocketOwner> as;
        if (owner) as.emplace(*owner);
        client_.connect(qvAPP::VPN::Application::kServicePort);
    }
    const std::vector<std::string> seen = link_.waitFor(1, 10s);
    if (!seen.empty() && seen[0] == "connected") return true;
    if (why != nullptr) *why = "link: " + (seen.empty() ? std::string("(nothing)") : seen[0]);
    return false;
}

void ServiceClient::restoreState() {
    client_.send(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
}

void MembersTest::SetUp() {
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_REQUIRE_ROOT();
    if (!member.made()) GTEST_SKIP() << member.why();
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
}

}  // namespace qvDMNTest
