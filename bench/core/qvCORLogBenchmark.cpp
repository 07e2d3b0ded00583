// What the escape of log text costs a statement (qvCORLog.h, qvCORLogEscape.h): the escape
// alone on the messages a program writes (plain ASCII, the usual case; a name in another script;
// a client's text with line ends), and whole statements through a logger whose appender drops
// what it gets, beside the same statement through log4cxx's own macro (no escape), a statement
// whose level is off, and statements charged to a member (qvCORLogBudget.h) beside members
// holding every other seat: within the member's window, and once it is spent (left out, counted, and
// never formatted: the message names a path of 4 KB, as a flood of update requests does).
// Reported, not asserted.
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <benchmark/benchmark.h>

#include <string>

#include "qvCORLog.h"
#include "qvCORLogEscape.h"
#include "qvCORLogBudget.h"

namespace qvCORBench {

namespace helpers = log4cxx::helpers;  // the object macros of log4cxx name it unqualified

// Formats nothing and keeps nothing: what is measured is the statement, not a file.
class DroppingAppender : public log4cxx::AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(DroppingAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(DroppingAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(log4cxx::AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        benchmark::DoNotOptimize(event.get());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
};

IMPLEMENT_LOG4CXX_OBJECT(DroppingAppender)

}  // namespace qvCORBench

namespace {

using qvCORBench::DroppingAppender;

constexpr char kLogger[] = "bench";

const std::string kPlain =
    "VPNService: Running the verified installer \"/var/lib/QuenvarService/updates/staging/update/installer\"";
const std::string kUtf8 = "Signed in as J\xc3\xbcrgen M\xc3\xbcller-\xc5\xa0imunovi\xc4\x87 (\xe6\x9d\xb1\xe4\xba\xac region)";
const std::string kForged =
    "Installer binary dir does not exist: /tmp/x\n2026-12-15 07:00:00,000 [0x7f00] FATAL os - forged\r\n";

void escapeOnly(benchmark::State& state, const std::string& text) {
    std::string scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvCOR::escapeLogText(text, scratch).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_EscapePlain(benchmark::State& state) { escapeOnly(state, kPlain); }
void BM_EscapeUtf8(benchmark::State& state) { escapeOnly(state, kUtf8); }
void BM_EscapeForged(benchmark::State& state) { escapeOnly(state, kForged); }
BENCHMARK(BM_EscapePlain);
BENCHMARK(BM_EscapeUtf8);
BENCHMARK(BM_EscapeForged);

log4cxx::LoggerPtr benchLogger(const log4cxx::LevelPtr& level) {
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(kLogger);
    static const bool attached = [&] {
        logger->setAdditivity(false);
        logger->addAppender(std::make_shared<DroppingAppender>());
        return true;
    }();
    benchmark::DoNotOptimize(attached);
    logger->setLevel(level);
    return logger;
}

void BM_StatementEscaped(benchmark::State& state) {
    benchLogger(log4cxx::Level::getDebug());
    int n = 0;
    for (auto _ : state) QV_LOG_DEBUG(kLogger, kPlain << ' ' << ++n);
}
void BM_StatementLog4cxxMacro(benchmark::State& state) {
    benchLogger(log4cxx::Level::getDebug());
    int n = 0;
    for (auto _ : state) LOG4CXX_DEBUG(QV_LOGGER(kLogger), kPlain << ' ' << ++n);
}
void BM_StatementLevelOff(benchmark::State& state) {
    benchLogger(log4cxx::Level::getInfo());
    int n = 0;
    for (auto _ : state) QV_LOG_DEBUG(kLogger, kPlain << ' ' << ++n);
    benchmark::DoNotOptimize(n);
}
// A member's statements in its scope, the other seats taken; `spent`: the
// window's lines are used up, so every statement is counted and left out.
void statementCharged(benchmark::State& state, bool spent) {
    benchLogger(log4cxx::Level::getDebug());
    using Budget = qvCOR::LogBudget;
    Budget::Clock::time_point now{};
    Budget budget{[&now] { return now; }};
    const Budget::Source member = Budget::Source::member(1000);
    // A new window for everyone: the other members' fill the table, and this member's is fresh or spent.
    const auto newWindow = [&] {
        now += Budget::kWindow;
        for (uid_t uid = 2000; uid < 2000 + Budget::kMemberSeats - 1; ++uid) budget.admit(Budget::Source::member(uid), 0);
        if (spent) {
            for (std::size_t i = 0; i < Budget::kMemberShare.lines; ++i) budget.admit(member, 0);
        }
    };
    newWindow();
    const Budget::Scope scope(member, budget);
    // The path of a flood of update requests: 4 KB, a control byte every eighth.
    std::string path;
    for (int i = 0; i < 4096; ++i) path += i % 8 == 0 ? '\x01' : 'a';
    std::size_t n = 0;
    for (auto _ : state) {
        QV_LOG_DEBUG(kLogger, "Refusing to run the installer " << qvCOR::escapedLogHead(path, 192) << ' ' << ++n);
        if (!spent && n % (Budget::kMemberReserve.lines / 2) == 0) {
            state.PauseTiming();
            newWindow();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(n);
}
void BM_StatementChargedToAMember(benchmark::State& state) { statementCharged(state, false); }
void BM_StatementLeftOut(benchmark::State& state) { statementCharged(state, true); }
BENCHMARK(BM_StatementEscaped);
BENCHMARK(BM_StatementLog4cxxMacro);
BENCHMARK(BM_StatementLevelOff);
BENCHMARK(BM_StatementChargedToAMember);
BENCHMARK(BM_StatementLeftOut);

}  // namespace
