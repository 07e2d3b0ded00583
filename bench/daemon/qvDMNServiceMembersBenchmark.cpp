// A quiet member of the service group among many others, and root: what they get from the
// service while the others hold connections or send requests, or accounts outside the group
// keep the service refusing connections or churn connections at it (connect and close as fast
// as they can), beside an idle service.
//
// The program runs in a network namespace of its own (made first thing in main) and is the
// client host of the OpenVPN test rig. It runs the real QuenvarService from an installed-tree
// copy, with a service group of its own, members made for it (the quiet one, a holder, 24
// others, a starter for each scenario; removed at the end), and root's client connected
// throughout. The quiet member holds no connection between its tries; the holder holds one
// through each scenario. The others act as they would, through setpriv:
//
//   idle        nothing else
//   held-7x4    7 members holding 4 idle connections each (tests/bin/qvDMNClientConnections 4)
//   held-14x1   14 members holding one idle connection each
//   requests    24 members sending malformed frames, unknown commands and refused update
//               requests in a loop, each waiting for its answers (tests/bin/qvDMNLogFlood)
//   outsider-8x35     one account outside the group (nobody) holding 280 connections, 8
//               processes of 35, and opening a new one for each the service refuses
//               (qvDMNLogFlood hold:35): the service always has its connections to refuse
//   outsiders70-8x35  the same with the connections owned by 70 accounts outside the group in
//               turn (uids 30000-30069; the processes run as root to own them so)
//   churn<n>:<mode>   n accounts outside the group (3: daemon, bin, sys; 6: and sync, games,
//               man), one process each, churning connections in a loop (qvDMNLogFlood <churn>):
//                 connect           connect and close at once: the kernel's queue of
//                                   connections always holds theirs, ahead of a new one
//                 request-close     connect, send a RestoreState frame, close
//                 request-shutdown  connect, send a RestoreState frame, shut the sending side
//                                   and read until the service ends the connection (each
//                                   churner has one waiting for the service at a time)
//   churn3+outsider-8x35  churn3:connect beside the account holding 280 connections
//   churn3+requests4  churn3:connect beside 4 members sending requests (turns of the io thread
//               that serve requests between them)
//
// Each scenario begins in a log budget's window of its own (kBetweenScenarios). The holder
// connects before the others start; once they are under way (kWarmUp), the kinds measured:
//   root        root's RestoreState on its connection, open since the program's start, to the
//               answer
//   member      the holder's RestoreState on its connection, open since the scenario's start
//   roundtrip   a new connection of the quiet member and its RestoreState, to the answer, one
//               after another; a connection the service closes unanswered counts as refused
//               (not retried)
//   sampled     the same every kSamplePace (a sample that takes longer is followed at once), on
//               a plain socket (qvDMNBenchConnectionSample.h): many samples over some 25 s, so a
//               rare slow one shows. For each it also records how long the connect took, the
//               segments the kernel sent again, and the handshakes the listeners of the
//               namespace dropped meanwhile (ListenOverflows, ListenDrops of /proc/net/netstat,
//               which count per namespace): a one-second sample whose connect took a second,
//               with a SYN sent again and the listener overflowing meanwhile, waited out the
//               client's first SYN time-out because the accept queue was full; a sample whose
//               connect was quick but whose request was sent again, with the listener
//               overflowing, had its handshake's last ACK dropped for the same reason (the
//               client's request completes the handshake once it is sent again)
//   start       a new connection of the scenario's starter (a member of its own for each
//               scenario, which does nothing else) and its Start against the rig's real
//               OpenVPN, to "connected"; then its stop; and whether the service logged that
//               start's "Launching process:" line. The starter's lines count against its
//               budget as anyone's do: a seat's reserve holds its first connect and stop of
//               the window (20 members a window hold one, first come, so members flooding in
//               their first window may take every seat; the counts then name the starter),
//               its further ones draw on what the members' pool has left
// The summary gives, for each kind and scenario, the answered (connected) count of those tried,
// the median and the largest time, and the starts' lines logged; for the samples, how many took
// 0.1 s or more and a second or more, and of each set those whose connect alone took as long,
// those with a segment sent again and the listeners' overflows and drops during them; the listeners'
// overflows and drops over each scenario (from the warm-up's end); the churners' connections a
// second (their "connections <n>" over the time they ran, warm-up included); and the service's
// processor time over each scenario (a share of one core: it serves the clients' requests on one
// thread, and takes and screens connections on two more, so under churn it may pass one core).
//
//     <build>/bench/bin/qvServiceMembersBenchmark [--benchmark_...]
//     QV_BENCH_SCENARIOS=<name>,<name>,...  only these scenarios; "churn" names idle and the
//     six churn<n>:<mode> (--benchmark_filter still chooses among what is left, by
//     "<kind>/<scenario>")
//     QV_BENCH_ITERATIONS=<n> tries of each kind a scenario (20 round trips, five times as many
//     samples, a quarter as many starts)
//     QV_BENCH_SAMPLES=<n> samples a scenario instead (a listener's dropped SYN is rare: some in
//     ten thousand of the churners' connections, so a one-second sample wants many)
//     QV_BENCH_BETWEEN_SECONDS=<s> a shorter pause between scenarios, for exploring (0-60):
//     scenarios then share the log budget's windows, and the summary says so
// Needs root, network namespaces, /dev/net/tun, OpenVPN and useradd; without them it prints why
// and exits 0.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvDMNBenchConnectionSample.h"
#include "qvDMNBenchIterations.h"
#include "qvDMNBenchProcfs.h"
#include "qvDMNBenchUsers.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"

