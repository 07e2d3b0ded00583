// The service under floods of the machine's users: how long a member, and root, wait for an
// answer while others flood it, beside the same on an idle service; and, run long with every
// flood at once, what the log keeps and how fast it fills.
//
// The program runs in a network namespace of its own (made first thing in main) and is the
// client host of the OpenVPN test rig. It runs the real QuenvarService from an installed-tree
// copy, with a service group of its own; root's client starts a tunnel to the rig first (the
// target of the datagrams). The floods are tests/bin/qvDMNLogFlood, run as the users they are:
//
//   idle       nothing else
//   outsiders  three accounts outside the service group connecting and closing in a loop
//              (nobody, daemon, bin)
//   members    four members sending malformed frames, unknown commands and update requests
//              naming paths of 4 KB (each waiting for its answer)
//   udp        junk datagrams from nobody at the UDP port of root's tunnel's OpenVPN
//   all        all of the above, and 70 more accounts outside the group knocking in turn
//              (uids 30000-30069), 30 more members sending requests (34 in all: more than the
//              log's budget has seats) and two members holding 4 connections each
//
// For each, with the floods under way (after kWarmUp), the round trips of a member that floods
// nothing ("restore", its RestoreState on its open connection), of another that holds no
// connection ("connect", a new connection and its first RestoreState: what waits behind a flood
// of connections; a connection the service refuses, over the share of the connections that 34
// flooding members contend for, is counted and tried again) and of root's client ("root",
// RestoreState), one repetition each; the table gives mean, median, standard deviation and the
// largest (max), the summary every round trip's median and largest beside idle's.
//
// First, each on a service of its own: 19 and 34 members flooding (a refused update request each
// every half second) while a quiet member connects and stops its tunnel in the floods' first
// window and in a later one, each time once every flood went past its most in that window: how
// many of its connect and stop's lines were logged, whether the counts named it where they were
// not, and how many of the flooders the counts named.
//
// Before the floods, on the quiet service: what a member's connect and stop, and a start with a
// wrong password, write into the log as the budget charges them (each line its message and the
// layout's kLineOverhead), its own lines apart from its tunnel's (OpenVPN's): the longest sizes
// the budget's reserves. Then a member cycling its tunnel (start, connected, stop) for 45
// seconds, and root's start in that minute with a wrong password, then a connect: how many of
// root's tunnel's lines (AUTH_FAILED, "Initialization Sequence Completed", "Peer Connection
// Initiated", "VERIFY OK") reached the log.
//
// QV_BENCH_MINUTES=<n> then runs every flood at once for n minutes more and reports what the
// log's budget is to keep, checked by hand: the log's growth in each minute, the log's growth a minute (so the time a line
// outlives every kind of flood at once: 1 MB after it, the worst case, is a line logged just
// before a roll-over), whether root's line logged before the floods is still there, root's stop
// and the member's under datagrams (ended by OpenVPN's own exit, not the kill), the member's
// Start under the floods (its "Launching process:" line, OpenVPN's "Initialization Sequence
// Completed" of that start, then a start with a wrong password and its AUTH_FAILED), every
// request of the members answered (those on connections over the share are refused, and
// counted), and the growth of the service's standard output against its budget.
//
// QV_BENCH_CYCLING_MINUTES=<n> then runs six members cycling their tunnels (each start, connected,
// stop; the others' starts are ignored while one runs) beside every other flood but the datagrams
// for n minutes: the log's growth each minute, and how long root's lines stay in the log: one
// logged as the run began, one just before the first roll-over (the worst case) and one just after
// a roll-over (each "still in the log" when the run ended first). These are the figures beside
// the budget's constants (components/core/qvCORLogBudget.h).
//
// Needs root, network namespaces, /dev/net/tun, OpenVPN and useradd (members are made and
// removed); without them it prints why and exits 0. --benchmark_filter=none leaves the round
// trips out.
//
//     <build>/bench/bin/qvServiceFloodBenchmark [--benchmark_...]
//     QV_BENCH_ITERATIONS=<n> round trips of each kind a flood (20)
#include <benchmark/benchmark.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvCORLogBudget.h"
#include "qvDMNBenchIterations.h"
#include "qvDMNBenchUsers.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvVPNOpenVPNOutput.h"

