// The real QuenvarService's log against every source of lines at once, for a minute: outsiders
// of several uids connecting and closing, two members sending malformed and refused requests,
// junk datagrams from anyone at the UDP port of a tunnel that root's client started (OpenVPN
// logs a line for each, unless told to mute), with a member's cipher file of 1,820 refused lines
// in place. The log rolls over at 1 MB into one backup. Judged: the floods did enough to push
// root's earlier line out of both files had nothing bounded them (their counts; the datagrams' by
// OpenVPN's lines that reached the service, which its mute keeps far below them); that line is
// still there and the log grew by no more than the budget of the windows the floods met
// (qvCORLogBudget.h); the service's standard output (OpenVPN's relayed output) grew by no more
// than its own budget; every request of the members was answered; and root's stop ended by
// OpenVPN's own exit, not by the kill that follows the stop timeout. The users act through
// setpriv (qvDMNLogFlood); the program runs in a network namespace of its own, the rig's
// client host.
//
// And the service among many members, where only the real service shows what its lines are: four
// members starting once and a fifth starting and stopping its tunnel until its tunnels' lines stop
// coming leave a sixth starter's tunnel, and root's, started next in that window, every line of a
// wrong password and of a connect; while other members flood with requests, a member's whole
// connect and stop is logged from its reserve; and with 19 or 34 members flooding, a quiet
// member's whole connect and stop is logged, or, where the flooders took every seat of their first
// window, counted with the member named, and every flooder left out is named. The scenarios that
// must fit in one window run the service with a longer one (its setting), so that they fit with
// room on a loaded machine.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvCORLogBudget.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTSockets.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"
#include "qvVPNOpenVPNOutput.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvTEST::OpenVPNRig;
using qvDMNTest::floodCount;

using Budget = qvCOR::LogBudget;

// How long the floods last together, and a bound on each flood's work.
constexpr int kFloodSeconds = 60;
constexpr long kMostWork = 100000000;
// The least a flood's unit of work makes a service without a bound write (a line of ours is
// longer than this with its layout): a connection one line, a member's request three (its
// malformed frame, its unknown command, its refused update), a datagram one of OpenVPN's.
constexpr std::size_t kLeastLine = 80;
// What root's client, the service itself and OpenVPN's start write besides the floods.
constexpr std::size_t kOwnLines = 64 * 1024;
// Users of the machine outside the service group (those of them it has), each flooding with
// connections.
const std::vector<std::string> kOutsiders = {"nobody", "daemon", "bin", "sys", "games", "man"};

std::string lineHolding(const std::string& log, const std::string& text) {
    const std::size_t at = log.rfind(text);
    if (at == std::string::npos) return "";
    const std::size_t begin = log.rfind('\n', at) + 1;  // npos + 1 is the first line's 0
    return log.substr(begin, log.find('\n', at) - begin);
}

// The number that ends right before `at` in the line (0 when none does).
std::size_t numberBefore(const std::string& line, std::size_t at) {
    std::size_t begin = at;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1]))) --begin;
    return begin == at ? 0 : std::stoul(line.substr(begin, at - begin));
}