// This program asks the shared start-up code for a network namespace of its own.
extern "C" {
bool qvTESTWantsPrivateNetwork = true;
}

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvDMNBench::ListenCounters;
using qvTEST::OpenVPNRig;

constexpr auto kWarmUp = 5s;
// Between scenarios: past the log budget's window (a minute), so that each scenario's lines meet
// a window of their own; the window the next scenario begins in began after the last one ended.
constexpr auto kBetweenScenarios = 61s;
constexpr auto kAnswerWait = std::chrono::minutes(2);
constexpr auto kSamplePace = 250ms;
// A slow sample, and one that waited out a time-out of the kernel's (a SYN's first is a second).
constexpr int kSlowMs = 100, kTimedOutMs = 1000;
constexpr std::size_t kMembers = 24;
constexpr long kMostWork = 1000000000;
constexpr int kMostSeconds = 3600;

// Processes of accounts outside the group that hold connections (qvDMNLogFlood hold:...).
constexpr int kOutsiderProcesses = 8;
const char kOneOutsider[] = "hold:35";
const char kManyOutsiders[] = "hold:35:30000:70";
// Accounts outside the group that churn connections (qvDMNLogFlood connect...), in the order
// scenarios take them: system accounts every Debian has, none in the benchmark's group.
const char* const kChurners[] = {"daemon", "bin", "sys", "sync", "games", "man"};

