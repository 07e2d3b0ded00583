// The log's budget: each member's reserve and share beside the members' pool, the outsiders' one
// pool, OpenVPN's share and the folding of its alike lines; counts when a window ends; root never
// left out; the table bounded; every source flooding at once within the budget's arithmetic; and
// the scopes through which the logging macros charge a thread's lines, asking before a message is
// formatted. A fake clock: no sleeps.
#include "qvCORLogBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvCORLog.h"
#include "qvTESTLogCapture.h"

namespace {

using Budget = qvCOR::LogBudget;
using Source = Budget::Source;
using Note = Budget::Note;
using namespace std::chrono_literals;

const Source kMember = Source::member(1000);
const Source kOther = Source::member(1001);
const Source kRoot = Source::member(0);
const Source kOpenVPN = Source::openVPN();
Source outsider(uid_t uid) { return Source::outsider(uid); }

constexpr std::size_t kReserve = Budget::kMemberReserve.lines;
constexpr std::size_t kShare = Budget::kMemberShare.lines;
// Lines of no message the members' pool holds.
constexpr std::size_t kPoolLines = std::min(Budget::kMembersPool.lines, Budget::kMembersPool.bytes / Budget::kLineOverhead);
// Lines of a kilobyte: what a member's bytes allow of them, alone.
constexpr std::size_t kKilobyte = 1024;
constexpr std::size_t kKilobyteLines = Budget::kMemberShare.bytes / (kKilobyte + Budget::kLineOverhead);

Note leftOut(const std::optional<Source>& source, uint64_t count, std::vector<uid_t> outsiders = {}) {
    return Note::leftOut(source, count, std::move(outsiders));
}

// A budget on a clock the test moves.
struct FakeClock {
    Budget::Clock::time_point now{};
    Budget budget{[this] { return now; }};
};

// Lines of one source at one moment, and what the budget must say of them.
struct Step {
    std::chrono::milliseconds after;  // since the step before
    Source source;
    std::size_t lines;
    std::size_t logged;       // of those lines
    std::vector<Note> notes;  // brought by them, in order
    std::size_t bytes = 0;    // of each line's message
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const std::vector<Case> kCases = {
    {"a member's first lines of a window are logged, the rest left out", {{0ms, kMember, kShare + 5, kShare, {}}}},
    {"the count comes with the first line after the window",
     {{0ms, kMember, kShare + 5, kShare, {}}, {Budget::kWindow, kOther, 1, 1, {leftOut(kMember, 5)}}}},
    {"a member flooding on gets a count and a window's lines each window",
     {{0ms, kMember, kShare + 5, kShare, {}},
      {Budget::kWindow, kMember, kShare + 9, kShare, {leftOut(kMember, 5)}},
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, 9)}}}},
    {"a window that left nothing out ends without a word",
     {{0ms, kMember, kShare, kShare, {}}, {Budget::kWindow, kMember, 1, 1, {}}}},
    {"a window runs from its first line, not from its last",
     {{0ms, kMember, 1, 1, {}},
      {Budget::kWindow - 1ms, kMember, kShare, kShare - 1, {}},
      {1ms, kMember, 1, 1, {leftOut(kMember, 1)}}}},
    {"root is never left out", {{0ms, kRoot, 10 * kShare, 10 * kShare, {}}}},
    {"root's line brings the count too",
     {{0ms, kMember, kShare + 2, kShare, {}}, {Budget::kWindow, kRoot, 1, 1, {leftOut(kMember, 2)}}}},
    {"a member's bytes are bounded too",
     {{0ms, kMember, kKilobyteLines + 3, kKilobyteLines, {}, kKilobyte},
      {0ms, kMember, 1, 1, {}},  // a short line still fits
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, 3)}}}},
    {"members past their reserves share one pool, and each keeps its reserve",
     {{0ms, kMember, kShare, kShare, {}},
      // What the pool has left past the first share, beyond the second member's reserve.
      {0ms, kOther, kShare, kReserve + (kPoolLines - (kShare - kReserve)), {}},
      {0ms, Source::member(1002), kShare, kReserve, {}},
      {0ms, Source::member(1003), kReserve, kReserve, {}}}},
    {"outsiders of any number of uids share one pool",
     {{0ms, outsider(1), Budget::kOutsidersShare.lines / 2, Budget::kOutsidersShare.lines / 2, {}},
      {0ms, outsider(2), Budget::kOutsidersShare.lines, Budget::kOutsidersShare.lines / 2, {}},
      {0ms, Source::outsider(std::nullopt), 3, 0, {}},
      {Budget::kWindow, kRoot, 1, 1,
       {leftOut(Source::outsider(std::nullopt), Budget::kOutsidersShare.lines / 2 + 3, {2})}}}},
    {"outsiders take nothing of a member's share or OpenVPN's",
     {{0ms, outsider(65534), 50 * Budget::kOutsidersShare.lines, Budget::kOutsidersShare.lines, {}},
      {0ms, kMember, kShare, kShare, {}},
      {0ms, kOpenVPN, Budget::kOpenVPNShare.lines, Budget::kOpenVPNShare.lines, {}}}},
    {"OpenVPN's lines have a share of their own, apart from the member who started it",
     {{0ms, kMember, kShare + 1, kShare, {}},
      {0ms, kOpenVPN, Budget::kOpenVPNShare.lines + 4, Budget::kOpenVPNShare.lines, {}},
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, 1), leftOut(kOpenVPN, 4)}}}},
    {"OpenVPN's flood leaves root's lines and a member's share alone",
     {{0ms, kOpenVPN, 3 * Budget::kOpenVPNShare.lines, Budget::kOpenVPNShare.lines, {}},
      {0ms, kMember, kShare, kShare, {}},
      {0ms, kRoot, kShare, kShare, {}}}},
};