// This program asks the shared start-up code for a network namespace of its own.
extern "C" {
bool qvTESTWantsPrivateNetwork = true;
}

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Budget = qvCOR::LogBudget;
using qvTEST::OpenVPNRig;
using qvDMNTest::floodCount;
using qvDMNTest::occurrences;

constexpr auto kWarmUp = 5s;
constexpr auto kAnswerWait = std::chrono::minutes(5);
constexpr long kMostWork = 1000000000;
constexpr int kMostSeconds = 24 * 3600;
constexpr int kMembersFlooding = 34;
constexpr int kMembersHolding = 2;
constexpr auto kTunnelLoop = 45s;
constexpr int kMembersCycling = 6;
// The quiet member's patterns: members flooding, a refused update request each every half second.
constexpr std::size_t kQuietPatterns[] = {19, 34};
const char* const kPacedRequests = "requests:500";
const std::vector<std::string> kChurners = {"nobody", "daemon", "bin"};

int iterations() { return qvDMNBench::iterations(20); }

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Flood {
    std::string name;
    std::unique_ptr<qvTEST::ChildProcess> process;
    fs::path output;
};

struct Bench {
    std::unique_ptr<OpenVPNRig> rig;
    std::unique_ptr<qvTEST::SystemUser> prober;  // the member whose round trips are measured
    std::unique_ptr<qvTEST::SystemUser> newcomer;  // the member whose new connections are measured
    std::map<std::string, std::size_t> refusals;   // "connect/<scenario>" -> connections refused
    std::vector<std::unique_ptr<qvTEST::SystemUser>> members, holders, cyclers;
    std::vector<std::unique_ptr<qvDMNTest::ServiceClient>> held;  // the holders' connections
    std::unique_ptr<qvTEST::ReachableFolder> reachable;
    fs::path flooder;
    std::unique_ptr<qvDMNTest::InstalledService> service;
    std::unique_ptr<qvDMNTest::ServiceClient> root, member;
    int udpPort = 0;
    std::string rootsLine;
    std::string scenario;  // whose floods run now
    std::vector<Flood> floods;
    std::map<std::string, std::vector<double>> figures;  // "<kind>/<scenario>" -> milliseconds
    std::string error;

    fs::path logFile() const { return service->dataFolder() / "QuenvarService" / "QuenvarService.log"; }
    std::string wholeLog() const {
        return qvTEST::TempFolder::read(logFile().string() + ".1") + qvTEST::TempFolder::read(logFile());
    }
    bool fail(const std::string& what) {
        error = what;
        return false;
    }
    bool start();
    void flood(const std::string& name, const std::vector<std::string>& argv);
    std::vector<std::string> command(const std::string& mode) const {
        return {flooder.string(), mode, std::to_string(kMostWork), std::to_string(kMostSeconds)};
    }
    void startFloods(const std::string& which);
    // Ends the floods; what each printed.
    std::map<std::string, std::string> stopFloods();
    void enter(const std::string& which) {
        if (scenario == which) return;
        stopFloods();
        scenario = which;
        startFloods(which);
        std::this_thread::sleep_for(kWarmUp);
    }
    Clock::duration roundTrip(qvDMNTest::ServiceClient& client);
    Clock::duration connectAndRoundTrip();
    void longRun(int minutes);
    // Several members cycling their tunnels beside every other flood: the log's growth and how
    // long root's lines stay.
    void cyclingRun(int minutes);
    // A line root's client makes the service log now (its connection's), as it stands in the log.
    std::string rootLine();
    // What the member's connect and stop, and a start with a wrong password, write (as charged).
    bool measureConnects();
    // A member cycling its tunnel, then root's start in that minute.
    bool tunnelLoop();
    // `flooders` members flooding (a service of its own) while the quiet member connects and stops.
    bool quietMember(std::size_t flooders);
};

// A part of the log as the budget charges it: the member's own lines and its tunnel's (OpenVPN's).
std::string describe(const qvDMNTest::LogGrowth& sum) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << sum.lines << " lines, " << sum.charged / 1024.0
         << " KB of the member's; " << sum.openVPNLines << " lines, " << sum.openVPNCharged / 1024.0
         << " KB of its tunnel's";
    return text.str();
}

Bench* gBench = nullptr;