struct Scenario {
    const char* name;
    std::size_t members;
    int holding;  // idle connections each; 0: the members send requests
    const char* outsiders = nullptr;  // the outsiders' mode, kOutsiderProcesses processes of it
    std::size_t churners = 0;         // the first of kChurners, churning
    const char* churn = nullptr;      // their qvDMNLogFlood mode
    bool churnSet = false;            // one of QV_BENCH_SCENARIOS=churn
};
const Scenario kScenarios[] = {
    {"idle", 0, 0, nullptr, 0, nullptr, true},
    {"held-7x4", 7, 4},
    {"held-14x1", 14, 1},
    {"requests", kMembers, 0},
    {"outsider-8x35", 0, 0, kOneOutsider},
    {"outsiders70-8x35", 0, 0, kManyOutsiders},
    {"churn3:connect", 0, 0, nullptr, 3, "connect", true},
    {"churn3:request-close", 0, 0, nullptr, 3, "connect:request-close", true},
    {"churn3:request-shutdown", 0, 0, nullptr, 3, "connect:request-shutdown", true},
    {"churn6:connect", 0, 0, nullptr, 6, "connect", true},
    {"churn6:request-close", 0, 0, nullptr, 6, "connect:request-close", true},
    {"churn6:request-shutdown", 0, 0, nullptr, 6, "connect:request-shutdown", true},
    {"churn3+outsider-8x35", 0, 0, kOneOutsider, 3, "connect"},
    {"churn3+requests4", 4, 0, nullptr, 3, "connect"}};
static_assert(std::size(kChurners) == 6, "the churn6 scenarios take six accounts");
const char* const kKinds[] = {"root", "member", "roundtrip", "sampled", "start"};

// Whether QV_BENCH_SCENARIOS (unset or empty: every scenario) names the scenario.
bool chosen(const Scenario& scenario) {
    const char* text = std::getenv("QV_BENCH_SCENARIOS");
    if (text == nullptr || *text == '\0') return true;
    std::istringstream names(text);
    for (std::string name; std::getline(names, name, ',');) {
        if (name == scenario.name || (name == "churn" && scenario.churnSet)) return true;
    }
    return false;
}

// The pause between scenarios: QV_BENCH_BETWEEN_SECONDS when it is a number of 0 to 60.
std::chrono::seconds betweenScenarios() {
    const char* text = std::getenv("QV_BENCH_BETWEEN_SECONDS");
    char* end = nullptr;
    const long seconds = text != nullptr && *text != '\0' ? std::strtol(text, &end, 10) : -1;
    if (end == nullptr || *end != '\0' || seconds < 0 || seconds >= kBetweenScenarios.count()) return kBetweenScenarios;
    return std::chrono::seconds(seconds);
}

struct Tally {
    std::size_t tries = 0, answered = 0, logged = 0;
    std::vector<double> milliseconds;
};

// Samples beyond a time (kSlowMs, kTimedOutMs): how many, how many of them had their connect take
// that long (a SYN waited for) or had a segment sent again, and the listeners' drops during them.
struct SampleClass {
    std::size_t count = 0, slowConnects = 0, resent = 0;
    ListenCounters during;

    void add(const qvDMNBench::ConnectionSample& one, double beyondMs) {
        if (one.totalMs < beyondMs) return;
        ++count;
        if (one.connectMs >= beyondMs) ++slowConnects;
        if (one.retransmitted > 0) ++resent;
        during += one.dropped;
    }
};
struct SampleTally {
    SampleClass slow, timedOut;
    std::vector<double> connectMs;
};

// A scenario's churners: connections they made, those the service ended (request-shutdown), and
// the seconds they ran.
struct ChurnTally {
    std::size_t connections = 0, ended = 0;
    double seconds = 0;
};

// Who runs it: the benchmark's thread (Google Benchmark runs each registered benchmark on the
// main thread, one after another); the ServiceClients' io threads only record events.
struct Bench {
    std::unique_ptr<OpenVPNRig> rig;
    std::unique_ptr<qvTEST::SystemUser> quiet, holder;
    std::vector<std::unique_ptr<qvTEST::SystemUser>> starters;  // one for each of kScenarios
    const qvTEST::SystemUser* starter = nullptr;                 // the scenario's
    std::vector<std::unique_ptr<qvTEST::SystemUser>> members;
    std::unique_ptr<qvTEST::ReachableFolder> reachable;
    fs::path clients, flooder;
    std::unique_ptr<qvDMNTest::InstalledService> service;
    std::unique_ptr<qvDMNTest::ServiceClient> root, held;  // held: the holder's, this scenario's
    std::string scenario;
    std::vector<std::unique_ptr<qvDMNTest::UserClients>> holding;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> floods;
    std::vector<fs::path> churnOutputs;
    Clock::time_point churnBegan, nextSample;
    std::map<std::string, Tally> tallies;  // "<kind>/<scenario>"
    std::map<std::string, SampleTally> samples;
    std::map<std::string, ChurnTally> churned;
    std::map<std::string, ListenCounters> dropped;  // by the listeners over each scenario
    // The service's processor time over each scenario: seconds used, seconds passed.
    std::map<std::string, std::pair<double, double>> busy;
    Clock::time_point entered;
    double processorAtEntry = 0;
    ListenCounters droppedAtEntry;
    std::string error;

