// The log's budget: each member's reserve (a seat) and share beside the members' pool, the seats
// that a member or starter flooding the window before does not take, the outsiders' one pool, each
// starter's tunnels' reserve beside OpenVPN's share and the folding of their alike lines; counts
// when a window ends, and only then, naming every member and starter whose lines were left out;
// root never left out; the tables bounded; the window's length; the patterns of a service among
// many members (a member cycling its tunnel, members flooding, more members than the seats,
// datagrams at a tunnel) and every source flooding at once within the budget's arithmetic; and the
// scopes through which the logging macros charge a thread's lines, asking before a message is
// formatted. A fake clock: no sleeps.
#include "qvCORLogBudget.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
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
const Source kRootsTunnels = Source::openVPN(0);
const Source kMembersTunnels = Source::openVPN(1000);
const Source kOthersTunnels = Source::openVPN(1001);
Source outsider(uid_t uid) { return Source::outsider(uid); }

constexpr std::size_t kReserve = Budget::kMemberReserve.lines;
constexpr std::size_t kShare = Budget::kMemberShare.lines;
// Lines of no message: what the members' pool holds of them, and a member alone.
constexpr std::size_t kPoolLines = std::min(Budget::kMembersPool.lines, Budget::kMembersPool.bytes / Budget::kLineOverhead);
constexpr std::size_t kShareLines = std::min(kShare, kReserve + kPoolLines);
// What the pool has left once one member took its share.
constexpr std::size_t kPoolLeft = kPoolLines - (kShareLines - kReserve);
// Lines of a kilobyte: what a member's bytes allow of them, alone.
constexpr std::size_t kKilobyte = 1024;
constexpr std::size_t kKilobyteLines = Budget::kMemberShare.bytes / (kKilobyte + Budget::kLineOverhead);
// A tunnel's lines of no message: what its reserve holds, and OpenVPN's share past it.
constexpr std::size_t kTunnelLines = Budget::kTunnelReserve.lines;
constexpr std::size_t kOpenVPNLines = Budget::kOpenVPNShare.lines;

// The longest connect and stop of a member as charged, measured (qvServiceFloodBenchmark): its own
// lines, and OpenVPN's lines of a start with a wrong password, then a connect and stop.
constexpr std::size_t kConnectLines = 32;
constexpr std::size_t kConnectBytes = 4400;
constexpr std::size_t kTunnelConnectLines = 62;
constexpr std::size_t kTunnelConnectBytes = 9100;

// The count of a source's left-out lines: a member's or starter's names its uid, the outsiders'
// the uids given, OpenVPN's of no known starter none.
Note leftOut(const Source& source, uint64_t count, std::vector<uid_t> uids = {}) {
    if (source.kind() != Source::Kind::Outsiders && source.uid()) uids = {*source.uid()};
    return Note::leftOut(source.kind(), std::move(uids), count);
}
Note members(std::vector<uid_t> uids, uint64_t count) { return Note::leftOut(Source::Kind::Member, std::move(uids), count); }
Note starters(std::vector<uid_t> uids, uint64_t count) {
    return Note::leftOut(Source::Kind::OpenVPN, std::move(uids), count);
}
// The outsiders' count, `unserved` of its lines refusals of clients gone before their user was known.
Note outsiders(std::vector<uid_t> uids, uint64_t count, uint64_t unserved) {
    Note note = Note::leftOut(Source::Kind::Outsiders, std::move(uids), count);
    note.unserved = unserved;
    return note;
}

// A budget on a clock the test moves.
struct FakeClock {
    explicit FakeClock(std::chrono::seconds window = Budget::kWindow) : budget([this] { return now; }, window) {}
    Budget::Clock::time_point now{};
    Budget budget;
};

// A most of a source: a member flooding asks for more.
constexpr std::size_t kFlood = 1000;

// A word without digits for a number: lines that differ in it are of different shapes.
std::string letters(std::size_t number) {
    std::string word;
    do {
        word += static_cast<char>('a' + number % 26);
        number /= 26;
    } while (number != 0);
    return word;
}

// What lines of a step are: lines of a message of `bytes` (admit), OpenVPN's lines all of one
// shape (admitAlike, differing in a number: a datagram's sender), or each of a shape of its own
// (a tunnel's start says many things once).
enum class Lines { Plain, Alike, Distinct };