bool Bench::start() {
    rig = std::make_unique<OpenVPNRig>();
    if (!rig->start()) return fail("the OpenVPN rig did not start: " + rig->error());
    static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
    qvAI::AppInfo::setInstance(&clientInfo);
    prober = std::make_unique<qvTEST::SystemUser>();
    if (!prober->made()) return fail("no member: " + prober->why());
    newcomer = std::make_unique<qvTEST::SystemUser>(*prober, "n");
    if (!newcomer->made()) return fail("no member: " + newcomer->why());
    for (int i = 0; i < kMembersFlooding; ++i) {
        members.push_back(std::make_unique<qvTEST::SystemUser>(*prober, "f" + std::to_string(i)));
        if (!members.back()->made()) return fail("no member: " + members.back()->why());
    }
    for (int i = 0; i < kMembersHolding; ++i) {
        holders.push_back(std::make_unique<qvTEST::SystemUser>(*prober, "h" + std::to_string(i)));
        if (!holders.back()->made()) return fail("no member: " + holders.back()->why());
    }
    for (int i = 0; i < kMembersCycling; ++i) {
        cyclers.push_back(std::make_unique<qvTEST::SystemUser>(*prober, "c" + std::to_string(i)));
        if (!cyclers.back()->made()) return fail("no member: " + cyclers.back()->why());
    }
    reachable = std::make_unique<qvTEST::ReachableFolder>();
    if (!reachable->made()) return fail(reachable->why());
    flooder = reachable->copyFromBuild("tests/bin/qvDMNLogFlood");
    for (const std::size_t flooders : kQuietPatterns) {
        if (!quietMember(flooders)) return false;
    }
    service = std::make_unique<qvDMNTest::InstalledService>(*rig);
    if (!service->start({"QV_SERVICE_GROUP=" + prober->group()})) return fail(service->error());
    root = std::make_unique<qvDMNTest::ServiceClient>();
    member = std::make_unique<qvDMNTest::ServiceClient>();
    std::string why;
    if (!root->connect(&why)) return fail("root's client: " + why);
    if (!member->connect(&why, prober->uid())) return fail("the member's client: " + why);
    if (!measureConnects() || !tunnelLoop()) return false;
    root->events.clear();
    root->vpn().start(qvDMNTest::rigCredentials(*rig), qvDMNTest::rigEndpoints(*rig));
    if (!root->events.waitFor("connected " + qvDMNTest::rigEndpoints(*rig)[0].toString(), 60s)) {
        return fail("root's tunnel did not come up: " + root->events.text() + "\n" + service->log());
    }
    const std::string log = qvTEST::TempFolder::read(logFile());
    const std::size_t at = log.rfind("Launching process:");
    if (at == std::string::npos) return fail("no \"Launching process:\" line of root's start");
    const std::size_t begin = log.rfind('\n', at) + 1;
    rootsLine = log.substr(begin, log.find('\n', at) - begin);
    udpPort = service->openVPNUdpPort();
    if (udpPort == 0) return fail("no UDP port of root's OpenVPN");
    return true;
}

bool Bench::measureConnects() {
    const auto endpoints = qvDMNTest::rigEndpoints(*rig);
    // A member's client connects, starts, stops and leaves; then starts with a wrong password.
    std::string before = qvTEST::TempFolder::read(logFile());
    {
        qvDMNTest::ServiceClient fresh;
        std::string why;
        if (!fresh.connect(&why, newcomer->uid())) return fail("the member's client: " + why);
        fresh.vpn().start(qvDMNTest::rigCredentials(*rig), endpoints);
        if (!fresh.events.waitFor("connected " + endpoints[0].toString(), 60s)) return fail("no connect");
        fresh.vpn().stop();
        if (!fresh.events.waitFor("stopped", 60s)) return fail("no stop");
        if (!service->waitForLog("VPN Shutdown properly", 30s)) return fail("no shutdown line");
    }
    std::this_thread::sleep_for(1s);  // the connection's end
    std::string after = qvTEST::TempFolder::read(logFile());
    std::cout << "A member's connect and stop as charged: " << describe(qvDMNTest::growthOf(after.substr(before.size()))) << "\n";
    before = after;
    member->events.clear();
    member->vpn().start(qvDMNTest::rigCredentials(*rig, "not the password"), endpoints);
    if (!member->events.waitFor("authenticationFailed", 60s) || !member->events.waitFor("stopped", 60s)) {
        return fail("no authentication failure");
    }
    std::this_thread::sleep_for(1s);
    after = qvTEST::TempFolder::read(logFile());
    std::cout << "A member's start with a wrong password as charged: " << describe(qvDMNTest::growthOf(after.substr(before.size())))
              << "\n";
    return true;
}

