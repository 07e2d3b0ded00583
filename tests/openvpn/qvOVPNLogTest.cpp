// OpenVPN's log lines on their way into ours (qvOVPN::log; their levels are in
// qvOVPNRealTimeTest.cpp): a flood of alike lines folded into a few lines and a count at the
// first line's level, and every such line OpenVPN's in the log's budget, not the user's who
// started the tunnel. A fake clock: no sleeps.
#include "qvOVPNLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvCORLog.h"
#include "qvCORLogBudget.h"
#include "qvTESTLogCapture.h"

namespace {

using Budget = qvCOR::LogBudget;
using qvOVPN::Model::Log::Line;
using namespace std::chrono_literals;

// What OpenVPN logs for a datagram from anyone but its server.
std::string rejected(int port) {
    return "Incoming packet rejected from [AF_INET]127.0.0.1:" + std::to_string(port) +
           "[2], expected peer address: [AF_INET]10.201.1.1:1194 (allow this incoming source address/port by "
           "removing --remote or adding --float)";
}

Line line(const std::string& message, uint32_t flags = qvOVPN::Model::Log::Warning) {
    Line made;
    made.flags = flags;
    made.message = message;
    return made;
}

struct FakeClock {
    Budget::Clock::time_point now{};
    Budget budget{[this] { return now; }};
};

// A datagram flood from any port, at a member's tunnel: a few of its lines, a line of another
// kind in between logged, the count at the first line's level once the window ends, naming whose
// tunnels; the member's own share is left whole.
TEST(OpenVPNLog, AFloodIsFoldedAndLeavesTheStartersShareWhole) {
    FakeClock clock;
    qvTEST::LogCapture log;
    const Budget::Scope starter(Budget::Source::member(1000), clock.budget);
    for (int i = 0; i < 5000; ++i) {
        qvOVPN::log(line(rejected(40000 + i)));
        if (i == 2500) qvOVPN::log(line("Initialization Sequence Completed", qvOVPN::Model::Log::Info));
        clock.now += 1ms;
    }
    EXPECT_EQ(log.messages(qvOVPN::kOpenVPNLogger).size(), Budget::kAlikeLogged + 1);
    EXPECT_TRUE(log.contains("INFO", qvOVPN::kOpenVPNLogger, "Initialization Sequence Completed"));

    // As many of the member's own lines as a budget of nobody else's lines logs.
    const auto starters = [](int i) { return "the starter's " + std::to_string(i); };
    FakeClock untouched;
    std::size_t whole = 0;
    for (int i = 0; i < static_cast<int>(Budget::kMemberShare.lines); ++i) {
        whole += untouched.budget.admit(Budget::Source::member(1000), starters(i).size()).log ? 1 : 0;
    }
    for (int i = 0; i < static_cast<int>(Budget::kMemberShare.lines); ++i) QV_LOG_INFO("vpn", starters(i));
    EXPECT_EQ(log.messages("vpn").size(), whole);

    clock.now += Budget::kWindow;
    qvCOR::logBudgetNotes(clock.budget.endWindow());
    EXPECT_TRUE(log.contains("WARN", qvOVPN::kOpenVPNLogger,
                             "OpenVPN repeated \"" + rejected(40000).substr(0, Budget::kQuotedHead) + "...\" " +
                                 std::to_string(5000 - Budget::kAlikeLogged) +
                                 " more times in 65 seconds in the tunnels uid 1000 started (lines that differ only in "
                                 "numbers and addresses count as one)"))
        << log.messages(qvOVPN::kOpenVPNLogger).back();
}

}  // namespace
