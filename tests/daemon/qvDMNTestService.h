#pragma once
// The service program as the end-to-end tests and the connect benchmark run it, and a client
// made of the client's own parts.
//
//   InstalledService  an installed tree (qvDMNServiceInstallation.h) with <prefix>/config/client.ovpn (a template with what the
//                     rig's servers need of a client), ca.crt and cipherca.crt (the rig's CA)
//                     and ta.key (the rig's tls-auth key), run with its data folder and home in
//                     a temporary folder, in this program's network namespace (the rig's client
//                     host). The destructor ends the service (SIGTERM, then SIGKILL) and reaps
//                     it.
//   MembersTest       the fixture of tests whose requests come from users of the machine: root,
//                     a private network, a member of a service group of the test's own and a
//                     folder every user reaches, where the programs the users run are copied
//                     (programForUsers).
//   ServiceClient     a message client on an io thread of its own, the service interface, and
//                     every received notification performed against that interface; what the
//                     interface raises is recorded as text: "connected <address>:<port>",
//                     "disconnected", "reconnecting", "stopped", "authenticationFailed",
//                     "fatalError", "updateStarted", "updateError", "restoredState" for
//                     the answer to a restore-state request and "savedState <1|0>" for the
//                     answer to a save-state request ("unreadable" for a message that does not
//                     read). Its connection may belong to another user (root's
//                     programs may), as a member of the service group connects.
//   UserClients       a user's clients of the service, held open (qvDMNClientConnections, run as
//                     that user) while the object lives.
//
// One thread drives each object; the recorded events may be read from any thread.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/filesystem/path.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qvACCVPNAccountsContainer.h"
#include "qvDMNServiceInstallation.h"
#include "qvIPCMessageClient.h"
#include "qvNETEndpoint.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEventLog.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"
#include "qvVPNServiceInterface.h"

namespace qvDMNTest {

using Clock = std::chrono::steady_clock;

// How many times `part` stands in `text` (without overlapping).
std::size_t occurrences(const std::string& text, const std::string& part);
// A count a flood program printed ("connections <n>", "answered <n>", qvDMNLogFlood); 0 when
// it printed none.
std::size_t floodCount(const std::string& output, const std::string& what);
// The last such count (a flood's "so far <n>" as it goes); 0 when it printed none.
std::size_t latestFloodCount(const std::string& output, const std::string& what);
// Waits until every flood whose output file is given (qvDMNLogFlood requests) has had `more`
// requests answered since the call, by its own "so far" counts; false when one did not in time.
bool floodsAnsweredMore(const std::vector<boost::filesystem::path>& outputs, std::size_t more,
                        std::chrono::milliseconds timeout);
// The size of a file; 0 when it cannot be read.
std::size_t fileSize(const boost::filesystem::path& file);

// What a part of the service's log holds: its lines, their bytes, and their bytes as the log's
// budget charges them (each its message and LogBudget::kLineOverhead), OpenVPN's own lines
// (logger "<openvpn>") apart from the rest.
struct LogGrowth {
    std::size_t lines = 0, bytes = 0, charged = 0;
    std::size_t openVPNLines = 0, openVPNBytes = 0, openVPNCharged = 0;
};
LogGrowth growthOf(const std::string& text);

// The uids the service's counts (qvCORLogBudget.h) name as those whose lines were left out:
// members' ("lines caused by uid 1001 were ...", "... by uids 1001, 1002 were ..."), or with
// `starters` the starters' ("of OpenVPN's own lines in the tunnels uids 0, 1001 started were ...").
std::set<uid_t> namedInCounts(const std::string& log, bool starters);
// What a member's whole connect and stop logs, each line once.
std::vector<std::string> connectAndStopLines(uid_t uid);

// The rig's two servers, UDP first, as a client lists them.
std::vector<qvNET::Endpoint> rigEndpoints(const qvTEST::OpenVPNRig& rig);
// The rig's account; another password when one is given.
qvVPN::ServiceInterface::Credentials rigCredentials(const qvTEST::OpenVPNRig& rig, const std::string& password = "");

class InstalledService {
public:
    // templateExtra: lines added to the client template (a shorter wait on a silent server).
    explicit InstalledService(const qvTEST::OpenVPNRig& rig, const std::string& templateExtra = "");
    // The installed tree without OpenVPN's files (for tests that connect no VPN).
    InstalledService();
    ~InstalledService();

