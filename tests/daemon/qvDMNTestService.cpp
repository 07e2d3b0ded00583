/*
 * Test helpers for a daemon service that runs as a child process in a temporary folder.
 * InstalledService writes a client configuration from an OpenVPN rig, starts the program with its
 * data folder and HOME pointed into that folder, and reads back its output and log. ServiceClient
 * connects over TCP to the service port on its own I/O thread and records link and VPN events as
 * strings for tests to wait on. The free functions count text in logs, parse flood counts and uid
 * lists out of log lines, and measure log growth.
 */
#include "qvDMNTestService.h"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPSaveStateCommand.h"
#include "qvAPPSavedStateNotification.h"
#include "qvCORLogBudget.h"
#include "qvIPCMessageClientResponder.h"
#include "qvIPCResponder.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTSockets.h"

namespace qvDMNTest {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// What the rig's servers need of a client, beside what the service adds.
constexpr const char* kTemplate = qvTEST::OpenVPNRig::kClientTemplate;

// What the service says once its start-up is over, on its standard output and in its own log.
std::string listeningNote() {
    // The note ends with the log file's path, which start() reads back to find where to look for
    // listeningLine().
    return "QuenvarService: listening for clients on 127.0.0.1:" + std::to_string(qvAPP::VPN::Application::kServicePort) +
           "; log: ";
}
std::string listeningLine() {
    return "Started TCP Message Server on port " + std::to_string(qvAPP::VPN::Application::kServicePort) + ".";
}

}  // namespace

// Counts non-overlapping matches because each search resumes after the end of the last one, so
// "aaaa" holds "aa" twice, not three times.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// The number after "<what> " at `at`.
static std::size_t countAt(const std::string& output, const std::string& what, std::size_t at) {
    // Parses the digits that follow "<what> "; std::stoul skips leading spaces and stops at the
    // first non-digit, so "so far 42 floods" gives 42, while an absent `what` gives 0.
    return at == std::string::npos ? 0 : std::stoul(output.substr(at + what.size() + 1));
}

std::size_t floodCount(const std::string& output, const std::string& what) {
    return countAt(output, what, output.find(what + " "));
}

std::size_t latestFloodCount(const std::string& output, const std::string& what) {
    return countAt(output, what, output.rfind(what + " "));
}

// Takes each file's latest "so far" count as a baseline first, then polls every 100 ms until every
// file has grown by at least `more`; an empty list passes at once.
bool floodsAnsweredMore(const std::vector<boost::filesystem::path>& outputs, std::size_t more,
                        std::chrono::milliseconds timeout) {
    std::vector<std::size_t> from;
    for (const auto& output : outputs) from.push_back(latestFloodCount(qvTEST::TempFolder::read(output), "so far"));
    return qvTEST::eventually([&] {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (latestFloodCount(qvTEST::TempFolder::read(outputs[i]), "so far") < from[i] + more) return false;
        }
        return true;
    }, timeout, std::chrono::milliseconds(100));
}

// Handles both singular and plural wording: for "3 lines caused by uids 1000,1001 were left out of
// the log" the text between head and tail is "s 1000,1001", the "s " is dropped and both uids are
// added. With a single uid the list is " 1000", and std::stoul skips the space.
std::set<uid_t> namedInCounts(const std::string& log, bool starters) {
    const std::string head = starters ? " of OpenVPN's own lines in the tunnels uid" : " lines caused by uid";
    const std::string tail = starters ? " started were left out of the log" : " were left out of the log";
    std::set<uid_t> named;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(head), end = line.find(tail);
        // Skips lines where the tail comes before the head, so a tail from another sentence isn't
        // read as the end of the list.
        if (at == std::string::npos || end == std::string::npos || end < at) continue;
        std::string list = line.substr(at + head.size(), end - at - head.size());
        if (list.rfind("s ", 0) == 0) list = list.substr(2);
        std::istringstream uids(list);
        for (std::string uid; std::getline(uids, uid, ',');) named.insert(static_cast<uid_t>(std::stoul(uid)));
    }
    return named;
}

// The lines, in order, that the service writes for one connect-and-stop by `uid`.
std::vector<std::string> connectAndStopLines(uid_t uid) {
    return {"Trying to Connect to Service (uid " + std::to_string(uid) + ")", "Launching process:",
            "OpenVPN state: Connected", "VPNService: Requesting VPN Shutdown", "OpenVPN disconnected with status 0",
            "VPNService: state stopping -> stopped"};
}