// Lines of one source at one moment, and what the budget must say of them.
struct Step {
    std::chrono::milliseconds after;  // since the step before
    Source source;
    std::size_t lines;
    std::size_t logged;       // of those lines (kUnjudged: any number)
    std::vector<Note> notes;  // brought by them, in order
    std::size_t bytes = 0;    // of each line's message
    Lines kind = Lines::Plain;
    std::size_t times = 1;  // the step over again (a member cycling its tunnel), judged as a whole
    uid_t sources = 1;      // the step's lines from each of this many sources: the source and the next uids
};

constexpr std::size_t kUnjudged = std::numeric_limits<std::size_t>::max();

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// A message of `bytes` (at least the words) for a line of the kind.
std::string message(Lines kind, std::size_t line, std::size_t bytes) {
    std::string text = kind == Lines::Alike ? "Incoming packet rejected from [AF_INET]127.0.0.1:" + std::to_string(line)
                                            : "OpenVPN says " + letters(line);
    if (text.size() < bytes) text += std::string(bytes - text.size(), '.');
    return text;
}

const std::vector<Case> kCases = {
    {"a member's first lines of a window are logged, the rest left out", {{0ms, kMember, kShare + 5, kShareLines, {}}}},
    {"the count comes with the first line after the window",
     {{0ms, kMember, kShareLines + 5, kShareLines, {}}, {Budget::kWindow, kOther, 1, 1, {leftOut(kMember, 5)}}}},
    {"a member flooding on gets a count and a window's lines each window",
     {{0ms, kMember, kShareLines + 5, kShareLines, {}},
      {Budget::kWindow, kMember, kShareLines + 9, kShareLines, {leftOut(kMember, 5)}},
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, 9)}}}},
    {"a window that left nothing out ends without a word",
     {{0ms, kMember, kShareLines, kShareLines, {}}, {Budget::kWindow, kMember, 1, 1, {}}}},
    {"a window runs from its first line, not from its last",
     {{0ms, kMember, 1, 1, {}},
      {Budget::kWindow - 1ms, kMember, kShareLines, kShareLines - 1, {}},
      {1ms, kMember, 1, 1, {leftOut(kMember, 1)}}}},
    {"root is never left out", {{0ms, kRoot, 10 * kShare, 10 * kShare, {}}}},
    {"root's line brings the count too",
     {{0ms, kMember, kShareLines + 2, kShareLines, {}}, {Budget::kWindow, kRoot, 1, 1, {leftOut(kMember, 2)}}}},
    {"a member's bytes are bounded too",
     {{0ms, kMember, kKilobyteLines + 3, kKilobyteLines, {}, kKilobyte},
      {0ms, kMember, 1, 1, {}},  // a short line still fits
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, 3)}}}},
    {"members past their reserves share one pool, and each keeps its reserve",
     {{0ms, kMember, kShare, kShareLines, {}},
      // What the pool has left past the first one's, beyond the second member's reserve.
      {0ms, kOther, kShare, kReserve + (kPoolLines - (kShareLines - kReserve)), {}},
      {0ms, Source::member(1002), kShare, kReserve, {}},
      {0ms, Source::member(1003), kReserve, kReserve, {}}}},
    {"outsiders of any number of uids share one pool",
     {{0ms, outsider(1), Budget::kOutsidersShare.lines / 2, Budget::kOutsidersShare.lines / 2, {}},
      {0ms, outsider(2), Budget::kOutsidersShare.lines, Budget::kOutsidersShare.lines / 2, {}},
      {0ms, Source::outsider(std::nullopt), 3, 0, {}},
      {Budget::kWindow, kRoot, 1, 1,
       {leftOut(Source::outsider(std::nullopt), Budget::kOutsidersShare.lines / 2 + 3, {2})}}}},
    {"the refusals of clients gone before their user was known are counted apart among the outsiders' left out",
     {{0ms, Source::unservedClient(), 2, 2, {}},
      {0ms, outsider(65534), Budget::kOutsidersShare.lines, Budget::kOutsidersShare.lines - 2, {}},
      {0ms, Source::unservedClient(), 3, 0, {}},
      {Budget::kWindow, kRoot, 1, 1, {outsiders({65534}, 5, 3)}},
      {0ms, Source::unservedClient(), 1, 1, {}}}},
    {"outsiders take nothing of a member's share or a tunnel's",
     {{0ms, outsider(65534), 50 * Budget::kOutsidersShare.lines, Budget::kOutsidersShare.lines, {}},
      {0ms, kMember, kShare, kShareLines, {}},
      {0ms, kMembersTunnels, kTunnelLines + kOpenVPNLines, kTunnelLines + kOpenVPNLines, {}}}},
    {"a tunnel's lines are its starter's tunnels', apart from the starter's own",
     {{0ms, kMember, kShare + 1, kShareLines, {}},
      {0ms, kMembersTunnels, kTunnelLines + kOpenVPNLines + 4, kTunnelLines + kOpenVPNLines, {}},
      {Budget::kWindow, kMember, 1, 1, {leftOut(kMember, kShare + 1 - kShareLines), leftOut(kMembersTunnels, 4)}}}},
    {"a tunnel's flood leaves root's lines and a member's share alone",
     {{0ms, kMembersTunnels, 10 * kOpenVPNLines, kTunnelLines + kOpenVPNLines, {}},
      {0ms, kMember, kShare, kShareLines, {}},
      {0ms, kRoot, kShare, kShare, {}}}},
    // The patterns of a service among many members.
    {"a member cycling its tunnel leaves root's tunnels a wrong password, a connect and a stop",
     {{0ms, kMembersTunnels, 39, kUnjudged, {}, 50, Lines::Distinct, 71},
      {0ms, kRootsTunnels, kTunnelConnectLines, kTunnelConnectLines, {}, kTunnelConnectBytes / kTunnelConnectLines - 96,
       Lines::Distinct}}},
    {"a member cycling its tunnel leaves another member's tunnels theirs",
     {{0ms, kMembersTunnels, 39, kUnjudged, {}, 50, Lines::Distinct, 71},
      {0ms, kOthersTunnels, kTunnelConnectLines, kTunnelConnectLines, {}, kTunnelConnectBytes / kTunnelConnectLines - 96,
       Lines::Distinct}}},
    {"a member cycling its tunnel folds its own alike lines and spends only its own and OpenVPN's share",
     {{0ms, kMembersTunnels, 5, 5, {}, 0, Lines::Alike, 71},
      {0ms, kMembersTunnels, kTunnelLines + kOpenVPNLines, kTunnelLines + kOpenVPNLines - 5, {}, 0, Lines::Distinct}}},
    {"datagrams at root's tunnel cost its reserve a few lines a window",
     {{0ms, kRootsTunnels, 50000, Budget::kAlikeLogged, {}, 0, Lines::Alike},
      {0ms, kRootsTunnels, kTunnelConnectLines, kTunnelConnectLines, {}, kTunnelConnectBytes / kTunnelConnectLines - 96,
       Lines::Distinct},
      {0ms, kRootsTunnels, 50000, 0, {}, 0, Lines::Alike}}},
    {"each starter up to the seats has its tunnels' reserve, one beyond them OpenVPN's share, and root's keep theirs",
     {{0ms, Source::openVPN(2000), 1, 1, {}},
      {0ms, Source::openVPN(2001), 1, 1, {}},
      {0ms, Source::openVPN(2002), 1, 1, {}},
      {0ms, Source::openVPN(2003), 1, 1, {}},
      {0ms, Source::openVPN(2004), 1, 1, {}},
      {0ms, Source::openVPN(2005), kTunnelLines + kOpenVPNLines, kTunnelLines + kOpenVPNLines, {}},
      {0ms, Source::openVPN(2006), 2, 0, {}},
      {0ms, kOpenVPN, kTunnelLines, kTunnelLines, {}},
      {0ms, kRootsTunnels, kTunnelLines, kTunnelLines, {}},
      {0ms, Source::openVPN(2000), kTunnelLines, kTunnelLines - 1, {}},
      {Budget::kWindow, kRoot, 1, 1, {starters({2000, 2006}, 3)}}}},
    // Seats go to those that did not flood the window before.
    {"a member that flooded the window before holds no seat; one that did not, again",
     {{0ms, kMember, kShare + 5, kShareLines, {}},
      {Budget::kWindow, kOther, kShare, kShareLines, {leftOut(kMember, 5)}},
      // What the pool has left: the flooder of the window before gets it, no reserve.
      {0ms, kMember, kShare, kPoolLeft, {}},
      {0ms, Source::member(1002), kReserve, kReserve, {}},
      // It asked for no more than its most this time: a seat again.
      {Budget::kWindow, kOther, kShare, kShareLines, {members({1000}, kShare - kPoolLeft)}},
      {0ms, Source::member(1002), kShare, kReserve + kPoolLeft, {}},
      {0ms, kMember, kReserve + 1, kReserve, {}}}},
    {"one that flooded a window long gone takes a seat",
     {{0ms, kMember, kShare + 5, kShareLines, {}},
      {2 * Budget::kWindow, kOther, kShare, kShareLines, {leftOut(kMember, 5)}},
      {0ms, Source::member(1002), kShare, kReserve + kPoolLeft, {}},
      {0ms, kMember, kReserve + 1, kReserve, {}}}},
    {"a quiet member beside 19 members flooding logs its whole connect and stop",
     {{0ms, Source::member(1100), kFlood, kUnjudged, {}, 60, Lines::Plain, 1, 19},
      {0ms, kMember, kConnectLines, kConnectLines, {}, kConnectBytes / kConnectLines - 96}}},
    {"a starter cycling its tunnel holds no seat in the next window, where a seventh starter logs its start",
     {{0ms, Source::openVPN(2000), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2001), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2002), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2003), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2004), kTunnelConnectLines, kUnjudged, {}, 0, Lines::Distinct, 20},
      {0ms, Source::openVPN(2005), kTunnelConnectLines, kTunnelConnectLines, {}, 50, Lines::Distinct},
      {Budget::kWindow, Source::openVPN(2004), kTunnelConnectLines, kUnjudged, {starters({2004}, 20 * kTunnelConnectLines - kTunnelLines - kOpenVPNLines)}, 0, Lines::Distinct, 20},
      {0ms, Source::openVPN(2000), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2001), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2002), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2003), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2005), kTunnelConnectLines, kTunnelConnectLines, {}},
      {0ms, Source::openVPN(2006), kTunnelConnectLines, kTunnelConnectLines, {}, 50, Lines::Distinct}}},
    {"a member's whole connect and stop fits its reserve while many members flood",
     {{0ms, Source::member(1100), 1000, kUnjudged, {}, 60},
      {0ms, Source::member(1101), 1000, kUnjudged, {}, 60},
      {0ms, Source::member(1102), 1000, std::min(kReserve, Budget::kMemberReserve.bytes / 156), {}, 60},  // the pool is spent
      {0ms, kMember, kConnectLines, kConnectLines, {}, kConnectBytes / kConnectLines - 96}}},
};