// How many of OpenVPN's lines about a rejected datagram reached the service, as its log tells once
// the service has stopped (it writes every count then): the lines logged, those folded, and
// OpenVPN's lines left out (of which they are most). A datagram sent makes no line once OpenVPN's
// mute holds its lines of that kind back, so the datagrams sent do not tell it.
std::size_t rejectionsThatReachedTheService(const std::string& log) {
    const std::string rejected = "Incoming packet rejected from";
    const std::string leftOut = " of OpenVPN's own lines in ";
    std::size_t reached = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t repeated = line.find("OpenVPN repeated \"");
        const std::size_t more = line.find(" more times in ");
        if (repeated != std::string::npos && more != std::string::npos) {
            if (line.find(rejected, repeated) != std::string::npos) reached += numberBefore(line, more);
        } else if (line.find(leftOut) != std::string::npos && line.find(" were left out of the log") != std::string::npos) {
            reached += numberBefore(line, line.find(leftOut));
        } else if (line.find(rejected) != std::string::npos) {
            ++reached;
        }
    }
    return reached;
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
        names.push_back(name);
        ASSERT_TRUE(floods.back()->start(asUser, (temp.path() / (name + ".out")).string())) << name;
    }
    std::string floodOutput(const std::string& name) const { return qvTEST::TempFolder::read(temp.path() / (name + ".out")); }
    std::vector<std::string> command(const std::string& mode) const {
        return {flooder.string(), mode, std::to_string(kMostWork), std::to_string(kFloodSeconds)};
    }

    OpenVPNRig rig;
    fs::path flooder;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> floods;
    std::vector<std::string> names;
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
    const int port = service.openVPNUdpPort(folder / "client.ovpn");
    ASSERT_NE(port, 0) << "OpenVPN's UDP port";

    const std::size_t printedBefore = service.printed().size();
    const auto began = std::chrono::steady_clock::now();
    flood(qvTEST::asUser("nobody", command("udp:" + std::to_string(port))), "udp");
    for (const std::string& outsider : kOutsiders) {
        if (::getpwnam(outsider.c_str()) != nullptr) flood(qvTEST::asUser(outsider, command("connect")), outsider);
    }
    flood(member.command(command("requests")), "member");
    flood(second.command(command("requests")), "second");
    for (const auto& one : floods) EXPECT_TRUE(one->wait(std::chrono::seconds(kFloodSeconds) + 120s));

    // What the floods did, and what that would have written without a bound (the datagrams' part
    // once the log has told it, below): more than both files hold, so root's line would be gone.
    std::size_t unbounded = 0;
    for (const std::string& name : names) {
        const std::string done = floodOutput(name);
        if (name == "udp") continue;
        if (name == "member" || name == "second") {
            EXPECT_EQ(floodCount(done, "answered"), floodCount(done, "requests")) << name << ": every request is answered";
            unbounded += floodCount(done, "answered") * 3 * kLeastLine;
        } else {
            unbounded += floodCount(done, "connections") * kLeastLine;
        }
    }

    const std::string answered = root.events.text();
    // Root's stop, with the datagrams still coming: OpenVPN's own exit ends it (its mute keeps
    // it from holding back our stop behind lines it still has to write), not the kill after the
    // stop timeout. OpenVPN's counts of the lines it repeated come with the end.
    flood(qvTEST::asUser("nobody", command("udp:" + std::to_string(port))), "udp-at-stop");
    root.vpn().stop();
    EXPECT_TRUE(root.events.waitFor("stopped", 120s))
        << root.events.text() << "\n" << tailOf(qvTEST::TempFolder::read(logFile));
    floods.back()->terminate(10s);
    qvDMNTest::ServiceClient asMember;
    ASSERT_TRUE(asMember.connect(&why, member.uid())) << why;
    asMember.restoreState();
    EXPECT_TRUE(asMember.events.waitFor("restoredState")) << "the service no longer answers a member";
    // The service stops: it writes every count of the window under way.
    service.process().signal(SIGTERM);
    ASSERT_TRUE(service.process().wait(60s)) << tailOf(service.log());
    const std::size_t windows = static_cast<std::size_t>((std::chrono::steady_clock::now() - began) / Budget::kWindow) + 2;

    const std::string log = qvTEST::TempFolder::read(backup) + qvTEST::TempFolder::read(logFile);
    // The datagrams as lines that reached the service (those of the flood at the stop among them).
    const std::size_t rejections = rejectionsThatReachedTheService(log);
    unbounded += rejections * kLeastLine;
    EXPECT_GT(unbounded, 2 * qvCOR::kLogRollBytes)
        << "the floods were too weak to push a line out of both files: " << rejections << " of OpenVPN's refusals of "
        << floodCount(floodOutput("udp"), "datagrams") << " datagrams reached the service";
    const std::size_t at = log.find(rootsLine);
    ASSERT_NE(at, std::string::npos) << "root's line is gone: " << rootsLine;
    // What was written after root's line, root's stop included: within the budget of the windows.
    EXPECT_LE(log.size() - at, windows * Budget::kMostBytesPerWindow + kOwnLines) << windows << " windows";
    EXPECT_NE(log.find("VPNService: VPN Shutdown properly", at), std::string::npos) << tailOf(log);
    EXPECT_EQ(log.find("killing OpenVPN", at), std::string::npos) << tailOf(log);
    // OpenVPN's relayed output: the relay's most of a window, each window.
    EXPECT_LE(service.printed().size() - printedBefore, windows * qvVPN::OpenVPNOutput::kMostBytesPerWindow)
        << service.printed().substr(printedBefore, 4000);
    // The floods reached the service and OpenVPN.
    EXPECT_NE(log.find("Incoming packet rejected from [AF_INET]127.0.0.1:"), std::string::npos) << floodOutput("udp");
    EXPECT_NE(log.find("lines caused by accounts outside the service group"), std::string::npos) << tailOf(log);
    EXPECT_NE(log.find("Refusing to run the installer"), std::string::npos);
    EXPECT_EQ(answered.find("stopped"), std::string::npos) << "root's tunnel ended under the floods: " << answered;
}