    bool fail(const std::string& what) {
        error = what;
        return false;
    }
    bool makeUsers();
    bool start();
    void enter(const Scenario& next);
    void startFloods(const Scenario& next);
    void leave();
    void countChurn();
    void roundTrip(Tally& tally);
    void requestOn(qvDMNTest::ServiceClient* client, Tally& tally);
    void sample(Tally& tally);
    void startAndStop(Tally& tally);
};

Bench* gBench = nullptr;

bool Bench::makeUsers() {
    quiet = std::make_unique<qvTEST::SystemUser>();
    if (!quiet->made()) return fail("no member: " + quiet->why());
    holder = std::make_unique<qvTEST::SystemUser>(*quiet, "h");
    if (!holder->made()) return fail("no member: " + holder->why());
    for (std::size_t i = 0; i < kMembers; ++i) {
        members.push_back(std::make_unique<qvTEST::SystemUser>(*quiet, "m" + std::to_string(i)));
        if (!members.back()->made()) return fail("no member: " + members.back()->why());
    }
    for (std::size_t i = 0; i < std::size(kScenarios); ++i) {
        if (!chosen(kScenarios[i])) {
            starters.emplace_back();
            continue;
        }
        starters.push_back(std::make_unique<qvTEST::SystemUser>(*quiet, "s" + std::to_string(i)));
        if (!starters.back()->made()) return fail("no member: " + starters.back()->why());
    }
    return true;
}

bool Bench::start() {
    rig = std::make_unique<OpenVPNRig>();
    if (!rig->start()) return fail("the OpenVPN rig did not start: " + rig->error());
    static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
    qvAI::AppInfo::setInstance(&clientInfo);
    if (!makeUsers()) return false;
    reachable = std::make_unique<qvTEST::ReachableFolder>();
    if (!reachable->made()) return fail(reachable->why());
    clients = reachable->copyFromBuild("tests/bin/qvDMNClientConnections");
    flooder = reachable->copyFromBuild("tests/bin/qvDMNLogFlood");
    service = std::make_unique<qvDMNTest::InstalledService>(*rig);
    if (!service->start({"QV_SERVICE_GROUP=" + quiet->group()})) return fail(service->error());
    root = std::make_unique<qvDMNTest::ServiceClient>();
    std::string why;
    if (!root->connect(&why)) return fail("root's client: " + why);
    return true;
}

void Bench::enter(const Scenario& next) {
    if (scenario == next.name) return;
    const bool after = !scenario.empty();
    leave();
    if (after) std::this_thread::sleep_for(betweenScenarios());
    scenario = next.name;
    starter = starters[static_cast<std::size_t>(&next - kScenarios)].get();
    // The holder's connection comes first: it is open before anyone else begins.
    held = std::make_unique<qvDMNTest::ServiceClient>();
    std::string why;
    if (!held->connect(&why, holder->uid())) {
        std::cerr << "the holder's connection under " << scenario << ": " << why << "\n";
        held.reset();
    }
    startFloods(next);
    for (auto& one : holding) one->served();
    std::this_thread::sleep_for(kWarmUp);
    entered = nextSample = Clock::now();
    processorAtEntry = qvDMNBench::processorSeconds(service->process().pid());
    droppedAtEntry = qvDMNBench::listenCounters();
}