// Runs a step against the budget: how many of its lines were logged, with the notes they brought.
std::size_t run(FakeClock& clock, const Step& step, std::vector<Note>& notes) {
    std::size_t logged = 0;
    for (uid_t next = 0; next < step.sources; ++next) {
        const Source source = next == 0 ? step.source
                              : step.source.kind() == Source::Kind::Member ? Source::member(*step.source.uid() + next)
                                                                           : Source::openVPN(*step.source.uid() + next);
        for (std::size_t time = 0; time < step.times; ++time) {
            for (std::size_t line = 0; line < step.lines; ++line) {
                const Budget::Verdict verdict =
                    step.kind == Lines::Plain
                        ? clock.budget.admit(source, step.bytes)
                        : clock.budget.admitAlike(source, message(step.kind, line, step.bytes), 20000);
                if (verdict.log) ++logged;
                notes.insert(notes.end(), verdict.notes.begin(), verdict.notes.end());
            }
        }
    }
    return logged;
}

class LogBudgetCase : public ::testing::TestWithParam<Case> {};

TEST_P(LogBudgetCase, LogsAWindowsLinesAndCountsTheRest) {
    FakeClock clock;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        clock.now += step.after;
        std::vector<Note> notes;
        const std::size_t logged = run(clock, step, notes);
        if (step.logged != kUnjudged) {
            EXPECT_EQ(logged, step.logged);
        }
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

// More members than the seats, more starters than theirs, more of both than a window tracks:
// each left-out one is named, kUidsPerNote a count, and the lines of those beyond the tracked
// are counted. 34 members flooding take the seats and the pool in their first window, where a
// quiet member's connect and stop is left out (and named); in the next they hold no seat, and its
// lines are logged. Once the window has ended the tables hold only who flooded.
TEST(LogBudget, EveryMemberAndStarterWhoseLinesWereLeftOutIsNamed) {
    FakeClock clock;
    const auto lines = [&clock](const Source& source, std::size_t count, std::size_t bytes = 60) {
        std::size_t logged = 0;
        for (std::size_t i = 0; i < count; ++i) logged += clock.budget.admit(source, bytes).log ? 1 : 0;
        return logged;
    };
    const auto named = [](const std::vector<Note>& notes, Source::Kind of, std::set<uid_t>& uids, uint64_t& further) {
        for (const Note& note : notes) {
            if (note.kind != Note::Kind::LeftOut || note.of != of) continue;
            EXPECT_LE(note.uids.size(), Budget::kUidsPerNote);
            EXPECT_LE(Budget::noteText(note).size() + Budget::kLineOverhead, Budget::kNamingNoteBytes);
            if (note.further) further += note.count;
            for (const uid_t uid : note.uids) EXPECT_TRUE(uids.insert(uid).second) << uid << " named twice";
        }
    };
    constexpr uid_t kFlooders = 1100, kOthers = 2000, kStarters = 3000;
    constexpr std::size_t kBeyond = 10;
    for (uid_t uid = kFlooders; uid < kFlooders + 34; ++uid) lines(Source::member(uid), kFlood);
    EXPECT_EQ(lines(kMember, kConnectLines), 0u) << "beyond the seats, the pool spent";
    for (uid_t uid = kOthers; uid < kOthers + Budget::kMaxTracked - 35 + kBeyond; ++uid) lines(Source::member(uid), 1);
    for (uid_t uid = kStarters; uid < kStarters + Budget::kMaxTracked + kBeyond; ++uid) {
        lines(Source::openVPN(uid), kTunnelLines, 0);
    }
    clock.now += Budget::kWindow;
    const std::vector<Note> notes = clock.budget.endWindow();
    std::set<uid_t> members, starters;
    uint64_t furtherMembers = 0, furtherStarters = 0;
    named(notes, Source::Kind::Member, members, furtherMembers);
    named(notes, Source::Kind::OpenVPN, starters, furtherStarters);
    std::set<uid_t> expected{1000};
    for (uid_t uid = kFlooders; uid < kFlooders + 34; ++uid) expected.insert(uid);
    for (uid_t uid = kOthers; uid < kOthers + Budget::kMaxTracked - 35; ++uid) expected.insert(uid);
    EXPECT_EQ(members, expected) << "every tracked member whose lines were left out";
    EXPECT_EQ(furtherMembers, kBeyond);
    expected.clear();
    // The seats' and OpenVPN's share's lines are logged; every other starter is named.
    const std::size_t shared = kOpenVPNLines / kTunnelLines;
    for (uid_t uid = kStarters; uid < kStarters + Budget::kMaxTracked; ++uid) {
        if (uid >= kStarters + Budget::kStarterSeats + shared) expected.insert(uid);
    }
    EXPECT_EQ(starters, expected);
    EXPECT_EQ(furtherStarters, kBeyond * kTunnelLines);
    EXPECT_EQ(clock.budget.tracked(), 34u) << "the flooders, until the next window ends";

    for (uid_t uid = kFlooders; uid < kFlooders + 34; ++uid) lines(Source::member(uid), kFlood);
    EXPECT_EQ(lines(kMember, kConnectLines), kConnectLines) << "the flooders of the window before hold no seat";
}

// The budget's arithmetic holds against the budget itself: every source flooding at once, more
// members and starters than a window tracks (so every count naming them is written), the tunnels of
// the seats and root's with lines of many shapes, some of them alike, with long lines, writes no
// more than kMostBytesPerWindow in a window and no more than kMostNotes counts; and so does the
// next window, with new members beside those that flooded.
TEST(LogBudget, EverySourceFloodingAtOnceStaysWithinTheWindowsMost) {
    FakeClock clock;
    std::size_t written = 0, notes = 0;
    const auto line = [&](const Budget::Verdict& verdict, std::size_t bytes) {
        for (const Note& note : verdict.notes) written += Budget::noteText(note).size() + Budget::kLineOverhead;
        notes += verdict.notes.size();
        if (verdict.log) written += bytes + Budget::kLineOverhead;
    };
    constexpr uid_t kMembers = Budget::kMaxTracked + 20;
    for (uid_t window = 0; window < 2; ++window) {
        SCOPED_TRACE("window " + std::to_string(window));
        // Uids of ten digits: the longest counts.
        const uid_t members = 1000000000 + window * kMembers / 2, starters = 2000000000 + window * kMembers / 2;
        std::vector<Source> tunnels{kRootsTunnels, kOpenVPN};
        for (uid_t uid = starters; uid < starters + kMembers; ++uid) tunnels.push_back(Source::openVPN(uid));
        written = notes = 0;
        for (std::size_t round = 0; round < 100; ++round) {
            for (uid_t uid = members; uid < members + kMembers; ++uid) line(clock.budget.admit(Source::member(uid), 150), 150);
            for (uid_t uid = 1; uid < 80; ++uid) line(clock.budget.admit(outsider(uid), 150), 150);
            for (std::size_t t = 0; t < tunnels.size(); ++t) {
                const std::size_t shapes = t < 2 * Budget::kStarterSeats ? 3 * Budget::kShapesPerTunnel : 1;
                for (std::size_t shape = 0; shape < shapes; ++shape) {
                    const std::size_t alike = shape < 2 * Budget::kShapesPerTunnel ? Budget::kAlikeLogged + 2 : 1;
                    for (std::size_t again = 0; again < alike; ++again) {
                        const std::string text = "OpenVPN says " + std::string(shape + 1, 'x') + " " +
                                                 std::to_string(round * 100 + again) + std::string(150, '.');
                        line(clock.budget.admitAlike(tunnels[t], text, 20000), text.size());
                    }
                }
            }
        }
        EXPECT_EQ(notes, 0u) << "no counts in the middle of a window";
        clock.now += Budget::kWindow;
        line(Budget::Verdict{false, clock.budget.endWindow()}, 0);
        EXPECT_LE(notes, Budget::kMostNotes);
        EXPECT_GT(notes, Budget::kMostNotes / 2) << "the floods were counted";
        EXPECT_LE(written, Budget::kMostBytesPerWindow);
        EXPECT_GT(written, Budget::kMostBytesPerWindow / 2) << "the floods filled the budget";
    }
}

// OpenVPN's lines that differ only in their numbers and addresses (a rejected datagram's sender)
// are alike: a few a window in one starter's tunnels are logged, the rest counted once the window
// ends, the count quoting the first line's head, escaped and cut.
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
    for (int port = 40000; port < 45000; ++port) logged += clock.budget.admitAlike(kRootsTunnels, rejected(port), 30000).log ? 1 : 0;
    EXPECT_EQ(logged, Budget::kAlikeLogged);
    EXPECT_TRUE(clock.budget.admitAlike(kRootsTunnels, "Initialization Sequence Completed", 20000).log) << "another shape";
    EXPECT_TRUE(clock.budget.admitAlike(kMembersTunnels, rejected(1), 30000).log) << "another starter's tunnels";
    EXPECT_TRUE(clock.budget.endWindow().empty()) << "the window has not ended";
    clock.now += Budget::kWindow + 2s;
    const std::vector<Note> notes = clock.budget.endWindow();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, Note::Kind::Repeated);
    EXPECT_EQ(notes[0].level, 30000);
    EXPECT_EQ(Budget::noteText(notes[0]), "OpenVPN repeated \"" + rejected(40000).substr(0, Budget::kQuotedHead) +
                                              "...\" " + std::to_string(5000 - Budget::kAlikeLogged) +
                                              " more times in 62 seconds in the tunnels uid 0 started (lines that "
                                              "differ only in numbers and addresses count as one)");
    EXPECT_TRUE(clock.budget.admitAlike(kRootsTunnels, rejected(1), 30000).log) << "a new window logs the shape again";
    for (int port = 2; port < 10; ++port) clock.budget.admitAlike(kRootsTunnels, rejected(port), 30000);

    // Shapes beyond an entry's table take the place of those not folded yet, so a tunnel's start
    // of many kinds of line is logged, and a flood among them still folded; a quoted head stays
    // short, escapes whole.
    for (std::size_t kind = 0; kind < 4 * Budget::kShapesPerTunnel; ++kind) {
        EXPECT_TRUE(clock.budget.admitAlike(kRootsTunnels, "line of kind " + std::string(kind + 1, 'k'), 20000).log);
        EXPECT_FALSE(clock.budget.admitAlike(kRootsTunnels, rejected(static_cast<int>(kind)), 30000).log);
    }
    const Note controls = Note::repeated(std::nullopt, std::string(200, '\x01'), 20000, 3, 60s);
    std::string head;
    for (std::size_t i = 0; i < Budget::kQuotedHead / 4; ++i) head += "\\x01";
    EXPECT_EQ(Budget::noteText(controls).rfind("OpenVPN repeated \"" + head + "...\" 3 more times", 0), 0u)
        << Budget::noteText(controls);
    EXPECT_NE(Budget::noteText(controls).find(" in other tunnels ("), std::string::npos) << Budget::noteText(controls);
}

