// Each local user's share of the log, OpenVPN's, and the ceiling of all of them together: a
// window's lines and bytes logged, the rest counted and the count logged once the window has
// ended, root never left out, the table bounded; and the scopes through which the logging
// macros charge a thread's lines to a source. A fake clock: no sleeps.
#include "qvCORUidLogLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvCORLog.h"
#include "qvTESTLogCapture.h"

namespace {

using Limit = qvCOR::UidLogLimit;
using Note = Limit::Note;
using namespace std::chrono_literals;

constexpr std::size_t kBound = Limit::kLinesPerWindow;
constexpr std::size_t kOpenVPNBound = Limit::kOpenVPNLinesPerWindow;
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
// Messages of a kilobyte: a user's share holds this many of them.
constexpr std::size_t kKilobyte = 1024;
constexpr std::size_t kKilobyteLines = Limit::kBytesPerWindow / (kKilobyte + Limit::kLineOverhead);

// A limit on a clock the test moves.
struct FakeClock {
    Limit::Clock::time_point now{};
    Limit limit{[this] { return now; }};
};

// Lines of one source at one moment, and what the limit must say of them.
struct Step {
    std::chrono::milliseconds after;  // since the step before
    Limit::Source source;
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
    {"a window's first lines are logged, the rest left out", {{0ms, kUser, kBound + 5, kBound, {}}}},
    {"the count comes before the user's first line of its next window",
     {{0ms, kUser, kBound + 5, kBound, {}}, {Limit::kWindow, kUser, 1, 1, {{kUser, 5}}}}},
    {"a user flooding on gets a count and a window's lines each window",
     {{0ms, kUser, kBound + 5, kBound, {}},
      {Limit::kWindow, kUser, kBound + 9, kBound, {{kUser, 5}}},
      {Limit::kWindow, kUser, 1, 1, {{kUser, 9}}}}},
    {"a window that left nothing out ends without a word",
     {{0ms, kUser, kBound, kBound, {}}, {Limit::kWindow, kUser, 1, 1, {}}}},
    {"a window runs from its first line, not from its last",
     {{0ms, kUser, 1, 1, {}},
      {Limit::kWindow - 1ms, kUser, kBound, kBound - 1, {}},
      {1ms, kUser, 1, 1, {{kUser, 1}}}}},
    {"users are counted apart", {{0ms, kUser, kBound + 3, kBound, {}}, {0ms, kOther, kBound, kBound, {}}}},
    {"root is never left out", {{0ms, 0, 3 * kBound, 3 * kBound, {}}}},
    {"another user's line brings an ended window's count",
     {{0ms, kUser, kBound + 7, kBound, {}}, {Limit::kWindow, kOther, 1, 1, {{kUser, 7}}}}},
    {"root's line brings it too", {{0ms, kUser, kBound + 2, kBound, {}}, {Limit::kWindow, 0, 1, 1, {{kUser, 2}}}}},
    {"clients of an unknown user are counted as one user",
     {{0ms, Limit::kUnknownUid, kBound + 2, kBound, {}},
      {Limit::kWindow, Limit::kUnknownUid, 1, 1, {{Limit::kUnknownUid, 2}}}}},
    {"counts of several users come together, in uid order",
     {{0ms, kOther, kBound + 1, kBound, {}}, {0ms, kUser, kBound + 2, kBound, {}},
      {Limit::kWindow, 0, 1, 1, {{kUser, 2}, {kOther, 1}}}}},
    {"a user's bytes are bounded too",
     {{0ms, kUser, kKilobyteLines + 3, kKilobyteLines, {}, kKilobyte},
      {0ms, kUser, 1, 1, {}},  // a short line still fits
      {Limit::kWindow, kUser, 1, 1, {{kUser, 3}}}}},
    {"OpenVPN's lines have a share of their own, apart from the user who started it",
     {{0ms, kUser, kBound + 1, kBound, {}},
      {0ms, Limit::kOpenVPN, kOpenVPNBound + 4, kOpenVPNBound, {}},
      {Limit::kWindow, kUser, 1, 1, {{kUser, 1}, {Limit::kOpenVPN, 4}}}}},
    {"OpenVPN's flood leaves root's lines and a user's share alone",
     {{0ms, Limit::kOpenVPN, 3 * kOpenVPNBound, kOpenVPNBound, {}}, {0ms, kUser, kBound, kBound, {}},
      {0ms, 0, kBound, kBound, {}}}},
};

class UidLogLimitCase : public ::testing::TestWithParam<Case> {};

TEST_P(UidLogLimitCase, LogsAWindowsLinesAndCountsTheRest) {
    FakeClock clock;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        clock.now += step.after;
        std::size_t logged = 0;
        std::vector<Note> notes;
        for (std::size_t line = 0; line < step.lines; ++line) {
            Limit::Verdict verdict = clock.limit.admit(step.source, step.bytes);
            if (verdict.log) ++logged;
            notes.insert(notes.end(), verdict.notes.begin(), verdict.notes.end());
        }
        EXPECT_EQ(logged, step.logged);
        EXPECT_EQ(notes, step.notes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UidLogLimitCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// Any number of uids: the table never holds more than kMaxUids of them and one window for the
// rest, which share it; once the windows have ended it holds nothing but the newest.
TEST(UidLogLimit, TheTableStaysBoundedAndUsersBeyondItShareOneWindow) {
    FakeClock clock;
    const uid_t first = 20000;
    for (uid_t uid = first; uid < first + Limit::kMaxUids; ++uid) EXPECT_TRUE(clock.limit.admit(uid).log);
    EXPECT_EQ(clock.limit.tracked(), Limit::kMaxUids);
    std::size_t logged = 0;
    for (uid_t uid = first + Limit::kMaxUids; uid < first + 100 * Limit::kMaxUids; ++uid) {
        if (clock.limit.admit(uid).log) ++logged;
    }
    EXPECT_EQ(logged, kBound) << "the users beyond the table share one window";
    EXPECT_EQ(clock.limit.tracked(), Limit::kMaxUids + 1);
    EXPECT_TRUE(clock.limit.admit(first).log) << "a user in the table keeps its own window";

    clock.now += Limit::kWindow;
    const Limit::Verdict verdict = clock.limit.admit(kUser);
    const std::size_t beyond = 99 * Limit::kMaxUids;
    EXPECT_EQ(verdict.notes, (std::vector<Note>{{std::nullopt, beyond - kBound}}));
    EXPECT_EQ(clock.limit.tracked(), 1u);
}

// Many users, each within its share, and OpenVPN together meet one ceiling; root's lines do
// not count against it and are never left out.
TEST(UidLogLimit, AllButRootShareOneCeiling) {
    FakeClock clock;
    const std::size_t ceiling =
        std::min(Limit::kAllLinesPerWindow, Limit::kAllBytesPerWindow / Limit::kLineOverhead);
    std::size_t logged = 0, tried = 0;
    for (uid_t uid = 20000; tried < ceiling + 100; ++uid) {
        for (std::size_t line = 0; line < kBound; ++line, ++tried) {
            if (clock.limit.admit(uid).log) ++logged;
        }
    }
    EXPECT_EQ(logged, ceiling);
    EXPECT_FALSE(clock.limit.admit(Limit::kOpenVPN).log);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(clock.limit.admit(0).log);

    clock.now += Limit::kWindow;
    const Limit::Verdict verdict = clock.limit.admit(kUser);
    EXPECT_TRUE(verdict.log);
    EXPECT_EQ(verdict.notes, (std::vector<Note>{{Limit::kAll, tried - ceiling + 1}})) << "no user went past its share";
}

TEST(UidLogLimit, NotesNameTheSourceAndTheBound) {
    const std::string window = " are logged in " + std::to_string(Limit::kWindow.count()) + " seconds)";
    const std::string bound = " were left out of the log (at most " + std::to_string(kBound) + " lines or " +
                              std::to_string(Limit::kBytesPerWindow / 1024) + " KB of one user's lines" + window;
    EXPECT_EQ(Limit::noteText({kUser, 5}), "5 lines caused by uid 1000" + bound);
    EXPECT_EQ(Limit::noteText({Limit::kUnknownUid, 2}), "2 lines caused by clients whose user the kernel could not tell" + bound);
    EXPECT_EQ(Limit::noteText({std::nullopt, 7}),
              "7 lines caused by users beyond the " + std::to_string(Limit::kMaxUids) + " counted one by one" + bound);
    EXPECT_EQ(Limit::noteText({Limit::kOpenVPN, 3}),
              "3 of OpenVPN's own lines were left out of the log (at most " + std::to_string(kOpenVPNBound) +
                  " lines or " + std::to_string(Limit::kOpenVPNBytesPerWindow / 1024) + " KB of them" + window);
    EXPECT_EQ(Limit::noteText({Limit::kAll, 4}),
              "4 lines caused by users other than root or by OpenVPN were left out of the log (at most " +
                  std::to_string(Limit::kAllLinesPerWindow) + " lines or " +
                  std::to_string(Limit::kAllBytesPerWindow / 1024) + " KB of all of them together" + window);
}

// The macros ask the innermost scope of their thread; the count of what a scope's user had left
// out comes as a WARN on the logger of the line that brings it, just before that line.
TEST(UidLogLimitScope, ChargesTheLinesOfItsThreadToItsUser) {
    FakeClock clock;
    qvTEST::LogCapture log;
    {
        const Limit::Scope scope(kUser, clock.limit);
        EXPECT_EQ(Limit::Scope::current().uid, std::optional<Limit::Source>(kUser));
        for (std::size_t i = 0; i < kBound + 3; ++i) QV_LOG_INFO("ipc", "line " << i);
        {
            const Limit::Scope none(std::nullopt, clock.limit);
            EXPECT_EQ(Limit::Scope::current().uid, std::optional<Limit::Source>(kUser)) << "an empty scope charges the outer user";
            QV_LOG_INFO("ipc", "still the user's");
        }
        {
            const Limit::Scope root(0, clock.limit);
            QV_LOG_INFO("ipc", "root's");
        }
        std::thread([] { QV_LOG_INFO("ipc", "another thread's"); }).join();
    }
    EXPECT_EQ(Limit::Scope::current().uid, std::nullopt);
    QV_LOG_INFO("ipc", "nobody's");
    const std::vector<std::string> messages = log.messages("ipc");
    ASSERT_EQ(messages.size(), kBound + 3);
    EXPECT_EQ(messages[kBound - 1], "line " + std::to_string(kBound - 1));
    EXPECT_EQ(messages[kBound], "root's");
    EXPECT_EQ(messages[kBound + 1], "another thread's");
    EXPECT_EQ(messages[kBound + 2], "nobody's");

    log.clear();
    clock.now += Limit::kWindow;
    {
        const Limit::Scope scope(kUser, clock.limit);
        QV_LOG_DEBUG("vpn", "the next window's first");
    }
    const std::vector<qvTEST::LogRecord> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, "WARN");
    EXPECT_EQ(records[0].logger, "vpn");
    EXPECT_EQ(records[0].message, Limit::noteText({kUser, 4}));
    EXPECT_EQ(records[1].message, "the next window's first");
}

}  // namespace