bool Bench::tunnelLoop() {
    const auto endpoints = qvDMNTest::rigEndpoints(*rig);
    const std::string connected = "connected " + endpoints[0].toString();
    // A fresh window: the one of the measured connects has ended.
    std::this_thread::sleep_for(Budget::kWindow + 2s);
    qvDMNTest::ServiceClient cycling;
    std::string why;
    if (!cycling.connect(&why, members[0]->uid())) return fail("the cycling member's client: " + why);
    const auto began = Clock::now();
    std::size_t cycles = 0;
    while (Clock::now() - began < kTunnelLoop) {
        ++cycles;
        cycling.vpn().start(qvDMNTest::rigCredentials(*rig), endpoints);
        if (!cycling.events.waitFor(connected, 60s, cycles)) return fail("the cycling member's tunnel did not come up");
        cycling.vpn().stop();
        if (!cycling.events.waitFor("stopped", 60s, cycles)) return fail("the cycling member's tunnel did not stop");
    }
    const std::string before = qvTEST::TempFolder::read(logFile());
    root->events.clear();
    root->vpn().start(qvDMNTest::rigCredentials(*rig, "not the password"), endpoints);
    const bool failed = root->events.waitFor("authenticationFailed", 60s) && root->events.waitFor("stopped", 60s);
    root->events.clear();
    root->vpn().start(qvDMNTest::rigCredentials(*rig), endpoints);
    const bool up = root->events.waitFor(connected, 60s);
    qvTEST::eventually([&] { return occurrences(qvTEST::TempFolder::read(logFile()).substr(before.size()),
                                                "OpenVPN state: Connected") > 0; },
                       30s);
    const std::string since = qvTEST::TempFolder::read(logFile()).substr(before.size());
    std::cout << "A member cycling its tunnel: " << cycles << " cycles in "
              << std::chrono::duration_cast<std::chrono::seconds>(kTunnelLoop).count()
              << " s; root's start in that minute (" << (failed ? "authentication failed" : "NO AUTHENTICATION FAILURE")
              << ", then " << (up ? "connected" : "NOT CONNECTED") << ") logged AUTH_FAILED "
              << occurrences(since, "AUTH_FAILED") << " of 1, \"Initialization Sequence Completed\" "
              << occurrences(since, "Initialization Sequence Completed") << " of 1, \"Peer Connection Initiated\" "
              << occurrences(since, "Peer Connection Initiated") << " of 2, \"VERIFY OK\" "
              << occurrences(since, "VERIFY OK: depth=") << " of 4\n";
    root->vpn().stop();
    return root->events.waitFor("stopped", 60s) || fail("root's tunnel did not stop");
}