class LogBudgetCase : public ::testing::TestWithParam<Case> {};

TEST_P(LogBudgetCase, LogsAWindowsLinesAndCountsTheRest) {
    FakeClock clock;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        clock.now += step.after;
        std::size_t logged = 0;
        std::vector<Note> notes;
        for (std::size_t line = 0; line < step.lines; ++line) {
            Budget::Verdict verdict = clock.budget.admit(step.source, step.bytes);
            if (verdict.log) ++logged;
            notes.insert(notes.end(), verdict.notes.begin(), verdict.notes.end());
        }
        EXPECT_EQ(logged, step.logged);
        EXPECT_EQ(notes, step.notes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogBudgetCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// Any number of members: the table holds kMaxMembers of them and one entry for the rest, which
// share its reserve; a member in the table keeps its own. Once the window has ended the table is
// empty.
TEST(LogBudget, MembersBeyondTheTableShareOneEntry) {
    FakeClock clock;
    const uid_t first = 20000;
    for (uid_t uid = first; uid < first + Budget::kMaxMembers; ++uid) {
        EXPECT_TRUE(clock.budget.admit(Source::member(uid), 0).log);
    }
    EXPECT_EQ(clock.budget.tracked(), Budget::kMaxMembers);
    // The beyond's lines: their one reserve, then the pool's room, which the first ones did not use.
    std::size_t logged = 0;
    const uid_t beyond = 100 * Budget::kMaxMembers;
    for (uid_t uid = first + Budget::kMaxMembers; uid < first + beyond; ++uid) {
        if (clock.budget.admit(Source::member(uid), 0).log) ++logged;
    }
    EXPECT_EQ(logged, kShare) << "the members beyond the table share one entry";
    EXPECT_EQ(clock.budget.tracked(), Budget::kMaxMembers + 1);
    EXPECT_TRUE(clock.budget.admit(Source::member(first), 0).log) << "a member in the table keeps its own";

    clock.now += Budget::kWindow;
    EXPECT_EQ(clock.budget.endWindow(), (std::vector<Note>{leftOut(std::nullopt, beyond - Budget::kMaxMembers - kShare)}));
    EXPECT_EQ(clock.budget.tracked(), 0u);
}

// The budget's arithmetic holds against the budget itself: every source flooding at once, with
// long lines and lines of many shapes, writes no more than kMostBytesPerWindow in a window,
// counts included.
TEST(LogBudget, EverySourceFloodingAtOnceStaysWithinTheWindowsMost) {
    FakeClock clock;
    std::size_t written = 0;
    const auto line = [&](const Budget::Verdict& verdict, std::size_t bytes) {
        for (const Note& note : verdict.notes) written += Budget::noteText(note).size() + Budget::kLineOverhead;
        if (verdict.log) written += bytes + Budget::kLineOverhead;
    };
    for (std::size_t round = 0; round < 400; ++round) {
        for (uid_t uid = 1000; uid < 1000 + 2 * Budget::kMaxMembers; ++uid) line(clock.budget.admit(Source::member(uid), 150), 150);
        for (uid_t uid = 1; uid < 80; ++uid) line(clock.budget.admit(outsider(uid), 150), 150);
        for (std::size_t shape = 0; shape < 3 * Budget::kMaxShapes; ++shape) {
            const std::string message = "OpenVPN says " + std::string(shape + 1, 'x') + " " + std::to_string(round);
            line(clock.budget.admitAlike(message, 20000), message.size());
        }
    }
    clock.now += Budget::kWindow;
    line(Budget::Verdict{false, clock.budget.endWindow()}, 0);
    EXPECT_LE(written, Budget::kMostBytesPerWindow);
    EXPECT_GT(written, Budget::kMostBytesPerWindow / 2) << "the floods filled the budget";
}

// OpenVPN's lines that differ only in their numbers and addresses (a rejected datagram's sender)
// are alike: a few a window are logged, the rest counted once the window ends, the count quoting
// the first line's head, escaped and cut.
TEST(LogBudget, OpenVPNsAlikeLinesAreFoldedIntoACount) {
    const auto rejected = [](int port, const std::string& from = "[AF_INET]127.0.0.1") {
        return "Incoming packet rejected from " + from + ":" + std::to_string(port) +
               "[2], expected peer address: [AF_INET]10.201.1.1:1194 (allow this incoming source address/port by "
               "removing --remote or adding --float)";
    };
    const struct {
        const char* message;
        const char* shape;
    } shapes[] = {
        {"Initialization Sequence Completed", "Initialization Sequence Completed"},
        {"Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expected peer address: [AF_INET]10.201.1.1:1194",
         "Incoming packet rejected from [AF_INET]#[#], expected peer address: [AF_INET]#"},
        {"from [AF_INET6]fe80::1a2b:3c4d%tun0:51000", "from [AF_INET6]#%tun#"},
        {"TUN/TAP device tun0 opened", "TUN/TAP device tun0 opened"},
        {"Data Channel: cipher 'AES-256-GCM', peer-id: 12", "Data Channel: cipher 'AES-#-GCM', peer-id: #"},
        {"a deaf bee: no digit, no number", "a deaf bee: no digit, no number"},
    };
    for (const auto& c : shapes) EXPECT_EQ(Budget::shape(c.message), c.shape) << c.message;
    EXPECT_EQ(Budget::shape(rejected(40001)), Budget::shape(rejected(61234, "[AF_INET]10.9.8.7")));

    FakeClock clock;
    std::size_t logged = 0;
    for (int port = 40000; port < 45000; ++port) logged += clock.budget.admitAlike(rejected(port), 30000).log ? 1 : 0;
    EXPECT_EQ(logged, Budget::kAlikeLogged);
    EXPECT_TRUE(clock.budget.admitAlike("Initialization Sequence Completed", 20000).log) << "another shape";
    EXPECT_TRUE(clock.budget.endWindow().empty()) << "the window has not ended";
    clock.now += Budget::kWindow + 2s;
    const std::vector<Note> notes = clock.budget.endWindow();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, Note::Kind::Repeated);
    EXPECT_EQ(notes[0].level, 30000);
    EXPECT_EQ(Budget::noteText(notes[0]), "OpenVPN repeated \"" + rejected(40000).substr(0, Budget::kQuotedHead) +
                                              "...\" " + std::to_string(5000 - Budget::kAlikeLogged) +
                                              " more times in 62 seconds (lines that differ only in numbers and "
                                              "addresses count as one)");
    EXPECT_TRUE(clock.budget.admitAlike(rejected(1), 30000).log) << "a new window logs the shape again";

    // Shapes beyond the table meet OpenVPN's share as they come; a quoted head stays short,
    // escapes whole.
    for (std::size_t kind = 0; kind < 2 * Budget::kMaxShapes; ++kind) {
        EXPECT_TRUE(clock.budget.admitAlike("line of kind " + std::string(kind + 1, 'k'), 20000).log);
    }
    const Note controls = Note::repeated(std::string(200, '\x01'), 20000, 3, 60s);
    std::string head;
    for (std::size_t i = 0; i < Budget::kQuotedHead / 4; ++i) head += "\\x01";
    EXPECT_EQ(Budget::noteText(controls).rfind("OpenVPN repeated \"" + head + "...\" 3 more times", 0), 0u)
        << Budget::noteText(controls);
}

// Each count names its source and the bound it met, and fits the bytes the arithmetic gives it
// whatever its numbers.
TEST(LogBudget, CountsNameTheSourceAndTheBound) {
    const std::string window = " in " + std::to_string(Budget::kWindow.count()) + " seconds)";
    EXPECT_EQ(Budget::noteText(leftOut(kMember, 5)),
              "5 lines caused by uid 1000 were left out of the log (at most 300 lines or 40 KB of one member's, and "
              "past its first 16 lines or 3 KB only while all members' together stay within 48 KB" + window);
    EXPECT_EQ(Budget::noteText(leftOut(Source::outsider(std::nullopt), 2, {2, 65534})),
              "2 lines caused by accounts outside the service group (uids 2, 65534) were left out of the log (at most "
              "100 lines or 12 KB of all of them together" + window);
    EXPECT_EQ(Budget::noteText(leftOut(kOpenVPN, 3)),
              "3 of OpenVPN's own lines were left out of the log (at most 500 lines or 64 KB of them" + window);
    EXPECT_NE(Budget::noteText(leftOut(std::nullopt, 7)).find("7 lines caused by members beyond the 32 counted one by one"),
              std::string::npos);

    const uint64_t most = std::numeric_limits<uint64_t>::max();
    std::vector<uid_t> uids(Budget::kNamedOutsiders, std::numeric_limits<uid_t>::max());
    const Note repeated =
        Note::repeated(std::string(1000, '\x01'), 20000, most, std::chrono::seconds(std::numeric_limits<int>::max()));
    for (const Note& note : {leftOut(Source::member(std::numeric_limits<uid_t>::max()), most),
                             leftOut(std::nullopt, most), leftOut(Source::outsider(std::nullopt), most, uids),
                             leftOut(kOpenVPN, most), repeated}) {
        EXPECT_LE(Budget::noteText(note).size() + Budget::kLineOverhead, Budget::kNoteBytes) << Budget::noteText(note);
    }
}

// The counts come when the window ends (the service's clock asks every second) and when the
// service stops; the end of a conversation brings the counts of its folded lines alone.
TEST(LogBudget, CountsComeWhenTheWindowEndsAndWhenAsked) {
    FakeClock clock;
    for (std::size_t i = 0; i < kShare + 2; ++i) clock.budget.admit(kMember, 0);
    for (int i = 0; i < 10; ++i) clock.budget.admitAlike("rejected " + std::to_string(i), 20000);
    clock.now += Budget::kWindow - 1ms;
    EXPECT_TRUE(clock.budget.endWindow().empty());
    const std::vector<Note> folded = clock.budget.endNow(true);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].count, 10 - Budget::kAlikeLogged);
    clock.now += 1ms;
    EXPECT_EQ(clock.budget.endWindow(), (std::vector<Note>{leftOut(kMember, 2)}));
    EXPECT_TRUE(clock.budget.endWindow().empty()) << "once";

    for (std::size_t i = 0; i < kShare + 4; ++i) clock.budget.admit(kMember, 0);
    EXPECT_EQ(clock.budget.endNow(), (std::vector<Note>{leftOut(kMember, 4)})) << "the service stops";
    EXPECT_TRUE(clock.budget.admit(kMember, 0).log) << "a new window";
}

