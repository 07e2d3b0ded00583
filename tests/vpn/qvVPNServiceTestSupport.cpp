/*
 * Supports the runner's tests: a Recorder turns each of the service's signals into a text event,
 * and RunnerTest builds a Service with its Recorder and hands tests an AppInfo whose OpenVPN paths
 * all lie in a temporary folder. The fixture and the fake program talk through files named after
 * configFile(): the fixture reads the .pid, .received, .failure and .argv files the fake leaves
 * there, and creates .go to release it. connection() creates the run folder, so it comes before
 * the runner starts the fake.
 */
#include "qvVPNServiceTestSupport.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "qvTESTFakeSystemFacts.h"
#include "qvTESTEventually.h"
#include "qvTESTTempFolder.h"

namespace qvVPNTest {

const qvVPN::Service::Credentials kCredentials{"jo doe", "p\"w d\\x"};
// As the management interface must write them: double quotes, backslash before '"' and '\'.
const char kUserLine[] = "username 'Auth' \"jo doe\"";
// For the password p"w d\x this gives the quoted text "p\"w d\\x".
const char kPasswordLine[] = "password 'Auth' \"p\\\"w d\\\\x\"";

// A single newline-terminated script line that names both the user line and the password line.
std::string connectScript() { return std::string("#fake connect ") + kUserLine + " => " + kPasswordLine + "\n"; }

Recorder::Recorder(qvVPN::Service& service) : EventLog(Milliseconds(10000)) {
    // Each scoped_connection disconnects its slot when the Recorder is destroyed, so no slot can
    // run on a dead `this`.
    connections_.emplace_back(service.connected().connect(
        [this](const qvNET::Endpoint& endpoint) { add("connected:" + endpoint.toString()); }));
    connections_.emplace_back(service.disconnected().connect([this] { add("disconnected"); }));
    connections_.emplace_back(service.reconnecting().connect([this] { add("reconnecting"); }));
    connections_.emplace_back(service.stopped().connect([this] { add("stopped"); }));
    connections_.emplace_back(service.authenticationFailed().connect([this] { add("authfail"); }));
    connections_.emplace_back(service.fatal().connect([this](const std::string& text) { add("fatal:" + text); }));
    connections_.emplace_back(service.updateStarted().connect(
        [this](const qvVPN::Requester& requester) { add("updateStarted" + of(requester)); }));
    connections_.emplace_back(service.updateError().connect([this](const qvVPN::Requester& requester,
                                                                   const std::string& text) {
        add("updateError" + of(requester) + ":" + text);
    }));
}

std::string Recorder::of(const qvVPN::Requester& requester) {
    // Connection 0 adds nothing ("updateStarted"); connection 7 gives "updateStarted for 7".
    return requester.connection == 0 ? std::string() : " for " + std::to_string(requester.connection);
}

qvNET::Endpoint endpoint(const std::string& address, int port, int protocol) {
    return qvNET::Endpoint(qvNET::IPv4Address::fromString(address), port, protocol);
}

std::string logText(const qvTEST::LogCapture& log) {
    std::string text;
    for (const qvTEST::LogRecord& record : log.records())
        text += record.level + " " + record.logger + " " + record.message + "\n";
    return text;
}

bool processGone(pid_t pid, Milliseconds timeout) {
    // kill with 0 or a negative id targets process groups, not one process, so the -1 from fakePid
    // never counts as gone.
    if (pid <= 0) return false;
    // A zombie still answers kill(pid, 0): only a collected child is gone.
    return qvTEST::eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, timeout, Milliseconds(10));
}

RunnerTest::RunnerTest() : service(std::make_unique<qvVPN::Service>()), recorder(std::make_unique<Recorder>(*service)) {}

RunnerTest::~RunnerTest() {
    service.reset();
    recorder.reset();
}

qvAI::AppInfo RunnerTest::connection(const std::string& templateText, const std::string& program) {
    auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
    qvAI::AppInfo info("qv0211", "QuenvarService", "3.13.41", facts);
    // An empty program selects the fake built into QV_VPN_FAKE_OPENVPN.
    info.setPath(qvAI::kOpenVPNBinaryPath, program.empty() ? std::string(QV_VPN_FAKE_OPENVPN) : program);
    info.setPath(qvAI::kOpenVPNConfigFilePath, temp.write("template/client.ovpn", templateText));
    info.setPath(qvAI::kOpenVPNTempConfigFilePath, configFile());
    info.setPath(qvAI::kOpenVPNcipherConfigFilePath, temp.path() / "template" / "cipher.ovpn");
    // The runner writes its configuration here, and the fake writes its files beside it.
    boost::filesystem::create_directories(configFile().parent_path());
    return info;
}

boost::filesystem::path RunnerTest::configFile() const { return temp.path() / "run" / "client.ovpn"; }

pid_t RunnerTest::fakePid(Milliseconds wait) const {
    std::istringstream in(qvTEST::waitForText(configFile().string() + ".pid", wait));
    pid_t pid = -1;
    in >> pid;
    return pid;
}

namespace {

// A file that is missing or unreadable yields no lines rather than an error.
Lines readLines(const std::string& file) {
    Lines lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

Lines RunnerTest::fakeReceived() const { return readLines(configFile().string() + ".received"); }

std::string RunnerTest::fakeFailure() const {
    const Lines lines = readLines(configFile().string() + ".failure");
    // Only the first line is returned, as the whole message.
    return lines.empty() ? "(no failure file)" : lines.front();
}

Lines RunnerTest::fakeArguments() const { return readLines(configFile().string() + ".argv"); }

// The temporary stream creates or empties the .go file and closes it at the end of the statement.
void RunnerTest::releaseFake() const { std::ofstream(configFile().string() + ".go", std::ios::trunc); }

}  // namespace qvVPNTest