// Each count names its source and the bound it met, and fits the bytes the arithmetic gives it
// whatever its numbers.
TEST(LogBudget, CountsNameTheSourceAndTheBound) {
    const std::string window = " in " + std::to_string(Budget::kWindow.count()) + " seconds)";
    const std::string membersBound =
        " were left out of the log (the first 40 lines or 5 KB of 20 members, none for one over its most the "
        "window before; at most 160 lines or 16 KB of one member's, past those only while all members' together stay "
        "within 16 KB" + window;
    EXPECT_EQ(Budget::noteText(leftOut(kMember, 5)), "5 lines caused by uid 1000" + membersBound);
    EXPECT_EQ(Budget::noteText(members({20040, 20041}, 7)), "7 lines caused by uids 20040, 20041" + membersBound);
    EXPECT_EQ(Budget::noteText(Note::leftOut(Source::Kind::Member, {}, 3, true)),
              "3 lines caused by further members (beyond 256)" + membersBound);
    EXPECT_EQ(Budget::noteText(leftOut(Source::outsider(std::nullopt), 2, {2, 65534})),
              "2 lines caused by accounts outside the service group (uids 2, 65534) were left out of the log (at most "
              "100 lines or 12 KB of all of them together" + window);
    EXPECT_EQ(Budget::noteText(outsiders({65534}, 5, 3)),
              "5 lines caused by accounts outside the service group (uids 65534) were left out of the log (at most "
              "100 lines or 12 KB of all of them together" + window + "; 3 of them refused clients that closed their "
              "connection before their user could be known (what they sent was not served)");
    const std::string tunnelsBound =
        " were left out of the log (the first 80 lines or 10 KB of root's tunnels and of 6 other starters', none for "
        "one over its most the window before; past those only while all tunnels' together stay within 16 KB" +
        window;
    EXPECT_EQ(Budget::noteText(leftOut(kRootsTunnels, 3)),
              "3 of OpenVPN's own lines in the tunnels uid 0 started" + tunnelsBound);
    EXPECT_EQ(Budget::noteText(starters({0, 1001}, 4)),
              "4 of OpenVPN's own lines in the tunnels uids 0, 1001 started" + tunnelsBound);
    EXPECT_EQ(Budget::noteText(leftOut(kOpenVPN, 4)), "4 of OpenVPN's own lines in other tunnels" + tunnelsBound);
    Note longer = leftOut(kMember, 5);
    longer.window = std::chrono::seconds(600);
    EXPECT_NE(Budget::noteText(longer).find("16 KB in 600 seconds)"), std::string::npos) << Budget::noteText(longer);

    const uint64_t most = std::numeric_limits<uint64_t>::max();
    const uid_t highest = std::numeric_limits<uid_t>::max();
    const std::vector<uid_t> named(Budget::kNamedUids, highest), many(Budget::kUidsPerNote, highest);
    // The longest window the setting takes.
    const auto longest = [](Note note) {
        note.window = std::chrono::seconds(999999999);
        return note;
    };
    for (const Note& note : {members(many, most), starters(many, most), Note::leftOut(Source::Kind::Member, {}, most, true),
                             Note::leftOut(Source::Kind::OpenVPN, {}, most, true)}) {
        EXPECT_LE(Budget::noteText(longest(note)).size() + Budget::kLineOverhead, Budget::kNamingNoteBytes)
            << Budget::noteText(longest(note));
    }
    const Note repeated = Note::repeated(highest, std::string(1000, '\x01'), 20000, most,
                                         std::chrono::seconds(std::numeric_limits<int>::max()));
    for (const Note& note : {leftOut(kOpenVPN, most), repeated}) {
        EXPECT_LE(Budget::noteText(longest(note)).size() + Budget::kLineOverhead, Budget::kNoteBytes)
            << Budget::noteText(longest(note));
    }
    EXPECT_LE(Budget::noteText(longest(outsiders(named, most, most))).size() + Budget::kLineOverhead,
              Budget::kOutsidersNoteBytes)
        << Budget::noteText(longest(outsiders(named, most, most)));
}