void Bench::startFloods(const Scenario& next) {
    const auto flood = [this](const std::vector<std::string>& command, const fs::path& output) {
        floods.push_back(std::make_unique<qvTEST::ChildProcess>());
        if (!floods.back()->start(command, output.string())) std::cerr << "a flood did not start: " << output << "\n";
    };
    for (std::size_t i = 0; i < next.members; ++i) {
        const fs::path output = reachable->path() / (scenario + "-" + std::to_string(i) + ".out");
        if (next.holding > 0) {
            holding.push_back(std::make_unique<qvDMNTest::UserClients>(
                members[i]->command({clients.string(), std::to_string(next.holding)}), output));
            continue;
        }
        const std::vector<std::string> command = {flooder.string(), "requests", std::to_string(kMostWork),
                                                  std::to_string(kMostSeconds)};
        flood(members[i]->command(command), output);
    }
    for (int i = 0; next.outsiders != nullptr && i < kOutsiderProcesses; ++i) {
        std::vector<std::string> command = {flooder.string(), next.outsiders, std::to_string(kMostWork),
                                            std::to_string(kMostSeconds)};
        // One account's connections are that account's own; many accounts' are made by root.
        if (std::string(next.outsiders) == kOneOutsider) command = qvTEST::asUser("nobody", command);
        flood(command, reachable->path() / (scenario + "-" + std::to_string(i) + ".out"));
    }
    churnBegan = Clock::now();
    for (std::size_t i = 0; i < next.churners; ++i) {
        churnOutputs.push_back(reachable->path() / (scenario + "-" + kChurners[i] + ".out"));
        flood(qvTEST::asUser(kChurners[i], {flooder.string(), next.churn, std::to_string(kMostWork),
                                            std::to_string(kMostSeconds)}),
              churnOutputs.back());
    }
}

void Bench::leave() {
    if (!scenario.empty()) {
        busy[scenario] = {qvDMNBench::processorSeconds(service->process().pid()) - processorAtEntry,
                          std::chrono::duration<double>(Clock::now() - entered).count()};
        dropped[scenario] = qvDMNBench::listenCounters() - droppedAtEntry;
    }
    const auto churnEnded = Clock::now();
    for (auto& one : floods) one->signal(SIGTERM);
    for (auto& one : floods) {
        if (!one->wait(kAnswerWait)) one->terminate();
    }
    if (!churnOutputs.empty()) {
        churned[scenario].seconds = std::chrono::duration<double>(churnEnded - churnBegan).count();
        countChurn();
    }
    floods.clear();
    holding.clear();
    held.reset();
}

// What the churners printed as they ended (qvDMNLogFlood: "connections <n>[ ended <m>]").
void Bench::countChurn() {
    ChurnTally& tally = churned[scenario];
    for (const fs::path& output : churnOutputs) {
        const std::string text = qvTEST::TempFolder::read(output);
        tally.connections += qvDMNTest::floodCount(text, "connections");
        tally.ended += qvDMNTest::floodCount(text, "ended");
    }
    churnOutputs.clear();
}

void Bench::roundTrip(Tally& tally) {
    ++tally.tries;
    qvDMNTest::ServiceClient fresh;
    const auto began = Clock::now();
    if (!fresh.connect(nullptr, quiet->uid()) || !fresh.restoreStateAnswered(kAnswerWait)) return;
    ++tally.answered;
    tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
}

// A RestoreState on a connection open since before the tries (root's, the holder's).
void Bench::requestOn(qvDMNTest::ServiceClient* client, Tally& tally) {
    ++tally.tries;
    const auto began = Clock::now();
    if (client == nullptr || !client->restoreStateAnswered(kAnswerWait)) return;
    ++tally.answered;
    tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
}