// The macros ask the innermost scope of their thread, before the message is formatted: a source
// whose budget is spent costs a statement no formatting. The counts come as WARNs on "core", the
// folded lines' on "<openvpn>" at the level of their first line.
TEST(LogBudgetScope, ChargesTheLinesOfItsThreadToItsSource) {
    FakeClock clock;
    qvTEST::LogCapture log;
    int formatted = 0;
    const auto format = [&formatted] { return ++formatted; };
    {
        const Budget::Scope scope(kMember, clock.budget);
        EXPECT_EQ(Budget::Scope::current().source, std::optional<Source>(kMember));
        for (std::size_t i = 0; i < kShare + 3; ++i) QV_LOG_INFO("ipc", "line " << i << " " << format());
        EXPECT_EQ(formatted, static_cast<int>(kShare)) << "lines left out were never formatted";
        {
            const Budget::Scope none(std::nullopt, clock.budget);
            EXPECT_EQ(Budget::Scope::current().source, std::optional<Source>(kMember)) << "an empty scope charges the outer";
            QV_LOG_INFO("ipc", "still the member's");
        }
        {
            const Budget::Scope root(kRoot, clock.budget);
            QV_LOG_INFO("ipc", "root's");
        }
        std::thread([] { QV_LOG_INFO("ipc", "another thread's"); }).join();
        qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from 1");
        qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from\n2");
        for (int i = 3; i < 10; ++i) {
            qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from " + std::to_string(i));
        }
    }
    EXPECT_EQ(Budget::Scope::current().source, std::nullopt);
    QV_LOG_INFO("ipc", "nobody's");
    const std::vector<std::string> messages = log.messages("ipc");
    ASSERT_EQ(messages.size(), kShare + 3);
    EXPECT_EQ(messages[kShare - 1], "line " + std::to_string(kShare - 1) + " " + std::to_string(kShare));
    EXPECT_EQ(messages[kShare], "root's");
    EXPECT_EQ(messages[kShare + 1], "another thread's");
    EXPECT_EQ(messages[kShare + 2], "nobody's");
    // Eight alike lines and one of another shape (a line end makes it another).
    const std::vector<std::string> openVPN = log.messages("<openvpn>", "WARN");
    ASSERT_EQ(openVPN.size(), Budget::kAlikeLogged + 1);
    EXPECT_EQ(openVPN[1], "rejected from\\n2") << "escaped";

    log.clear();
    clock.now += Budget::kWindow;
    qvCOR::logBudgetNotes(clock.budget.endWindow());
    const std::vector<qvTEST::LogRecord> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, "WARN");
    EXPECT_EQ(records[0].logger, "core");
    EXPECT_EQ(records[0].message, Budget::noteText(leftOut(kMember, 4)));
    EXPECT_EQ(records[1].level, "WARN");
    EXPECT_EQ(records[1].logger, "<openvpn>");
    EXPECT_NE(records[1].message.find("OpenVPN repeated \"rejected from 1\" 3 more times"), std::string::npos)
        << records[1].message;
}

}  // namespace
