// The real QuenvarService's log against local users who make it log over and over: a user
// outside the service group whose connections the service refuses a thousand times, and a
// member sending thousands of malformed frames, unknown commands and update requests naming
// paths of kilobytes of control bytes. The log rolls over at 1 MB into one backup; the lines
// of each source are logged within its budget of a window (the outsiders' pool, the member's
// share), so the line the service logged before the floods is still in its log, the log grew by
// no more than the budgets of the windows the floods lasted, each flood made more lines than its
// budget let into the log in that time (the check could fail), every request was answered, and
// no line of a flood is longer than a cut path allows (cut once escaped). The floods do a fixed
// amount of work however fast the machine is; what is judged is the log against the budget.
// The users act through setpriv (qvDMNLogFlood), over connections they own; the program runs in
// a network namespace of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "qvAPPVPNApplication.h"
#include "qvCORLogBudget.h"
#include "qvDMNTestService.h"
#include "qvIPCProcessArgument.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSockets.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using qvDMNTest::InstalledService;
using Budget = qvCOR::LogBudget;
using qvDMNTest::floodCount;

// How much each user floods: many times what its budget of a window logs.
constexpr long kConnections = 10 * Budget::kOutsidersShare.lines;
constexpr long kRequests = 20 * Budget::kMemberShare.lines;
// A flood that has not done its work by then has hung.
constexpr int kFloodSeconds = 240;
// A line of ours with two cut paths and its texts around them.
constexpr std::size_t kLongestLine = 2 * (qvIPC::kQuotedPathHead + qvIPC::kQuotedPathTail + 64) + 512;
// A window's worth of the lines of the two sources here (the outsiders, the member) and of the
// counts of what they had left out.
constexpr std::size_t kWindowsGrowth =
    Budget::kOutsidersShare.bytes + Budget::kMemberShare.bytes + Budget::kOutsidersNoteBytes + Budget::kNoteBytes;

// The windows a span of time meets at most (a window begins only after the one before ended).
std::size_t windowsIn(std::chrono::steady_clock::duration span) {
    return static_cast<std::size_t>(span / Budget::kWindow) + 2;
}

class ServiceLogFlood : public qvDMNTest::MembersTest {
protected:
    void SetUp() override {
        MembersTest::SetUp();
        if (IsSkipped()) return;
        flooder = programForUsers("tests/bin/qvDMNLogFlood");
    }

    // Runs the flood as the user (argv of qvTEST::asUser) to its end; what it printed.
    std::string flood(const std::vector<std::string>& asUser, const char* mode) {
        std::string output;
        const int code = qvTEST::ChildProcess::run(asUser, &output, std::chrono::seconds(kFloodSeconds) + 60s);
        EXPECT_EQ(code, 0) << mode << ": " << output;
        return output;
    }
    std::vector<std::string> command(const char* mode, long count) const {
        return {flooder.string(), mode, std::to_string(count), std::to_string(kFloodSeconds)};
    }

    fs::path flooder;
};

TEST_F(ServiceLogFlood, NeitherAnOutsiderNorAMemberPushesEarlierLinesOutOfTheLog) {
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    const fs::path logFile = service.dataFolder() / "QuenvarService" / "QuenvarService.log";
    const fs::path backup = logFile.string() + ".1";
    const std::string before =
        "Started TCP Message Server on port " + std::to_string(qvAPP::VPN::Application::kServicePort) + ".";
    ASSERT_NE(qvTEST::TempFolder::read(logFile).find(before), std::string::npos) << service.log();
    const std::size_t sizeBefore = qvDMNTest::fileSize(logFile);

    const auto began = std::chrono::steady_clock::now();
    const std::string outsider = flood(qvTEST::asUser("nobody", command("knock", kConnections)), "knock");
    const std::string members = flood(member.command(command("requests", kRequests)), "requests");
    // Every connection was refused and closed, every request answered.
    EXPECT_EQ(floodCount(outsider, "connections"), static_cast<std::size_t>(kConnections)) << outsider;
    EXPECT_EQ(floodCount(members, "requests"), static_cast<std::size_t>(kRequests)) << members;
    EXPECT_EQ(floodCount(members, "answered"), static_cast<std::size_t>(kRequests)) << members;
    // However long the floods took, their lines fill no more than the windows they met.
    const std::size_t windows = windowsIn(std::chrono::steady_clock::now() - began);

    const std::string log = qvTEST::TempFolder::read(logFile);
    EXPECT_NE(log.find(before), std::string::npos) << "the line logged before the floods is gone";
    EXPECT_FALSE(fs::exists(backup)) << "the floods rolled the log over";
    // Some tens of kilobytes a window, where the floods make the service refuse megabytes' worth.
    EXPECT_LE(qvDMNTest::fileSize(logFile) - sizeBefore, windows * kWindowsGrowth) << windows << " windows";

    // The connection line names its user. Each flood made more of its lines than its budget let
    // in over those windows, and no more than that reached the log.
    const std::string nobodysLine = "Trying to Connect to Service (uid " + std::to_string(qvTEST::kNobody) + ")";
    EXPECT_NE(log.find(nobodysLine), std::string::npos) << log.substr(0, 4096);
    const std::size_t outsidersBound = windows * Budget::kOutsidersShare.lines;
    EXPECT_GT(floodCount(outsider, "connections"), outsidersBound) << windows << " windows: the flood was too weak";
    EXPECT_LE(qvDMNTest::occurrences(log, "refused a client of uid " + std::to_string(qvTEST::kNobody)), outsidersBound);
    const std::size_t memberBound = windows * Budget::kMemberShare.lines;
    EXPECT_GT(floodCount(members, "answered"), memberBound) << windows << " windows: the flood was too weak";
    EXPECT_LE(qvDMNTest::occurrences(log, "Refusing to run the installer"), memberBound / 3 + windows) << "a request makes three lines";
    EXPECT_GT(qvDMNTest::occurrences(log, "Refusing to run the installer"), 0u) << members;
    // A path of kilobytes is cut, and says how long it was.
    std::istringstream lines(log);
    std::string longest;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > longest.size()) longest = line;
    }
    EXPECT_LE(longest.size(), kLongestLine) << longest.substr(0, 512);
    EXPECT_NE(log.find("/updater/update/installer/QVUpdInstaller.exe\" ("), std::string::npos) << log.substr(0, 4096);
}

// An outsider's flood that has used up the outsiders' pool, then the service is stopped within
// the same window: the count of what was left out is written when the service stops, not only
// with some later line (none comes).
TEST_F(ServiceLogFlood, TheCountOfWhatWasLeftOutIsWrittenWhenTheServiceStops) {
    InstalledService service;
    ASSERT_TRUE(service.start({"QV_SERVICE_GROUP=" + member.group()})) << service.error();
    // Two lines a connection (who it is, its refusal): twice the pool.
    const std::string outsider =
        flood(qvTEST::asUser("nobody", command("knock", Budget::kOutsidersShare.lines)), "knock");
    EXPECT_EQ(floodCount(outsider, "connections"), Budget::kOutsidersShare.lines) << outsider;
    service.process().signal(SIGTERM);
    ASSERT_TRUE(service.process().wait(60s)) << service.log();
    const std::string log = service.log();
    EXPECT_NE(log.find("lines caused by accounts outside the service group (uids " + std::to_string(qvTEST::kNobody) +
                       ") were left out of the log"),
              std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

}  // namespace