void Bench::sample(Tally& tally) {
    std::this_thread::sleep_until(nextSample);
    nextSample = Clock::now() + kSamplePace;
    const qvDMNBench::ConnectionSample one = qvDMNBench::sampleNewConnection(quiet->uid(), kAnswerWait);
    ++tally.tries;
    SampleTally& more = samples[scenario];
    more.connectMs.push_back(one.connectMs);
    more.slow.add(one, kSlowMs);
    more.timedOut.add(one, kTimedOutMs);
    if (!one.answered) return;
    ++tally.answered;
    tally.milliseconds.push_back(one.totalMs);
}

void Bench::startAndStop(Tally& tally) {
    ++tally.tries;
    const fs::path log = service->dataFolder() / "QuenvarService" / "QuenvarService.log";
    qvDMNTest::ServiceClient fresh;
    const auto began = Clock::now();
    std::string why;
    if (!fresh.connect(&why, starter->uid())) {
        std::cerr << "a start under " << scenario << ": no connection: " << why << "\n";
        return;
    }
    const std::size_t before = qvDMNTest::fileSize(log);
    fresh.vpn().start(qvDMNTest::rigCredentials(*rig), qvDMNTest::rigEndpoints(*rig));
    const bool connected = fresh.events.waitFor("connected " + qvDMNTest::rigEndpoints(*rig)[0].toString(), kAnswerWait);
    const auto took = Clock::now() - began;
    const std::string since = qvTEST::TempFolder::read(log);
    if (since.size() >= before && since.find("Launching process:", before) != std::string::npos) ++tally.logged;
    fresh.vpn().stop();
    fresh.events.waitFor("stopped", kAnswerWait);
    if (!connected) {
        std::cerr << "a start under " << scenario << " did not connect: " << fresh.events.text() << "\n";
        return;
    }
    ++tally.answered;
    tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
}

void measure(benchmark::State& state, const Scenario& scenario, const std::string& kind) {
    Bench& bench = *gBench;
    bench.enter(scenario);
    Tally& tally = bench.tallies[kind + "/" + scenario.name];
    for (auto _ : state) {
        const std::size_t answered = tally.answered;
        if (kind == "start") {
            bench.startAndStop(tally);
        } else if (kind == "root") {
            bench.requestOn(bench.root.get(), tally);
        } else if (kind == "member") {
            bench.requestOn(bench.held.get(), tally);
        } else if (kind == "sampled") {
            bench.sample(tally);
        } else {
            bench.roundTrip(tally);
        }
        state.SetIterationTime(tally.answered > answered ? tally.milliseconds.back() / 1000 : 0);
    }
}

void printTallies(const Bench& bench) {
    std::cout << "\nRoot's and the holder's requests, the quiet member's round trips and samples, and the "
                 "starters' starts (milliseconds), answered of tried, median and largest:\n";
    for (const char* kind : kKinds) {
        for (const Scenario& scenario : kScenarios) {
            const auto found = bench.tallies.find(std::string(kind) + "/" + scenario.name);
            if (found == bench.tallies.end()) continue;
            const Tally& t = found->second;
            std::cout << "  " << std::left << std::setw(34) << found->first << std::right << std::setw(4) << t.answered
                      << " of " << std::setw(3) << t.tries << std::fixed << std::setprecision(2) << std::setw(10)
                      << qvDMNBench::percentile(t.milliseconds, 0.5) << std::setw(10)
                      << qvDMNBench::percentile(t.milliseconds, 1.0);
            if (std::string(kind) == "start") {
                std::cout << "   \"Launching process:\" logged " << t.logged << " of " << t.tries;
            }
            std::cout << "\n";
        }
    }
}