// A window lasts as long as the budget was made with, no shorter than kWindow; the service's
// setting gives it.
TEST(LogBudget, AWindowLastsItsLengthAndNoLessThanAMinute) {
    const struct {
        const char* setting;
        std::chrono::seconds window;
    } settings[] = {{"", Budget::kWindow}, {"600", 600s}, {"61", 61s}, {"30", Budget::kWindow}, {"0", Budget::kWindow},
                    {"ten", Budget::kWindow}, {"-600", Budget::kWindow}, {"99999999999999", Budget::kWindow}};
    for (const auto& c : settings) {
        ::setenv("QV_LOG_WINDOW_SECONDS", c.setting, 1);
        EXPECT_EQ(Budget::configuredWindow(), c.window) << c.setting;
    }
    ::unsetenv("QV_LOG_WINDOW_SECONDS");
    for (const std::chrono::seconds window : {600s, 30s}) {
        SCOPED_TRACE(window.count());
        FakeClock clock(window);
        const std::chrono::seconds length = std::max(window, Budget::kWindow);
        EXPECT_EQ(clock.budget.window(), length);
        for (std::size_t i = 0; i < kShareLines + 2; ++i) clock.budget.admit(kMember, 0);
        clock.now += length - 1s;
        EXPECT_TRUE(clock.budget.endWindow().empty());
        EXPECT_FALSE(clock.budget.admit(kMember, 0).log) << "the same window";
        clock.now += 1s;
        const std::vector<Note> notes = clock.budget.endWindow();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].count, 3u);
        EXPECT_EQ(notes[0].window, length);
    }
}