// How many times each text stands in the log after `from`.
std::size_t countAfter(const std::string& log, std::size_t from, const std::string& text) {
    return qvDMNTest::occurrences(log.substr(from), text);
}

// A window long enough for a scenario to fit in one with room on a loaded machine.
constexpr std::chrono::seconds kLongWindow{900};
const std::string kLongWindowSetting = "QV_LOG_WINDOW_SECONDS=" + std::to_string(kLongWindow.count());

// The lines of a start of a tunnel with a wrong password, then a connect, that are the tunnel's own.
const struct {
    const char* text;
    std::size_t times;
} kTunnelsLines[] = {{"AUTH: Received control message: AUTH_FAILED", 1},
                     {"Initialization Sequence Completed", 1},
                     {"Peer Connection Initiated", 2},
                     {"VERIFY OK: depth=", 4}};

// A client of `owner` (root when none), new: starts its tunnel with a wrong password, then
// connects, and stops; what the service logged meanwhile.
std::string wrongPasswordThenConnect(const OpenVPNRig& rig, const fs::path& logFile, std::optional<uid_t> owner) {
    const std::string before = qvTEST::TempFolder::read(logFile);
    qvDMNTest::ServiceClient client;
    std::string why;
    EXPECT_TRUE(client.connect(&why, owner)) << why;
    client.vpn().start(qvDMNTest::rigCredentials(rig, "not the password"), qvDMNTest::rigEndpoints(rig));
    EXPECT_TRUE(client.events.waitFor("authenticationFailed", 60s)) << client.events.text();
    EXPECT_TRUE(client.events.waitFor("stopped", 60s)) << client.events.text();
    client.events.clear();
    client.vpn().start(qvDMNTest::rigCredentials(rig), qvDMNTest::rigEndpoints(rig));
    EXPECT_TRUE(client.events.waitFor("connected " + qvDMNTest::rigEndpoints(rig)[0].toString(), 60s))
        << client.events.text() << "\n" << qvTEST::TempFolder::read(logFile).substr(before.size())
        << "\nthe server:\n" << tailOf(rig.serverLog(OpenVPNRig::Protocol::UDP));
    // The tunnel's last line of its connect: the one to wait for.
    EXPECT_TRUE(qvTEST::eventually(
        [&] { return countAfter(qvTEST::TempFolder::read(logFile), before.size(), "OpenVPN state: Connected") > 0; }, 30s))
        << qvTEST::TempFolder::read(logFile).substr(before.size());
    client.events.clear();
    client.vpn().stop();
    EXPECT_TRUE(client.events.waitFor("stopped", 60s)) << client.events.text();
    const std::string log = qvTEST::TempFolder::read(logFile);
    EXPECT_EQ(log.rfind(before, 0), 0u) << "the log rolled over";
    return log.substr(before.size());
}

void connectAndStop(const OpenVPNRig& rig, qvDMNTest::InstalledService& service, uid_t owner,
                    bool mayBeLeftOut = false) {
    std::string why;
    ASSERT_TRUE(qvDMNTest::connectAndStop(rig, service, owner, &why, mayBeLeftOut)) << why;
}

