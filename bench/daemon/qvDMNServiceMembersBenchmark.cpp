// A quiet member of the service group among many others, and root: what they get from the
// service while the others hold connections or send requests, or accounts outside the group
// keep the service refusing connections, beside an idle service. The quiet member holds no
// connection of its own between its tries; root's client stays connected.
//
// The program runs in a network namespace of its own (made first thing in main) and is the
// client host of the OpenVPN test rig. It runs the real QuenvarService from an installed-tree
// copy, with a service group of its own, 31 members made for it (the quiet one, 24 others, a
// starter for each scenario; removed at the end), and root's client connected throughout. The
// other members act as they would, through setpriv:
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
//   churn3      three accounts outside the group (daemon, bin, sys) connecting and closing in a
//               loop as fast as they can (qvDMNLogFlood connect): the kernel's queue of
//               connections always holds theirs, ahead of the quiet member's new one
//   churn3+outsider-8x35  those three beside the account holding 280 connections
//   churn3+requests4  those three beside 4 members sending requests (turns of the io thread
//               that serve requests between them)
//
// Each scenario begins in a log budget's window of its own (kBetweenScenarios). For each, once
// the others are under way (kWarmUp):
//   roundtrip   a new connection of the quiet member and its RestoreState, to the answer; a
//               connection the service closes unanswered counts as refused (not retried)
//   root        root's RestoreState on its connection, open since the start, to the answer
//   start       a new connection of the scenario's starter (a member of its own for each
//               scenario, which does nothing else) and its Start against the rig's real
//               OpenVPN, to "connected"; then its stop; and whether the service logged that
//               start's "Launching process:" line. The starter's lines count against its
//               budget as anyone's do: a seat's reserve holds its first connect and stop of
//               the window (20 members a window hold one, first come, so members flooding in
//               their first window may take every seat; the counts then name the starter),
//               its further ones draw on what the members' pool has left
// The summary gives, for each, the answered (connected) count, the median and the largest time,
// the starts' lines logged, and the service's processor time over each scenario (a share of
// one core: the service serves every client on one thread).
//
//     <build>/bench/bin/qvServiceMembersBenchmark [--benchmark_...]
//     QV_BENCH_ITERATIONS=<n> tries of each kind a scenario (20 round trips, a quarter as many
//     starts)
// Needs root, network namespaces, /dev/net/tun, OpenVPN and useradd; without them it prints why
// and exits 0.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvDMNBenchIterations.h"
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
using qvTEST::OpenVPNRig;

constexpr auto kWarmUp = 5s;
// Between scenarios: past the log budget's window (a minute), so that each scenario's lines meet
// a window of their own; the window the next scenario begins in began after the last one ended.
constexpr auto kBetweenScenarios = 61s;
constexpr auto kAnswerWait = std::chrono::minutes(2);
constexpr std::size_t kMembers = 24;
constexpr long kMostWork = 1000000000;
constexpr int kMostSeconds = 3600;

// Processes of accounts outside the group that hold connections (qvDMNLogFlood hold:...).
constexpr int kOutsiderProcesses = 8;
const char kOneOutsider[] = "hold:35";
const char kManyOutsiders[] = "hold:35:30000:70";
// Accounts outside the group that connect and close in a loop (qvDMNLogFlood connect).
const char* const kChurners[] = {"daemon", "bin", "sys"};

struct Scenario {
    const char* name;
    std::size_t members;
    int holding;  // idle connections each; 0: the members send requests
    const char* outsiders = nullptr;  // the outsiders' mode, kOutsiderProcesses processes of it
    bool churning = false;            // kChurners connecting and closing
};
const Scenario kScenarios[] = {{"idle", 0, 0},
                               {"held-7x4", 7, 4},
                               {"held-14x1", 14, 1},
                               {"requests", kMembers, 0},
                               {"outsider-8x35", 0, 0, kOneOutsider},
                               {"outsiders70-8x35", 0, 0, kManyOutsiders},
                               {"churn3", 0, 0, nullptr, true},
                               {"churn3+outsider-8x35", 0, 0, kOneOutsider, true},
                               {"churn3+requests4", 4, 0, nullptr, true}};