// `why` must not be null, because every failure path writes to it. Success needs the link up,
// "connected" naming the UDP endpoint (the first of rigEndpoints), "stopped", and one more "VPN
// Shutdown properly" than before the connect.
bool connectAndStop(const qvTEST::OpenVPNRig& rig, InstalledService& service, uid_t owner, std::string* why,
                    bool mayBeLeftOut) {
    ServiceClient client;
    if (!client.connect(why, owner)) return false;
    const std::size_t shutdowns = occurrences(service.log(), "VPN Shutdown properly");
    const auto failed = [&](const std::string& what) {
        *why = what + ": " + client.events.text();
        return false;
    };
    client.vpn().start(rigCredentials(rig), rigEndpoints(rig));
    if (!client.events.waitFor("connected " + rigEndpoints(rig)[0].toString(), std::chrono::minutes(1))) {
        return failed("no connect");
    }
    client.vpn().stop();
    if (!client.events.waitFor("stopped", std::chrono::minutes(1))) return failed("no stop");
    const bool logged = qvTEST::eventually(
        [&] { return occurrences(service.log(), "VPN Shutdown properly") > shutdowns; },
        std::chrono::seconds(mayBeLeftOut ? 10 : 30));
    // `failed` always returns false, so this is true when the line was logged or may be left out,
    // and otherwise fills `why`.
    return logged || mayBeLeftOut || failed("no \"VPN Shutdown properly\" in the service's log");
}

// Bytes count each line plus its newline. Charged counts only the text after the first " - ", plus
// kLineOverhead: for "T INFO - hello" that is 5 plus the overhead. A line without " - " is charged
// in full. Lines with " <openvpn> - " go to the OpenVPN totals.
LogGrowth growthOf(const std::string& text) {
    LogGrowth growth;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const bool openVPN = line.find(" <openvpn> - ") != std::string::npos;
        const std::size_t at = line.find(" - ");
        const std::size_t charged = (at == std::string::npos ? line.size() : line.size() - at - 3) +
                                    qvCOR::LogBudget::kLineOverhead;
        (openVPN ? growth.openVPNLines : growth.lines) += 1;
        (openVPN ? growth.openVPNBytes : growth.bytes) += line.size() + 1;
        (openVPN ? growth.openVPNCharged : growth.charged) += charged;
    }
    return growth;
}

std::size_t fileSize(const fs::path& file) {
    boost::system::error_code error;
    const auto size = fs::file_size(file, error);
    // A missing or unreadable file counts as size 0.
    return error ? 0 : static_cast<std::size_t>(size);
}

std::vector<qvNET::Endpoint> rigEndpoints(const qvTEST::OpenVPNRig& rig) {
    // UDP comes first; callers compare against element 0.
    return {rig.endpoint(qvTEST::OpenVPNRig::Protocol::UDP), rig.endpoint(qvTEST::OpenVPNRig::Protocol::TCP)};
}

qvVPN::ServiceInterface::Credentials rigCredentials(const qvTEST::OpenVPNRig& rig, const std::string& password) {
    const qvTEST::OpenVPNRig::Credentials account = rig.credentials();
    // An empty password means the rig's own.
    return {account.user, password.empty() ? account.password : password};
}

InstalledService::InstalledService() { fs::create_directories(home()); }

InstalledService::InstalledService(const qvTEST::OpenVPNRig& rig, const std::string& templateExtra) : InstalledService() {
    // The rig's client template comes first, so `templateExtra` is appended after it.
    installation_.write("config/client.ovpn", kTemplate + templateExtra);
    installation_.copy(rig.caFile(), "config/ca.crt");
    // What a deployment places beside the CA for discovery's cipher settings.
    installation_.copy(rig.caFile(), "config/cipherca.crt");
    installation_.copy(rig.tlsAuthFile(), "config/ta.key");
}

InstalledService::~InstalledService() {
    // Only a process that was started has a positive pid to terminate.
    if (process_.pid() > 0) process_.terminate(30s);
}

bool InstalledService::start() { return start({}); }