// Four members start their tunnels once each, and a fifth starts and stops its own over and over
// until several cycles in a row add no line of OpenVPN's (its tunnels' reserve and OpenVPN's share
// are spent); then a sixth member, and root, each start with a wrong password and then connect,
// all in one window. The sixth's tunnel lines and root's are their own: the authentication
// failure, the connect's verification, peer and completion lines. The counts the service writes
// (the last when it stops) name the cycling member's tunnels, and neither the sixth's nor root's.
TEST_F(ServiceLogBudget, AMembersTunnelLoopLeavesASixthStarterAndRootTheirTunnelsLines) {
    std::vector<std::unique_ptr<qvTEST::SystemUser>> starters;
    for (int i = 0; i < 5; ++i) {
        starters.push_back(std::make_unique<qvTEST::SystemUser>(member, "s" + std::to_string(i)));
        ASSERT_TRUE(starters.back()->made()) << starters.back()->why();
    }
    qvDMNTest::InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group(), kLongWindowSetting})) << service.error();
    const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) connectAndStop(rig, service, starters[i]->uid());

    qvDMNTest::ServiceClient cycling;
    std::string why;
    ASSERT_TRUE(cycling.connect(&why, starters[4]->uid())) << why;
    const std::string connected = "connected " + qvDMNTest::rigEndpoints(rig)[0].toString();
    constexpr std::size_t kMostCycles = 100, kQuietCycles = 3;
    std::size_t cycles = 0, quiet = 0, openVPNLines = 0;
    while (quiet < kQuietCycles && cycles < kMostCycles) {
        ++cycles;
        cycling.vpn().start(qvDMNTest::rigCredentials(rig), qvDMNTest::rigEndpoints(rig));
        ASSERT_TRUE(cycling.events.waitFor(connected, 60s, cycles)) << cycling.events.text();
        cycling.vpn().stop();
        ASSERT_TRUE(cycling.events.waitFor("stopped", 60s, cycles)) << cycling.events.text();
        const std::size_t now = qvDMNTest::occurrences(qvTEST::TempFolder::read(logFile), " <openvpn> - ");
        quiet = now == openVPNLines ? quiet + 1 : 0;
        openVPNLines = now;
    }
    ASSERT_EQ(quiet, kQuietCycles) << "the member's tunnels' lines kept coming for " << cycles << " cycles";

    const struct {
        const char* who;
        std::optional<uid_t> owner;
    } next[] = {{"the sixth starter", member.uid()}, {"root", std::nullopt}};
    for (const auto& one : next) {
        SCOPED_TRACE(one.who);
        const std::string since = wrongPasswordThenConnect(rig, logFile, one.owner);
        for (const auto& line : kTunnelsLines) EXPECT_EQ(qvDMNTest::occurrences(since, line.text), line.times) << line.text << "\n" << since;
    }
    ASSERT_LT(std::chrono::steady_clock::now() - began, kLongWindow) << "the window ended: nothing shown";

    service.process().signal(SIGTERM);
    ASSERT_TRUE(service.process().wait(60s)) << tailOf(service.log());
    const std::set<uid_t> named = qvDMNTest::namedInCounts(qvTEST::TempFolder::read(logFile), true);
    EXPECT_EQ(named.count(starters[4]->uid()), 1u) << "the cycling member's tunnels\n" << tailOf(service.log());
    EXPECT_EQ(named.count(member.uid()), 0u) << tailOf(service.log());
    EXPECT_EQ(named.count(0), 0u) << tailOf(service.log());
}

// Members flooding with requests each ask for more than their most; member B, new, then connects
// and stops its tunnel: every line of it is logged from B's reserve (its request, the launch,
// OpenVPN's state, the stop), none of the floods' (and the connection table is never full: fewer
// flooders than it serves). The floods' own counts tell when they have asked for that much.
TEST_F(ServiceLogBudget, AMembersWholeConnectAndStopIsLoggedWhileMembersFlood) {
    constexpr int kFlooders = 8;
    std::vector<std::unique_ptr<qvTEST::SystemUser>> flooders;
    for (int i = 0; i < kFlooders; ++i) {
        flooders.push_back(std::make_unique<qvTEST::SystemUser>(member, "f" + std::to_string(i)));
        ASSERT_TRUE(flooders.back()->made()) << flooders.back()->why();
    }
    qvDMNTest::InstalledService service(rig);
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group(), kLongWindowSetting})) << service.error();
    const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlooders; ++i) flood(flooders[i]->command(command("requests")), "member-" + std::to_string(i));
    // Three lines a request: each flood past its most, so all of them past the pool.
    const std::size_t most = Budget::kMemberShare.lines / 3 + 1;
    ASSERT_TRUE(qvTEST::eventually([&] {
        for (const std::string& name : names) {
            if (qvDMNTest::latestFloodCount(floodOutput(name), "so far") < most) return false;
        }
        return true;
    }, 120s, 100ms)) << floodOutput(names[0]);

    const std::string before = qvTEST::TempFolder::read(logFile);
    connectAndStop(rig, service, member.uid());
    const std::string log = qvTEST::TempFolder::read(logFile);
    ASSERT_EQ(log.rfind(before, 0), 0u) << "the log rolled over";
    ASSERT_LT(std::chrono::steady_clock::now() - began, kLongWindow) << "the window ended: nothing shown";
    const std::size_t from = before.size();
    EXPECT_EQ(countAfter(log, from, "Refusing to run the installer"), 0u) << "the floods' lines still came";
    for (const std::string& text : qvDMNTest::connectAndStopLines(member.uid())) {
        EXPECT_EQ(countAfter(log, from, text), 1u) << text << "\n" << log.substr(from);
    }
    for (auto& one : floods) one->terminate(10s);
}