// The counts come when the window ends (the service's clock asks every second) and when the
// service stops, never in the middle of a window, however many tunnels come and go in it.
TEST(LogBudget, CountsComeWhenTheWindowEndsAndWhenAsked) {
    FakeClock clock;
    for (std::size_t i = 0; i < kShareLines + 2; ++i) clock.budget.admit(kMember, 0);
    std::size_t notes = 0;
    for (uid_t starter = 4000; starter < 4200; ++starter) {
        for (int i = 0; i < 50; ++i) {
            notes += clock.budget.admitAlike(Source::openVPN(starter), "rejected " + std::to_string(i), 20000).notes.size();
        }
    }
    EXPECT_EQ(notes, 0u);
    clock.now += Budget::kWindow - 1ms;
    EXPECT_TRUE(clock.budget.endWindow().empty());
    clock.now += 1ms;
    const std::vector<Note> ended = clock.budget.endWindow();
    ASSERT_FALSE(ended.empty());
    EXPECT_LE(ended.size(), Budget::kMostNotes);
    EXPECT_EQ(ended[0], leftOut(kMember, 2));
    EXPECT_TRUE(clock.budget.endWindow().empty()) << "once";

    for (std::size_t i = 0; i < kShareLines + 4; ++i) clock.budget.admit(kMember, 0);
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
        // All but kReserve lines of its share spent already.
        for (std::size_t i = 0; i < kShareLines - kReserve; ++i) EXPECT_TRUE(clock.budget.admit(kMember, 0).log);
        for (std::size_t i = 0; i < kReserve + 3; ++i) QV_LOG_INFO("ipc", "line " << i << " " << format());
        EXPECT_EQ(formatted, static_cast<int>(kReserve)) << "lines left out were never formatted";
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
        EXPECT_EQ(Budget::Scope::openVPNSource(), kMembersTunnels) << "OpenVPN's lines in its tunnels";
        {
            const Budget::Scope openVPN(Budget::Scope::openVPNSource(), clock.budget);
            EXPECT_EQ(Budget::Scope::openVPNSource(), kMembersTunnels) << "and within OpenVPN's scope";
        }
        qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from 1");
        qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from\n2");
        for (int i = 3; i < 10; ++i) {
            qvCOR::logAlike(qvOVPN::kOpenVPNLogger, log4cxx::Level::getWarn(), "rejected from " + std::to_string(i));
        }
    }
    EXPECT_EQ(Budget::Scope::current().source, std::nullopt);
    EXPECT_EQ(Budget::Scope::openVPNSource(), kOpenVPN) << "no known starter";
    QV_LOG_INFO("ipc", "nobody's");
    const std::vector<std::string> messages = log.messages("ipc");
    ASSERT_EQ(messages.size(), kReserve + 3);
    EXPECT_EQ(messages[kReserve - 1], "line " + std::to_string(kReserve - 1) + " " + std::to_string(kReserve));
    EXPECT_EQ(messages[kReserve], "root's");
    EXPECT_EQ(messages[kReserve + 1], "another thread's");
    EXPECT_EQ(messages[kReserve + 2], "nobody's");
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
