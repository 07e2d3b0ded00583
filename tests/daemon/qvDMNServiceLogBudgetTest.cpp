// The real QuenvarService's log against every source of lines at once, for a minute: outsiders
// of several uids connecting and closing, two members sending malformed and refused requests,
// junk datagrams from anyone at the UDP port of a tunnel that root's client started (OpenVPN
// logs a line for each), with a member's cipher file of 1,820 refused lines in place. The log
// rolls over at 1 MB into one backup; the line that root's start logged before the floods is
// still in one of the two files, and the service still answers a member. What is judged is
// those conditions, not how much the floods got done. The users act through setpriv
// (qvDMNLogFlood); the program runs in a network namespace of its own, the rig's client host.
#include <gtest/gtest.h>
#include <pwd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTSockets.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvTEST::OpenVPNRig;

// How long the floods last together, and a bound on each flood's work.
constexpr int kFloodSeconds = 60;
constexpr long kMostWork = 100000000;
// Users of the machine outside the service group (those of them it has), each flooding with
// connections.
const std::vector<std::string> kOutsiders = {"nobody", "daemon", "bin", "sys", "games", "man"};

// The local UDP port of the process's socket (from /proc/<pid>/fd and /proc/net/udp); 0 when
// it has none.
int udpPortOf(const std::string& pid) {
    std::vector<std::string> inodes;
    boost::system::error_code error;
    for (fs::directory_iterator fd("/proc/" + pid + "/fd", error), end; !error && fd != end; fd.increment(error)) {
        const std::string target = fs::read_symlink(fd->path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        for (const std::string& own : inodes) {
            if (own == inode) return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        }
    }
    return 0;
}

std::string lineHolding(const std::string& log, const std::string& text) {
    const std::size_t at = log.rfind(text);
    if (at == std::string::npos) return "";
    const std::size_t begin = log.rfind('\n', at) + 1;  // npos + 1 is the first line's 0
    return log.substr(begin, log.find('\n', at) - begin);
}

// The log's last lines, for a failure's message.
std::string tailOf(const std::string& log) {
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

class ServiceLogBudget : public qvDMNTest::MembersTest {
protected:
    void SetUp() override {
        MembersTest::SetUp();
        if (IsSkipped()) return;
        QV_SKIP_IF_MISSING(OpenVPNRig::missing());
        flooder = programForUsers("tests/bin/qvDMNLogFlood");
        ASSERT_TRUE(rig.start()) << rig.error();
    }

    // Starts a flood as a user (argv of qvTEST::asUser); its output goes to a file of its own.
    void flood(const std::vector<std::string>& asUser, const std::string& name) {
        floods.push_back(std::make_unique<qvTEST::ChildProcess>());
        ASSERT_TRUE(floods.back()->start(asUser, (temp.path() / (name + ".out")).string())) << name;
    }
    std::vector<std::string> command(const std::string& mode) const {
        return {flooder.string(), mode, std::to_string(kMostWork), std::to_string(kFloodSeconds)};
    }

    OpenVPNRig rig;
    fs::path flooder;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> floods;
};

TEST_F(ServiceLogBudget, EveryFloodAtOnceLeavesRootsEarlierLineAndAMembersAnswer) {
    qvTEST::SystemUser second(member, "b");
    ASSERT_TRUE(second.made()) << second.why();
    qvDMNTest::InstalledService service(rig);
    // The service's machine-wide folder where members reach it, as /var/lib is.
    const fs::path data = reachable.makeFolder("var");
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group(), "QV_SYSTEM_DATA_FOLDER=" + data.string()}))
        << service.error();
    const fs::path folder = data / "QuenvarService";
    const fs::path logFile = folder / "QuenvarService.log";
    const fs::path backup = logFile.string() + ".1";
    // A member's cipher file: every start refuses its lines.
    std::string output;
    ASSERT_EQ(member.run({"sh", "-c", "yes 'auth MD5' | head -n 1820 > \"$0\"", (folder / "cipher.ovpn").string()},
                         &output),
              0)
        << output;

    // Root's client starts a tunnel; the line its start logged is the one to keep.
    qvDMNTest::ServiceClient root;
    std::string why;
    ASSERT_TRUE(root.connect(&why)) << why;
    root.vpn().start(qvDMNTest::rigCredentials(rig), qvDMNTest::rigEndpoints(rig));
    ASSERT_TRUE(root.events.waitFor("connected " + qvDMNTest::rigEndpoints(rig)[0].toString()))
        << root.events.text() << qvTEST::TempFolder::read(logFile);
    const std::string rootsLine = lineHolding(qvTEST::TempFolder::read(logFile), "Launching process:");
    ASSERT_FALSE(rootsLine.empty()) << qvTEST::TempFolder::read(logFile);
    std::string pids;
    qvTEST::ChildProcess::run({"pgrep", "-f", (folder / "client.ovpn").string()}, &pids);
    const int port = udpPortOf(pids.substr(0, pids.find('\n')));
    ASSERT_NE(port, 0) << "OpenVPN's UDP port, pid " << pids;

    flood(qvTEST::asUser("nobody", command("udp:" + std::to_string(port))), "udp");
    for (const std::string& outsider : kOutsiders) {
        if (::getpwnam(outsider.c_str()) != nullptr) flood(qvTEST::asUser(outsider, command("connect")), outsider);
    }
    flood(member.command(command("requests")), "member");
    flood(second.command(command("requests")), "second");
    for (const auto& one : floods) EXPECT_TRUE(one->wait(std::chrono::seconds(kFloodSeconds) + 120s));

    const std::string answered = root.events.text();
    // OpenVPN's counts of the lines it repeated come with the end. OpenVPN reads the stop only
    // once it has written out the lines it still holds for the service (a slow build of the
    // service reads the flood's lines more slowly than OpenVPN made them); the service gives it
    // its stop timeout ("QV_VPN_STOP_TIMEOUT_MS", 30 s) and then ends it, so "stopped" comes
    // within that and a margin.
    root.vpn().stop();
    EXPECT_TRUE(root.events.waitFor("stopped", 60s))
        << root.events.text() << "\n" << tailOf(qvTEST::TempFolder::read(logFile));
    qvDMNTest::ServiceClient asMember;
    ASSERT_TRUE(asMember.connect(&why, member.uid())) << why;
    asMember.restoreState();
    EXPECT_TRUE(asMember.events.waitFor("restoredState")) << "the service no longer answers a member";

    const std::string log = qvTEST::TempFolder::read(backup) + qvTEST::TempFolder::read(logFile);
    EXPECT_NE(log.find(rootsLine), std::string::npos) << "root's line is gone: " << rootsLine;
    // The floods reached the service and OpenVPN.
    EXPECT_NE(log.find("Incoming packet rejected from [AF_INET]127.0.0.1:"), std::string::npos)
        << qvTEST::TempFolder::read(temp.path() / "udp.out");
    EXPECT_NE(log.find("OpenVPN repeated \""), std::string::npos);
    EXPECT_NE(log.find("refused a client of uid " + std::to_string(qvTEST::kNobody)), std::string::npos);
    EXPECT_NE(log.find("Refusing to run the installer"), std::string::npos);
    EXPECT_EQ(answered.find("stopped"), std::string::npos) << "root's tunnel ended under the floods: " << answered;
}

}  // namespace