bool InstalledService::start(const std::vector<std::string>& environment, const std::vector<std::string>& launcher) {
    std::vector<std::string> command = launcher;
    // The launcher prefix, such as a wrapper command, comes before env, so it wraps the whole
    // environment and program.
    command.insert(command.end(), {"env", "QV_SYSTEM_DATA_FOLDER=" + (temp_.path() / "var").string(),
                                   "HOME=" + home().string()});
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(installation_.program().string());
    // Output and log accumulate across starts, so notes already printed must not count for this
    // start.
    const std::size_t notesBefore = occurrences(printed(), listeningNote());
    if (!process_.start(command, (temp_.path() / "service.out").string())) {
        error_ = "the service did not start: " + process_.error();
        return false;
    }
    // The note names the log file, where its line came before it (one thread writes both); a
    // log configuration of its own ("log: as ... sets it") may write the line elsewhere. The
    // output and the log keep what earlier starts wrote: this start's note is one more, and the
    // log holds a line for each note that names it.
    const auto startedUp = [&] {
        const std::string printed = this->printed();
        if (occurrences(printed, listeningNote()) <= notesBefore) return false;
        const std::size_t from = printed.rfind(listeningNote()) + listeningNote().size();
        // The place runs from after the last note to the end of its line.
        const std::string place = printed.substr(from, printed.find('\n', from) - from);
        if (place.rfind("as ", 0) == 0) return true;
        // Waits until the log holds a listening line for each note that names it: on a second
        // start with the same log there are two such notes, so two lines are needed.
        return occurrences(qvTEST::TempFolder::read(place), listeningLine()) >=
               occurrences(printed, listeningNote() + place + "\n");
    };
    // Polls every 25 ms for up to a minute, and stops early if the process ends.
    const bool started =
        qvTEST::eventually([&] { return !process_.running() || startedUp(); }, std::chrono::minutes(1), 25ms);
    // A process that printed its note but then exited still counts as a failure.
    if (started && process_.running()) return true;
    error_ = std::string(process_.running() ? "the service did not say it listens" : "the service ended") + "\n" + log();
    return false;
}

std::string InstalledService::log() const {
    // The log file comes first and the printed output after it, so searches cover both.
    return qvTEST::TempFolder::read(temp_.path() / "var" / "QuenvarService" / "QuenvarService.log") + printed();
}

bool InstalledService::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return qvTEST::eventually([&] { return log().find(text) != std::string::npos; }, timeout, 25ms);
}

std::string InstalledService::printed() const { return qvTEST::TempFolder::read(temp_.path() / "service.out"); }

fs::path InstalledService::generatedConfiguration() const { return temp_.path() / "var" / "QuenvarService" / "client.ovpn"; }

// pgrep matches the generated configuration's path in full command lines; empty output gives 0
// through atoi.
int InstalledService::openVPNProcesses() const {
    std::string output;
    qvTEST::ChildProcess::run({"pgrep", "-c", "-f", generatedConfiguration().string()}, &output);
    return std::atoi(output.c_str());
}

pid_t InstalledService::openVPNPid(const fs::path& configuration) const {
    std::string pids;
    qvTEST::ChildProcess::run({"pgrep", "-f", (configuration.empty() ? generatedConfiguration() : configuration).string()},
                              &pids);
    // atoi stops at the first newline, so with several matches the first pid listed is used; with
    // none it is 0. An empty `configuration` means the generated one.
    return static_cast<pid_t>(std::atoi(pids.c_str()));
}

int InstalledService::openVPNUdpPort(const fs::path& configuration) const {
    const pid_t openvpn = openVPNPid(configuration);
    if (openvpn == 0) return 0;
    const std::string pid = std::to_string(openvpn);
    std::vector<std::string> inodes;
    boost::system::error_code error;
    // Errors end the scan quietly, for example when the process has already gone.
    for (fs::directory_iterator fd("/proc/" + pid + "/fd", error), end; !error && fd != end; fd.increment(error)) {
        const std::string target = fs::read_symlink(fd->path(), error).string();
        // Keeps the inode between "socket:[" and the closing "]".
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    // Only the IPv4 UDP table is read.
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The local address is hex "IP:PORT", for example "0100007F:04BE", whose port parses in
        // base 16 as 1214.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        for (const std::string& own : inodes) {
            if (own == inode) return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        }
    }
    return 0;
}