    // The machine-wide data folder the service runs with (its own folder "QuenvarService").
    boost::filesystem::path dataFolder() const { return temp_.path() / "var"; }
    // The service user's home: a log configuration written to home()/Desktop is taken.
    boost::filesystem::path home() const { return temp_.path() / "home"; }
    // The installed tree: bin/QuenvarService, config/.
    boost::filesystem::path prefix() const { return installation_.prefix(); }
    // Starts the program and waits until its start-up is over: it has said on its standard output
    // that it listens, and its log holds "Started TCP Message Server on port 50505." (when it logs
    // to its own file; a log configuration may send its lines elsewhere). False with error().
    bool start();
    // The same with settings of its environment ("NAME=value"), run through a launcher when one
    // is given (a command that ends by running the rest of its arguments in its own process,
    // such as unshare).
    bool start(const std::vector<std::string>& environment, const std::vector<std::string>& launcher = {});
    const std::string& error() const { return error_; }
    qvTEST::ChildProcess& process() { return process_; }
    // The service's log file and what it printed.
    std::string log() const;
    // Waits until log() holds the text (a minute unless told otherwise).
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::minutes(1)) const;
    // Only what it printed (standard output and error).
    std::string printed() const;
    // OpenVPN processes running this service's generated configuration (other programs may
    // run OpenVPN at the same time).
    int openVPNProcesses() const;
    boost::filesystem::path generatedConfiguration() const;
    // The process id of the OpenVPN running this configuration (the service's generated one unless
    // told); 0 when there is none.
    pid_t openVPNPid(const boost::filesystem::path& configuration = {}) const;
    // The local UDP port of that OpenVPN, from /proc/<pid>/fd and /proc/net/udp; 0 when there is
    // none.
    int openVPNUdpPort(const boost::filesystem::path& configuration = {}) const;

private:
    qvTEST::TempFolder temp_;
    ServiceInstallation installation_;
    qvTEST::ChildProcess process_;
    std::string error_;
};

// What a client saw, with the moment it saw it (waits of 30 s unless told otherwise).
using ClientEvents = qvTEST::EventLog;

// A client of `owner`, new, connects its tunnel to the rig and stops it, and waits until the
// service has logged the end ("VPN Shutdown properly"); false with the reason in *why. Where the
// owner's lines may be left out (`mayBeLeftOut`), that line is waited for a few seconds only,
// and its absence is no failure.
bool connectAndStop(const qvTEST::OpenVPNRig& rig, InstalledService& service, uid_t owner, std::string* why,
                    bool mayBeLeftOut = false);

class ServiceClient {
public:
    ServiceClient();
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Connects to the service's port; false with the reason in *why. With an owner, the
    // connection is that user's (needs root).
    bool connect(std::string* why = nullptr, std::optional<uid_t> owner = std::nullopt);
    qvVPN::ServiceInterface& vpn() { return vpn_; }
    // Asks for the saved account list; the answer is recorded as "restoredState".
    void restoreState();
    // Asks for it and waits for the answer or for the service to close the connection (it
    // refuses one over its user's share so); whether it answered.
    bool restoreStateAnswered(std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Sends the account list to be saved and waits for the answer: whether the service saved it.
    bool saveStateAnswered(const qvACC::VPN::AccountsContainer& accounts,
                           std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Whether the connection has ended (the service closes one over its user's share at once).
    bool disconnected() const;
    ClientEvents events{std::chrono::seconds(30)};

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    qvIPC::MessageClient client_;
    qvVPN::ServiceInterface vpn_;
    ClientEvents link_{std::chrono::seconds(30)};
    std::thread thread_;
};

class UserClients {
public:
    // `command`: qvDMNClientConnections and its count, as the user runs it (qvTEST::asUser).
    UserClients(const std::vector<std::string>& command, const boost::filesystem::path& output);
    // "served <n> of <count>" once the program has tried every connection and ended the line.
    std::string served();

private:
    boost::filesystem::path output_;
    qvTEST::ChildProcess process_;
    bool started_ = false;
};

class MembersTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override;
    // The build's program (a path below the build tree) where every user may run it.
    boost::filesystem::path programForUsers(const char* buildPath) { return reachable.copyFromBuild(buildPath); }

    qvTEST::SystemUser member;
    qvTEST::ReachableFolder reachable;
};

}  // namespace qvDMNTest
