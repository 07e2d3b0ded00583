// OpenVPN's log lines on their way into ours: lines that differ only in their numbers and
// addresses are alike, a few of them are logged and the rest counted, the count logged once
// the period has ended or the conversation ends; and every such line is OpenVPN's in the log's
// budget, not the user's who started the tunnel. A fake clock: no sleeps.
#include "qvOVPNLogRepeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvCORLog.h"
#include "qvCORUidLogLimit.h"
#include "qvOVPNLog.h"
#include "qvTESTLogCapture.h"

namespace {

using qvOVPN::LogRepeats;
using qvOVPN::Model::Log::Line;
using namespace std::chrono_literals;

constexpr std::size_t kLogged = LogRepeats::kLoggedPerShape;

// What OpenVPN logs for a datagram from anyone but its server.
std::string rejected(int port, const std::string& from = "[AF_INET]127.0.0.1") {
    return "Incoming packet rejected from " + from + ":" + std::to_string(port) +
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
    LogRepeats::Clock::time_point now{};
    LogRepeats repeats{[this] { return now; }};
};

TEST(LogRepeats, ShapesDifferOnlyInTheirWords) {
    const struct {
        const char* message;
        const char* shape;
    } cases[] = {
        {"Initialization Sequence Completed", "Initialization Sequence Completed"},
        {"Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expected peer address: [AF_INET]10.201.1.1:1194",
         "Incoming packet rejected from [AF_INET]#[#], expected peer address: [AF_INET]#"},
        {"from [AF_INET6]fe80::1a2b:3c4d%tun0:51000", "from [AF_INET6]#%tun#"},
        {"TUN/TAP device tun0 opened", "TUN/TAP device tun0 opened"},
        {"Data Channel: cipher 'AES-256-GCM', peer-id: 12", "Data Channel: cipher 'AES-#-GCM', peer-id: #"},
        {"a deaf bee: no digit, no number", "a deaf bee: no digit, no number"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogRepeats::shape(c.message), c.shape) << c.message;
    EXPECT_EQ(LogRepeats::shape(rejected(40001)), LogRepeats::shape(rejected(61234, "[AF_INET]10.9.8.7")));
    EXPECT_EQ(LogRepeats::shape(rejected(1, "[AF_INET6]::1")), LogRepeats::shape(rejected(61234, "[AF_INET6]fd00::beef")));
}

// A datagram flood from any port: a few of its lines, then one count at the first line's level;
// the lines of another kind in between are logged, and counted apart.
TEST(LogRepeats, AFloodOfAlikeLinesBecomesAFewLinesAndACount) {
    qvTEST::LogCapture log;
    FakeClock clock;
    for (int i = 0; i < 1000; ++i) {
        clock.repeats.write(line(rejected(40000 + i)));
        if (i % 100 == 0) clock.repeats.write(line("TLS Error: cannot locate HMAC in incoming packet from [AF_INET]10.1.1." +
                                                   std::to_string(i % 250) + ":1194", qvOVPN::Model::Log::NonFatal));
        clock.now += 10ms;
    }
    clock.repeats.write(line("Initialization Sequence Completed", qvOVPN::Model::Log::Info));
    EXPECT_EQ(log.messages("<openvpn>").size(), 2 * kLogged + 1);
    EXPECT_TRUE(log.contains("INFO", "<openvpn>", "Initialization Sequence Completed"));

    clock.repeats.restart();
    EXPECT_TRUE(log.contains("WARN", "<openvpn>",
                             "OpenVPN repeated \"" + rejected(40000).substr(0, LogRepeats::kQuotedHead) + "...\" " +
                                 std::to_string(1000 - kLogged) +
                                 " more times in 10 seconds (lines that differ only in numbers and addresses count "
                                 "as one)"))
        << log.messages("<openvpn>").back();
    EXPECT_TRUE(log.contains("ERROR", "<openvpn>", "\" " + std::to_string(10 - kLogged) + " more times in "));
    EXPECT_EQ(log.messages("<openvpn>").size(), 2 * kLogged + 3) << "one count for each kind";

    log.clear();
    clock.repeats.restart();
    clock.repeats.write(line(rejected(1)));
    EXPECT_TRUE(log.contains("WARN", "<openvpn>", rejected(1))) << "a new conversation logs its lines anew";
    EXPECT_EQ(log.records().size(), 1u);
}

// Once a shape's period has ended, its next line brings the count, and is logged itself.
TEST(LogRepeats, TheCountComesWhenThePeriodHasEnded) {
    qvTEST::LogCapture log;
    FakeClock clock;
    for (std::size_t i = 0; i < kLogged + 7; ++i) clock.repeats.write(line(rejected(1000 + i)));
    EXPECT_EQ(log.records().size(), kLogged);
    clock.now += LogRepeats::kPeriod;
    clock.repeats.write(line(rejected(2000)));
    const std::vector<std::string> messages = log.messages("<openvpn>");
    ASSERT_EQ(messages.size(), kLogged + 2);
    EXPECT_NE(messages[kLogged].find("\" 7 more times in 60 seconds"), std::string::npos) << messages[kLogged];
    EXPECT_EQ(messages[kLogged + 1], rejected(2000));
}

// Lines of many kinds are logged as they come, beyond the shapes that are counted too; the
// head a count quotes is cut once escaped, never within an escape.
TEST(LogRepeats, LinesOfManyKindsAreLoggedAndQuotesStayShort) {
    qvTEST::LogCapture log;
    FakeClock clock;
    for (std::size_t kind = 0; kind < 2 * LogRepeats::kMaxShapes; ++kind) {
        clock.repeats.write(line(std::string(kind + 1, 'k')));
    }
    EXPECT_EQ(log.records().size(), 2 * LogRepeats::kMaxShapes);

    const std::string controls(200, '\x01');
    const std::string text = LogRepeats::countText(controls, 3, 60s);
    EXPECT_EQ(text.substr(0, text.find("...")), "OpenVPN repeated \"" + [] {
        std::string head;
        for (std::size_t i = 0; i < LogRepeats::kQuotedHead / 4; ++i) head += "\\x01";
        return head;
    }());
}

// OpenVPN's lines are charged to OpenVPN, whoever's scope the conversation runs in: a flood of
// them leaves the starter's share whole.
TEST(LogRepeats, OpenVPNsLinesAreNotTheStartersShare) {
    using Limit = qvCOR::UidLogLimit;
    Limit::Clock::time_point now{};
    Limit limit{[&] { return now; }};
    qvTEST::LogCapture log;
    const Limit::Scope starter(1000, limit);
    for (std::size_t i = 0; i < Limit::kOpenVPNLinesPerWindow + 10; ++i) {
        qvOVPN::log(line("distinct line " + std::to_string(i)));
    }
    EXPECT_EQ(log.messages("<openvpn>").size(), Limit::kOpenVPNLinesPerWindow);
    for (std::size_t i = 0; i < Limit::kLinesPerWindow; ++i) QV_LOG_INFO("vpn", "the starter's " << i);
    EXPECT_EQ(log.messages("vpn").size(), Limit::kLinesPerWindow);
}

}  // namespace