// The work guard keeps io_.run() alive while nothing is pending. Link events go to link_ and VPN
// events to `events`.
ServiceClient::ServiceClient() : work_(io_.get_executor()), client_(io_), vpn_(client_, qvAPP::writeCommand) {
    client_.connected().connect([this] { link_.add("connected"); });
    client_.connectionFailed().connect([this](const std::string& why) { link_.add("failed " + why); });
    client_.disconnected().connect([this] { link_.add("disconnected"); });
    client_.messageReceived().connect([this](const std::string& text) {
        std::shared_ptr<qvIPC::Command> command;
        // Save and restore answers are recorded directly. Any other command is performed against a
        // responder that exposes vpn_, which fires the vpn_ signals below.
        if (!qvAPP::readCommand(command, text) || !command) return events.add("unreadable");
        if (dynamic_cast<const qvAPP::RestoredStateNotification*>(command.get()) != nullptr) {
            return events.add("restoredState");
        }
        if (const auto* saved = dynamic_cast<const qvAPP::SavedStateNotification*>(command.get())) {
            return events.add(std::string("savedState ") + (saved->saved() ? "1" : "0"));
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
    // The thread starts last, so every handler is already connected before a callback can run on
    // it.
    thread_ = std::thread([this] { io_.run(); });
}

ServiceClient::~ServiceClient() {
    // Releasing the guard and stopping the context let run() return, so join does not block; it
    // must finish before the members the handlers use are destroyed.
    work_.reset();
    io_.stop();
    thread_.join();
}

bool ServiceClient::connect(std::string* why, std::optional<uid_t> owner) {
    {
        // The socket is made here, on this thread, and belongs to its file-system user.
        std::optional<qvTEST::ScopedSocketOwner> as;
        // The owner is changed only until the block ends, before the wait.
        if (owner) as.emplace(*owner);
        client_.connect(qvAPP::VPN::Application::kServicePort);
    }
    // Only the first link event decides: anything other than "connected", or nothing within 60 s,
    // is a failure.
    const std::vector<std::string> seen = link_.waitFor(1, 60s);
    if (!seen.empty() && seen[0] == "connected") return true;
    if (why != nullptr) *why = "link: " + (seen.empty() ? std::string("(nothing)") : seen[0]);
    return false;
}

void ServiceClient::restoreState() {
    // Sends without waiting; restoreStateAnswered does the waiting.
    client_.send(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
}

bool ServiceClient::saveStateAnswered(const qvACC::VPN::AccountsContainer& accounts, std::chrono::milliseconds timeout) {
    // Clearing first keeps an earlier answer from satisfying this wait; a "savedState 0" answer
    // never matches.
    events.clear();
    client_.send(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::SaveStateCommand(accounts)));
    return events.waitFor("savedState 1", timeout);
}

bool ServiceClient::disconnected() const {
    const std::vector<std::string> seen = link_.all();
    return std::find(seen.begin(), seen.end(), "disconnected") != seen.end();
}

bool ServiceClient::restoreStateAnswered(std::chrono::milliseconds timeout) {
    events.clear();
    restoreState();
    // Polls every millisecond and stops early if the link drops, then checks once more for the
    // answer.
    qvTEST::eventually([&] { return events.waitFor("restoredState", 0ms) || disconnected(); }, timeout, 1ms);
    return events.waitFor("restoredState", 0ms);
}

UserClients::UserClients(const std::vector<std::string>& command, const fs::path& output) : output_(output) {
    // started_ lets served() report a process that failed to start instead of waiting on it.
    started_ = process_.start(command, output.string());
}

std::string UserClients::served() {
    std::string line;
    // Waits up to 60 s, every 20 ms, for "served" followed by a newline, or for the process to
    // end. It returns the whole output with trailing newlines removed.
    qvTEST::eventually([&] {
        line = qvTEST::TempFolder::read(output_);
        const std::size_t at = line.find("served");
        return !started_ || (at != std::string::npos && line.find('\n', at) != std::string::npos) ||
               !process_.running();
    }, 60s, 20ms);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return started_ ? line : "not started: " + process_.error();
}

void MembersTest::SetUp() {
    // Skips the test unless a private network and root are available, and both members were made.
    QV_REQUIRE_PRIVATE_NETWORK();
    QV_REQUIRE_ROOT();
    if (!member.made()) GTEST_SKIP() << member.why();
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
}

}  // namespace qvDMNTest