bool Bench::quietMember(std::size_t flooders) {
    // A service of its own, so that the floods' first window is theirs.
    qvDMNTest::InstalledService quiet(*rig);
    if (!quiet.start({"QV_SERVICE_GROUP=" + prober->group()})) return fail(quiet.error());
    const fs::path log = quiet.dataFolder() / "QuenvarService" / "QuenvarService.log";
    for (std::size_t i = 0; i < flooders; ++i) {
        flood("paced-" + std::to_string(i), members[i]->command({flooder.string(), kPacedRequests,
                                                                 std::to_string(kMostWork), std::to_string(kMostSeconds)}));
    }
    qvTEST::eventually([&] {
        for (const Flood& one : floods) {
            if (qvTEST::TempFolder::read(one.output).find("answering\n") == std::string::npos) return false;
        }
        return true;
    }, 120s, 100ms);
    const std::vector<std::string> expected = qvDMNTest::connectAndStopLines(newcomer->uid());
    // The quiet member's connect and stop: how many of its lines were logged once.
    std::vector<fs::path> outputs;
    for (const Flood& one : floods) outputs.push_back(one.output);
    // `first`: the floods went past their most already; then waits for the window's end.
    const auto connectAndStop = [&](bool first) -> std::size_t {
        // Each flood past its most (20 requests of some 1 KB of lines) in this window first.
        if (!first) qvDMNTest::floodsAnsweredMore(outputs, 20, 120s);
        const std::size_t before = qvDMNTest::fileSize(log);
        std::string why;
        if (!qvDMNTest::connectAndStop(*rig, quiet, newcomer->uid(), &why, true)) {
            std::cerr << "the quiet member: " << why << "\n";
        }
        // The window's lines once it has ended (the members' counts come at every window's end),
        // so that the next connect and stop is in a later window.
        if (first) {
            const std::size_t counts = occurrences(quiet.log(), " lines caused by uid");
            qvTEST::eventually([&] { return occurrences(quiet.log(), " lines caused by uid") > counts; }, 180s);
        }
        const std::string since = qvTEST::TempFolder::read(log).substr(before);
        return static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(),
                                                      [&](const std::string& text) { return occurrences(since, text) == 1; }));
    };
    // Whether the floods' first window ended while they went past their most.
    const auto windowsEnded = [&] { return occurrences(quiet.log(), " lines caused by uid"); };
    qvDMNTest::floodsAnsweredMore(outputs, 20, 120s);
    const bool firstWindow = windowsEnded() == 0;
    const std::size_t first = connectAndStop(true);
    const bool namedFirst = qvDMNTest::namedInCounts(quiet.log(), false).count(newcomer->uid()) == 1;
    const std::size_t next = connectAndStop(false);
    stopFloods();
    quiet.process().signal(SIGTERM);
    quiet.process().wait(60s);
    const std::set<uid_t> named = qvDMNTest::namedInCounts(quiet.log(), false);
    std::size_t flooderNamed = 0;
    for (std::size_t i = 0; i < flooders; ++i) flooderNamed += named.count(members[i]->uid());
    std::cout << flooders << " members flooding (a refused update each every 0.5 s), a quiet member's connect and stop: "
              << (firstWindow ? "in the floods' first window " : "in a window after their first (which ended first) ")
              << first << " of " << expected.size() << " lines logged"
              << (first < expected.size() ? namedFirst ? " (its uid named in the count)" : " (ITS UID NOT NAMED)" : "")
              << ", in a later one " << next << " of " << expected.size() << "; the counts named " << flooderNamed << " of "
              << flooders << " flooders\n";
    return true;
}

void Bench::flood(const std::string& name, const std::vector<std::string>& argv) {
    Flood one{name, std::make_unique<qvTEST::ChildProcess>(), reachable->path() / (name + ".out")};
    if (!one.process->start(argv, one.output.string())) std::cerr << "flood " << name << " did not start\n";
    floods.push_back(std::move(one));
}

void Bench::startFloods(const std::string& which) {
    // "cycling": every flood but the datagrams (members cycle their tunnels in its place).
    const bool all = which == "all" || which == "cycling";
    if (all || which == "outsiders") {
        for (const std::string& user : kChurners) flood("churn-" + user, qvTEST::asUser(user, command("connect")));
    }
    if (all || which == "members") {
        const std::size_t count = all ? members.size() : 4;
        for (std::size_t i = 0; i < count; ++i) flood("member-" + std::to_string(i), members[i]->command(command("requests")));
    }
    if (which == "all" || which == "udp") flood("udp", qvTEST::asUser("nobody", command("udp:" + std::to_string(udpPort))));
    if (all) flood("accounts", command("knock:30000:70"));
    if (all) {
        // Members holding connections, as many as a user may, and leaving them idle.
        for (const auto& holder : holders) {
            for (std::size_t i = 0; i < 4; ++i) {
                held.push_back(std::make_unique<qvDMNTest::ServiceClient>());
                held.back()->connect(nullptr, holder->uid());
            }
        }
    }
}

std::map<std::string, std::string> Bench::stopFloods() {
    std::map<std::string, std::string> printed;
    for (Flood& one : floods) {
        one.process->signal(SIGTERM);
        if (!one.process->wait(kAnswerWait)) one.process->terminate();
        printed[one.name] = qvTEST::TempFolder::read(one.output);
    }
    floods.clear();
    held.clear();
    return printed;
}

Clock::duration Bench::roundTrip(qvDMNTest::ServiceClient& client) {
    client.events.clear();
    const auto sent = Clock::now();
    client.restoreState();
    if (!client.events.waitFor("restoredState", kAnswerWait)) return Clock::duration(-1);
    return Clock::now() - sent;
}