const char* const kKinds[] = {"roundtrip", "root", "start"};

// The processor time the process has used so far (user and system), from /proc/<pid>/stat.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Tally {
    std::size_t tries = 0, answered = 0, logged = 0;
    std::vector<double> milliseconds;
};

struct Bench {
    std::unique_ptr<OpenVPNRig> rig;
    std::unique_ptr<qvTEST::SystemUser> quiet;
    std::vector<std::unique_ptr<qvTEST::SystemUser>> starters;  // one for each of kScenarios
    const qvTEST::SystemUser* starter = nullptr;                 // the scenario's
    std::vector<std::unique_ptr<qvTEST::SystemUser>> members;
    std::unique_ptr<qvTEST::ReachableFolder> reachable;
    fs::path clients, flooder;
    std::unique_ptr<qvDMNTest::InstalledService> service;
    std::unique_ptr<qvDMNTest::ServiceClient> root;
    std::string scenario;
    std::vector<std::unique_ptr<qvDMNTest::UserClients>> held;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> floods;
    std::map<std::string, Tally> tallies;  // "<kind>/<scenario>"
    // The service's processor time over each scenario: seconds used, seconds passed.
    std::map<std::string, std::pair<double, double>> busy;
    Clock::time_point entered;
    double processorAtEntry = 0;
    std::string error;

    bool fail(const std::string& what) {
        error = what;
        return false;
    }
    bool start();
    void enter(const Scenario& next);
    void leave();
    void roundTrip(Tally& tally);
    void rootRoundTrip(Tally& tally);
    void startAndStop(Tally& tally);
};

Bench* gBench = nullptr;

bool Bench::start() {
    rig = std::make_unique<OpenVPNRig>();
    if (!rig->start()) return fail("the OpenVPN rig did not start: " + rig->error());
    static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
    qvAI::AppInfo::setInstance(&clientInfo);
    quiet = std::make_unique<qvTEST::SystemUser>();
    if (!quiet->made()) return fail("no member: " + quiet->why());
    for (std::size_t i = 0; i < kMembers; ++i) {
        members.push_back(std::make_unique<qvTEST::SystemUser>(*quiet, "m" + std::to_string(i)));
        if (!members.back()->made()) return fail("no member: " + members.back()->why());
    }
    for (std::size_t i = 0; i < std::size(kScenarios); ++i) {
        starters.push_back(std::make_unique<qvTEST::SystemUser>(*quiet, "s" + std::to_string(i)));
        if (!starters.back()->made()) return fail("no member: " + starters.back()->why());
    }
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
    if (after) std::this_thread::sleep_for(kBetweenScenarios);
    scenario = next.name;
    starter = starters[static_cast<std::size_t>(&next - kScenarios)].get();
    for (std::size_t i = 0; i < next.members; ++i) {
        const fs::path output = reachable->path() / (scenario + "-" + std::to_string(i) + ".out");
        if (next.holding > 0) {
            held.push_back(std::make_unique<qvDMNTest::UserClients>(
                members[i]->command({clients.string(), std::to_string(next.holding)}), output));
            continue;
        }
        floods.push_back(std::make_unique<qvTEST::ChildProcess>());
        const std::vector<std::string> command = {flooder.string(), "requests", std::to_string(kMostWork),
                                                  std::to_string(kMostSeconds)};
        if (!floods.back()->start(members[i]->command(command), output.string())) std::cerr << "a flood did not start\n";
    }
    for (int i = 0; next.outsiders != nullptr && i < kOutsiderProcesses; ++i) {
        const fs::path output = reachable->path() / (scenario + "-" + std::to_string(i) + ".out");
        std::vector<std::string> command = {flooder.string(), next.outsiders, std::to_string(kMostWork),
                                            std::to_string(kMostSeconds)};
        // One account's connections are that account's own; many accounts' are made by root.
        if (std::string(next.outsiders) == kOneOutsider) command = qvTEST::asUser("nobody", command);
        floods.push_back(std::make_unique<qvTEST::ChildProcess>());
        if (!floods.back()->start(command, output.string())) std::cerr << "an outsider's flood did not start\n";
    }
    for (const char* churner : kChurners) {
        if (!next.churning) break;
        const fs::path output = reachable->path() / (scenario + "-" + churner + ".out");
        floods.push_back(std::make_unique<qvTEST::ChildProcess>());
        const std::vector<std::string> command = {flooder.string(), "connect", std::to_string(kMostWork),
                                                  std::to_string(kMostSeconds)};
        if (!floods.back()->start(qvTEST::asUser(churner, command), output.string())) std::cerr << "a churner did not start\n";
    }
    for (auto& one : held) one->served();
    std::this_thread::sleep_for(kWarmUp);
    entered = Clock::now();
    processorAtEntry = processorSeconds(service->process().pid());
}