void printSamples(const Bench& bench) {
    std::cout << "The samples (ms): the largest connect; those of " << kSlowMs << " or more and those of "
              << kTimedOutMs << " or more, each with how many of them had their connect take as long and a segment "
              << "sent again, and the listeners' overflows/drops during them:\n";
    const auto print = [](const SampleClass& c) {
        std::cout << std::setw(4) << c.count << " (connect " << c.slowConnects << ", resent " << c.resent << "; "
                  << c.during.overflows << "/" << c.during.drops << ")";
    };
    for (const Scenario& scenario : kScenarios) {
        const auto found = bench.samples.find(scenario.name);
        if (found == bench.samples.end()) continue;
        std::cout << "  " << std::left << std::setw(24) << scenario.name << std::right << " connect " << std::fixed
                  << std::setprecision(2) << std::setw(8) << qvDMNBench::percentile(found->second.connectMs, 1.0)
                  << "   " << kSlowMs << "+ ";
        print(found->second.slow);
        std::cout << "   " << kTimedOutMs << "+ ";
        print(found->second.timedOut);
        std::cout << "\n";
    }
}

void printScenarios(const Bench& bench) {
    std::cout << "Over each scenario: the listeners' overflows/drops (from the warm-up's end), the churners' "
                 "connections a second (of them ended by the service), the service's processor time (share of one "
                 "core):\n";
    for (const Scenario& scenario : kScenarios) {
        const auto found = bench.busy.find(scenario.name);
        if (found == bench.busy.end() || found->second.second <= 0) continue;
        const ListenCounters dropped = bench.dropped.at(scenario.name);
        std::cout << "  " << std::left << std::setw(24) << scenario.name << std::right << std::setw(10)
                  << dropped.overflows << "/" << std::left << std::setw(10) << dropped.drops << std::right;
        const auto churn = bench.churned.find(scenario.name);
        if (churn != bench.churned.end() && churn->second.seconds > 0) {
            const ChurnTally& c = churn->second;
            std::cout << std::fixed << std::setprecision(0) << std::setw(10) << c.connections / c.seconds << "/s ("
                      << std::setw(8) << c.ended / c.seconds << "/s)";
        } else {
            std::cout << std::setw(26) << "";
        }
        std::cout << std::fixed << std::setprecision(0) << std::setw(6)
                  << 100 * found->second.first / found->second.second << " %\n";
    }
    if (betweenScenarios() < kBetweenScenarios) {
        std::cout << "(QV_BENCH_BETWEEN_SECONDS=" << betweenScenarios().count()
                  << ": the scenarios shared the log budget's windows)\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qvDMNBench::startUsersBenchmark(argc, argv)) return 1;
    if (const std::string missing = qvDMNBench::usersBenchmarkMissing(); !missing.empty()) {
        std::cout << "qvServiceMembersBenchmark: not run: " << missing << "\n";
        return 0;
    }
    Bench bench;
    gBench = &bench;
    if (!bench.start()) {
        std::cerr << "qvServiceMembersBenchmark: " << bench.error << "\n";
        return 1;
    }
    const int tries = qvDMNBench::iterations(20);
    const int samples = qvDMNBench::iterations(5 * tries, "QV_BENCH_SAMPLES");
    for (const Scenario& scenario : kScenarios) {
        if (!chosen(scenario)) continue;
        for (const char* kind : kKinds) {
            const std::string name = std::string(kind) + "/" + scenario.name;
            const int repetitions = std::string(kind) == "start"     ? std::max(1, tries / 4)
                                    : std::string(kind) == "sampled" ? samples
                                                                     : tries;
            benchmark::RegisterBenchmark(name.c_str(), [&scenario, kind](benchmark::State& state) {
                measure(state, scenario, kind);
            })
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    bench.leave();
    printTallies(bench);
    printSamples(bench);
    printScenarios(bench);
    benchmark::Shutdown();
    bench.root.reset();
    bench.service->process().signal(SIGTERM);
    if (!bench.service->process().wait(60s)) std::cerr << "the service did not end in time\n";
    gBench = nullptr;
    return 0;
}