Clock::duration Bench::connectAndRoundTrip() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        qvDMNTest::ServiceClient fresh;
        const auto began = Clock::now();
        std::string why;
        if (!fresh.connect(&why, newcomer->uid())) return Clock::duration(-1);
        fresh.restoreState();
        qvTEST::eventually([&] { return fresh.events.waitFor("restoredState", 0ms) || fresh.disconnected(); }, kAnswerWait,
                           1ms);
        if (fresh.events.waitFor("restoredState", 0ms)) return Clock::now() - began;
        if (!fresh.disconnected()) return Clock::duration(-1);
        ++refusals["connect/" + scenario];  // refused (closed unanswered): over the connections' share
        std::this_thread::sleep_for(100ms);
    }
    return Clock::duration(-1);
}

void measure(benchmark::State& state, const std::string& scenario, const std::string& kind) {
    Bench& bench = *gBench;
    bench.enter(scenario);
    for (auto _ : state) {
        const Clock::duration took = kind == "root"      ? bench.roundTrip(*bench.root)
                                     : kind == "restore" ? bench.roundTrip(*bench.member)
                                                         : bench.connectAndRoundTrip();
        if (took < Clock::duration::zero()) {
            state.SkipWithError(("no answer within " + std::to_string(kAnswerWait.count()) + " minutes").c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        bench.figures[kind + "/" + scenario].push_back(milliseconds(took));
    }
}

// The log's growth while floods run, sampled every few seconds, each minute's, and how long lines
// of root's (marks) stay in its two files.
struct LogWatch {
    struct Mark {
        std::string what, line;
        Clock::time_point at;
        std::optional<double> gone;  // minutes after it was marked
    };
    explicit LogWatch(const Bench& bench) : bench(bench), last(qvDMNTest::fileSize(bench.logFile())) {}
    void mark(const std::string& what, const std::string& line) { marks.push_back({what, line, Clock::now(), {}}); }
    // Whether the log rolled over since the sample before.
    bool sample() {
        const std::size_t now = qvDMNTest::fileSize(bench.logFile());
        const bool rolled = now < last;
        written += rolled ? qvCOR::kLogRollBytes - last + now : now - last;
        last = now;
        if (Clock::now() - began >= std::chrono::minutes(minutely.size() + 1)) {
            minutely.push_back(written - minuteStart);
            minuteStart = written;
        }
        const std::string log = bench.wholeLog();
        for (Mark& one : marks) {
            if (!one.gone && log.find(one.line) == std::string::npos) one.gone = minutesSince(one.at);
        }
        return rolled;
    }
    static double minutesSince(Clock::time_point at) {
        return std::chrono::duration<double, std::ratio<60>>(Clock::now() - at).count();
    }
    void report() const {
        const double spent = minutesSince(began);
        const double perMinute = static_cast<double>(written) / spent;
        std::cout << std::fixed << std::setprecision(1) << "  the log grew " << written / 1024 << " KB in " << spent
                  << " minutes: " << perMinute / 1024 << " KB a minute\n"
                  << "  a line outlives " << static_cast<double>(qvCOR::kLogRollBytes) / perMinute
                  << " minutes of this (1 MB written after it; the budget's bound: at least " << Budget::kMinutesKept
                  << ")\n";
        for (const Mark& one : marks) {
            std::cout << "  " << one.what << ": "
                      << (one.gone ? "gone from both files after " + std::to_string(*one.gone) + " minutes"
                                   : "still in the log after " + std::to_string(minutesSince(one.at)) + " minutes")
                      << "\n";
        }
        std::cout << "  each minute:";
        for (const std::size_t one : minutely) std::cout << " " << one / 1024.0 << " KB";
        std::cout << "\n";
    }

    const Bench& bench;
    const Clock::time_point began = Clock::now();
    std::size_t last, written = 0, minuteStart = 0;
    std::vector<std::size_t> minutely;
    std::vector<Mark> marks;
};

std::string Bench::rootLine() {
    qvDMNTest::ServiceClient client;
    std::string why;
    if (!client.connect(&why) || !client.restoreStateAnswered()) return "";
    const std::string log = qvTEST::TempFolder::read(logFile());
    const std::size_t at = log.rfind("Trying to Connect to Service (uid 0)");
    if (at == std::string::npos) return "";
    const std::size_t begin = log.rfind('\n', at) + 1;
    return log.substr(begin, log.find('\n', at) - begin);
}

void Bench::cyclingRun(int minutes) {
    std::cout << "\n" << kMembersCycling << " members cycling their tunnels beside every other flood but the datagrams, for "
              << minutes << " minutes:\n";
    stopFloods();
    scenario = "cycling";
    root->events.clear();
    root->vpn().stop();  // one tunnel at a time: the members' now
    root->events.waitFor("stopped", 60s);
    const auto began = Clock::now();
    LogWatch watch(*this);
    watch.mark("root's line logged as the run began", rootLine());
    startFloods("cycling");
    std::atomic<bool> cycling{true};
    std::atomic<std::size_t> cycles{0};
    std::vector<std::thread> threads;
    for (const auto& user : cyclers) {
        threads.emplace_back([&, uid = user->uid()] {
            qvDMNTest::ServiceClient client;
            if (!client.connect(nullptr, uid)) return;
            const auto endpoints = qvDMNTest::rigEndpoints(*rig);
            while (cycling) {
                // The others' starts are ignored while a tunnel runs; every stop ends whichever runs.
                client.events.clear();
                client.vpn().start(qvDMNTest::rigCredentials(*rig), endpoints);
                client.events.waitFor("connected " + endpoints[0].toString(), 20s);
                client.vpn().stop();
                client.events.waitFor("stopped", 20s);
                ++cycles;
            }
        });
    }
    bool rolled = false;
    while (Clock::now() - began < std::chrono::minutes(minutes)) {
        std::this_thread::sleep_for(5s);
        const bool now = watch.sample();
        if (!rolled && (now || qvDMNTest::fileSize(logFile()) + 48 * 1024 > qvCOR::kLogRollBytes)) {
            watch.mark(now ? "root's line logged just after the first roll-over"
                           : "root's line logged just before the first roll-over",
                       rootLine());
            rolled = true;
        } else if (rolled && now) {
            watch.mark("root's line logged just after the next roll-over", rootLine());
        }
    }
    cycling = false;
    for (std::thread& thread : threads) thread.join();
    stopFloods();
    std::cout << "  " << cycles << " cycles\n";
    watch.report();
}

// The run of every flood at once, for the checks made by hand (see the head comment).
void Bench::longRun(int minutes) {
    std::cout << "\nEvery flood at once for " << minutes << " minutes:\n";
    stopFloods();
    scenario = "all";
    const std::size_t printedBefore = service->printed().size();
    const auto began = Clock::now();
    LogWatch watch(*this);
    watch.mark("root's line logged before the floods", rootsLine);
    startFloods("all");
    while (Clock::now() - began < std::chrono::minutes(minutes)) {
        std::this_thread::sleep_for(5s);
        watch.sample();
    }
    watch.report();

    // Under the floods: root stops its tunnel (the datagrams still coming: OpenVPN's own exit ends
    // it, not the kill after the stop timeout); the member starts one (its own line, OpenVPN's
    // "Initialization Sequence Completed" of that start), which then gets datagrams too, and
    // stops it; then starts with a wrong password (OpenVPN's AUTH_FAILED).
    const std::string before = wholeLog();
    const std::string anchor = before.substr(before.size() > 200 ? before.size() - 200 : 0);
    root->events.clear();
    root->vpn().stop();
    const bool rootStopped = root->events.waitFor("stopped", 120s);
    member->events.clear();
    member->vpn().start(qvDMNTest::rigCredentials(*rig), qvDMNTest::rigEndpoints(*rig));
    const bool connected = member->events.waitFor("connected " + qvDMNTest::rigEndpoints(*rig)[0].toString(), 120s);
    const int port = service->openVPNUdpPort();
    if (port != 0) flood("udp-member", qvTEST::asUser("nobody", command("udp:" + std::to_string(port))));
    std::this_thread::sleep_for(20s);
    member->vpn().stop();
    const bool stopped = member->events.waitFor("stopped", 120s);
    member->events.clear();
    member->vpn().start(qvDMNTest::rigCredentials(*rig, "not the password"), qvDMNTest::rigEndpoints(*rig));
    const bool authFailed = member->events.waitFor("authenticationFailed", 120s);
    member->events.waitFor("stopped", 120s);
    std::this_thread::sleep_for(2s);
    const std::string after = wholeLog();
    const std::size_t from = after.find(anchor);
    const std::string since = from == std::string::npos ? after : after.substr(from + anchor.size());
    const auto has = [&](const char* text) { return occurrences(since, text) > 0 ? "logged" : "MISSING"; };
    std::cout << "  root's stop: " << (rootStopped ? "stopped" : "NOT STOPPED") << "; the member's start: "
              << (connected ? "connected" : "NOT CONNECTED") << " (datagrams at its port too: "
              << (port != 0 ? "yes" : "NO PORT") << "), " << (stopped ? "stopped" : "NOT STOPPED")
              << "; with a wrong password: " << (authFailed ? "authentication failed" : "NO AUTHENTICATION FAILURE")
              << "\n"
              << "    stops by OpenVPN's own exit: " << occurrences(since, "VPN Shutdown properly") << " of 2, by the kill: "
              << occurrences(since, "killing OpenVPN") << "\n"
              << "    the member's \"Launching process:\" lines: " << occurrences(since, "Launching process:") << " of 2"
              << "; \"Initialization Sequence Completed\": " << has("Initialization Sequence Completed")
              << "; AUTH_FAILED: " << has("AUTH_FAILED") << "\n";

    const auto printed = stopFloods();
    std::size_t requests = 0, answered = 0, refused = 0;
    for (const auto& [name, output] : printed) {
        if (name.rfind("member-", 0) != 0) continue;
        requests += floodCount(output, "requests");
        answered += floodCount(output, "answered");
        refused += floodCount(output, "refused");
    }
    const std::size_t windows = static_cast<std::size_t>((Clock::now() - began) / Budget::kWindow) + 2;
    const std::size_t output = service->printed().size() - printedBefore;
    const std::size_t outputBudget = windows * qvVPN::OpenVPNOutput::kMostBytesPerWindow;
    std::cout << "  the members' requests: " << requests << " sent, " << answered << " answered, " << refused
              << " on connections refused (over the share of the connections), " << requests - answered - refused
              << " unanswered\n"
              << "  the service's standard output grew " << output / 1024 << " KB; its budget for " << windows
              << " windows: " << outputBudget / 1024 << " KB (" << (output <= outputBudget ? "within" : "OVER") << ")\n";
}

void printSummary(const Bench& bench) {
    std::cout << "\nRound trips (milliseconds), median and largest, beside idle's:\n";
    for (const char* kind : {"restore", "connect", "root"}) {
        for (const char* scenario : {"idle", "outsiders", "members", "udp", "all"}) {
            const auto found = bench.figures.find(std::string(kind) + "/" + scenario);
            if (found == bench.figures.end()) continue;
            std::cout << "  " << std::left << std::setw(20) << (std::string(kind) + "/" + scenario) << std::right
                      << std::fixed << std::setprecision(2) << std::setw(10) << qvDMNBench::percentile(found->second, 0.5)
                      << std::setw(10) << qvDMNBench::percentile(found->second, 1.0);
            const auto refused = bench.refusals.find(found->first);
            if (refused != bench.refusals.end()) std::cout << "   (" << refused->second << " connections refused first)";
            std::cout << "\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qvDMNBench::startUsersBenchmark(argc, argv)) return 1;
    if (const std::string missing = qvDMNBench::usersBenchmarkMissing(); !missing.empty()) {
        std::cout << "qvServiceFloodBenchmark: not run: " << missing << "\n";
        return 0;
    }
    Bench bench;
    gBench = &bench;
    if (!bench.start()) {
        std::cerr << "qvServiceFloodBenchmark: " << bench.error << "\n";
        return 1;
    }
    for (const char* scenario : {"idle", "outsiders", "members", "udp", "all"}) {
        for (const char* kind : {"restore", "connect", "root"}) {
            const std::string name = std::string(kind) + "/" + scenario;
            benchmark::RegisterBenchmark(name.c_str(), [scenario, kind](benchmark::State& state) {
                measure(state, scenario, kind);
            })
                ->Iterations(1)
                ->Repetitions(iterations())
                ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    printSummary(bench);
    if (const char* minutes = std::getenv("QV_BENCH_MINUTES"); minutes != nullptr && std::atoi(minutes) > 0) {
        bench.longRun(std::atoi(minutes));
    }
    if (const char* minutes = std::getenv("QV_BENCH_CYCLING_MINUTES"); minutes != nullptr && std::atoi(minutes) > 0) {
        bench.cyclingRun(std::atoi(minutes));
    }
    bench.stopFloods();
    benchmark::Shutdown();
    bench.root.reset();
    bench.member.reset();
    bench.service->process().signal(SIGTERM);
    if (!bench.service->process().wait(60s)) std::cerr << "the service did not end in time\n";
    gBench = nullptr;
    return 0;
}