void Bench::leave() {
    if (!scenario.empty()) {
        busy[scenario] = {processorSeconds(service->process().pid()) - processorAtEntry,
                          std::chrono::duration<double>(Clock::now() - entered).count()};
    }
    for (auto& one : floods) {
        one->signal(SIGTERM);
        if (!one->wait(kAnswerWait)) one->terminate();
    }
    floods.clear();
    held.clear();
}

void Bench::roundTrip(Tally& tally) {
    ++tally.tries;
    qvDMNTest::ServiceClient fresh;
    const auto began = Clock::now();
    if (!fresh.connect(nullptr, quiet->uid()) || !fresh.restoreStateAnswered(kAnswerWait)) return;
    ++tally.answered;
    tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
}

void Bench::rootRoundTrip(Tally& tally) {
    ++tally.tries;
    const auto began = Clock::now();
    if (!root->restoreStateAnswered(kAnswerWait)) return;
    ++tally.answered;
    tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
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
            bench.rootRoundTrip(tally);
        } else {
            bench.roundTrip(tally);
        }
        state.SetIterationTime(tally.answered > answered ? tally.milliseconds.back() / 1000 : 0);
    }
}

void printSummary(const Bench& bench) {
    std::cout << "\nThe quiet member's, root's and the starters' tries (milliseconds), answered of tried, median and "
                 "largest:\n";
    for (const char* kind : kKinds) {
        for (const Scenario& scenario : kScenarios) {
            const auto found = bench.tallies.find(std::string(kind) + "/" + scenario.name);
            if (found == bench.tallies.end()) continue;
            const Tally& t = found->second;
            std::cout << "  " << std::left << std::setw(20) << found->first << std::right << std::setw(4) << t.answered
                      << " of " << std::setw(3) << t.tries << std::fixed << std::setprecision(2) << std::setw(10)
                      << qvDMNBench::percentile(t.milliseconds, 0.5) << std::setw(10)
                      << qvDMNBench::percentile(t.milliseconds, 1.0);
            if (std::string(kind) == "start") {
                std::cout << "   \"Launching process:\" logged " << t.logged << " of " << t.tries;
            }
            std::cout << "\n";
        }
    }
    std::cout << "The service's processor time over each scenario (share of one core):\n";
    for (const Scenario& scenario : kScenarios) {
        const auto found = bench.busy.find(scenario.name);
        if (found == bench.busy.end() || found->second.second <= 0) continue;
        std::cout << "  " << std::left << std::setw(20) << scenario.name << std::right << std::fixed
                  << std::setprecision(0) << std::setw(6) << 100 * found->second.first / found->second.second << " %\n";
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
    for (const Scenario& scenario : kScenarios) {
        for (const char* kind : kKinds) {
            const std::string name = std::string(kind) + "/" + scenario.name;
            benchmark::RegisterBenchmark(name.c_str(), [&scenario, kind](benchmark::State& state) {
                measure(state, scenario, kind);
            })
                ->Iterations(1)
                ->Repetitions(std::string(kind) == "start" ? std::max(1, tries / 4) : tries)
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    bench.leave();
    printSummary(bench);
    benchmark::Shutdown();
    bench.root.reset();
    bench.service->process().signal(SIGTERM);
    if (!bench.service->process().wait(60s)) std::cerr << "the service did not end in time\n";
    gBench = nullptr;
    return 0;
}