// 19 and 34 members each sending a refused update request every half second (some 360 lines a
// minute: past any member's most) while member B, quiet, connects and stops its tunnel once the
// floods' own counts say each of them went past its most in that window. With 19,
// B holds one of the seats from the floods' first window on: its whole connect and stop is logged.
// With 34, the flooders take every seat of their first window: there B's lines are logged or, left
// out, counted with B named; in a later window the flooders hold no seat, and B's whole connect
// and stop is logged. Every flooder is named among those whose lines were left
// out, in the counts the service writes (the last when it stops).
TEST_F(ServiceLogBudget, AQuietMembersConnectAndStopIsLoggedOrNamedHoweverManyMembersFlood) {
    // Requests of a flood that take it past its most (three lines each, one with two cut paths).
    constexpr std::size_t kPastItsMost = 20;
    const std::string kMembersCount = " lines caused by uid";
    static_assert(kPastItsMost * 1024 > Budget::kMemberShare.bytes, "a request's lines are some 1 KB");
    const struct {
        std::size_t flooders;
        bool seatedAtOnce;
    } patterns[] = {{19, true}, {34, false}};
    std::vector<std::unique_ptr<qvTEST::SystemUser>> users;
    for (std::size_t i = 0; i < 34; ++i) {
        users.push_back(std::make_unique<qvTEST::SystemUser>(member, "q" + std::to_string(i)));
        ASSERT_TRUE(users.back()->made()) << users.back()->why();
    }
    for (const auto& p : patterns) {
        SCOPED_TRACE(std::to_string(p.flooders) + " members flooding");
        qvDMNTest::InstalledService service(rig);
        ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
        const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
        floods.clear();
        names.clear();
        for (std::size_t i = 0; i < p.flooders; ++i) {
            flood(users[i]->command({flooder.string(), "requests:500", std::to_string(kMostWork), "900"}),
                  "paced-" + std::to_string(p.flooders) + "-" + std::to_string(i));
        }
        ASSERT_TRUE(qvTEST::eventually([&] {
            for (const std::string& name : names) {
                if (floodOutput(name).find("answering\n") == std::string::npos) return false;
            }
            return true;
        }, 120s, 100ms));

        // Each flood past its most (a request is some 1 KB of lines): the pool is spent.
        std::vector<fs::path> outputs;
        for (const std::string& name : names) outputs.push_back(temp.path() / (name + ".out"));
        ASSERT_TRUE(qvDMNTest::floodsAnsweredMore(outputs, kPastItsMost, 120s));

        // In the floods' first window (or, on a slow machine, a later one): read once the window
        // has ended (its counts name the flooders; the members' are written at every window's end),
        // when every line of B's that was logged is there.
        std::string before = qvTEST::TempFolder::read(logFile);
        connectAndStop(rig, service, member.uid(), !p.seatedAtOnce);
        const std::size_t counts = qvDMNTest::occurrences(service.log(), kMembersCount);
        ASSERT_TRUE(qvTEST::eventually([&] { return qvDMNTest::occurrences(service.log(), kMembersCount) > counts; }, 180s))
            << tailOf(service.log());
        const std::string first = qvTEST::TempFolder::read(logFile).substr(before.size());
        bool whole = true;
        for (const std::string& text : qvDMNTest::connectAndStopLines(member.uid())) {
            whole = whole && qvDMNTest::occurrences(first, text) == 1;
            if (p.seatedAtOnce) {
                EXPECT_EQ(qvDMNTest::occurrences(first, text), 1u) << text << "\n" << first;
            }
        }
        const bool namedInTheFirst = qvDMNTest::namedInCounts(service.log(), false).count(member.uid()) == 1;
        EXPECT_TRUE(whole || namedInTheFirst) << "B's lines were left out and it was not named\n" << first;

        // In a window after that one the flooders hold no seat; each past its most again.
        ASSERT_TRUE(qvDMNTest::floodsAnsweredMore(outputs, kPastItsMost, 120s));
        before = qvTEST::TempFolder::read(logFile);
        connectAndStop(rig, service, member.uid());
        const std::string next = qvTEST::TempFolder::read(logFile).substr(before.size());
        for (const std::string& text : qvDMNTest::connectAndStopLines(member.uid())) {
            EXPECT_EQ(qvDMNTest::occurrences(next, text), 1u) << text << "\n" << next;
        }

        for (auto& one : floods) one->terminate(10s);
        service.process().signal(SIGTERM);
        ASSERT_TRUE(service.process().wait(60s)) << tailOf(service.log());
        const std::set<uid_t> named = qvDMNTest::namedInCounts(qvTEST::TempFolder::read(logFile), false);
        for (std::size_t i = 0; i < p.flooders; ++i) EXPECT_EQ(named.count(users[i]->uid()), 1u) << users[i]->uid();
    }
}

}  // namespace
