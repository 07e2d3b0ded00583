// Start to connected: through the service program, against bare OpenVPN on the same rig.
//
// The program runs in a network namespace of its own (made first thing in main) and is the
// client host of the OpenVPN test rig (UDP endpoint first, then TCP). It runs the real
// QuenvarService from an installed-tree copy in a temporary folder, and a client made of the
// client's own parts (message client, service interface, command set).
//
//   ServiceStartToConnected      ServiceInterface::start sent -> StartedNotification received
//                                by the client; then stop, and wait for "stopped" and for
//                                OpenVPN's end. Also measured, for the summary: Stop-to-stopped,
//                                ServiceInterface::stop sent -> the "stopped" notification
//                                received by the client
//   BareOpenVPNQuickPeerStartToConnected
//                                OpenVPN started with the service's own argument vector and
//                                configuration file (both taken from the service's OpenVPN
//                                while it was connected), its management port pointed at the
//                                quickest peer we can write (qvDMNBenchManagementPeer.h: one
//                                write for the login, no delayed ACKs); process start ->
//                                ">STATE:...,CONNECTED"; then SIGTERM to the process and wait
//                                for its end. The yardstick of the goals: start to connected,
//                                and SIGTERM sent -> the process ended (seen through a pidfd).
//   ControllerStartToConnected   the client's VPN connection controller on the same client:
//                                start -> its connected signal, discovery included
//                                (qvDMNBenchController.h); then stop -> disconnected.
//   BareOpenVPNStartToConnected  the same with the tests' ManagementDriver, whose small writes
//                                meet OpenVPN's delayed ACKs (about 30 ms more): for comparison
//                                with the figures measured that way; stopped with "signal
//                                SIGTERM" on the management port (not timed).
//
// Each connection is one repetition of one iteration, and the repetitions of the four run in a
// random interleaving (--benchmark_enable_random_interleaving, on unless the command line says
// otherwise), so that load on the machine meets all four alike. The table shows mean, median,
// standard deviation and variation of each; the summary after it gives the means (and medians),
// the ratios of the means service / bare (the goal is at most 1.05 against the quick peer; the
// ratio of the medians beside it shows when a few stalled connections made it), Stop-to-stopped against
// the bare SIGTERM-to-exit (goal at most 1.1), and the resident memory (VmRSS) of the service
// (goal at most 1.5 times OpenVPN's), of its OpenVPN and of the bare OpenVPN while connected.
//
// Needs root, network namespaces, /dev/net/tun and OpenVPN; without them it prints why and
// exits 0. Nothing is sent outside the program's namespace and the rig's. Latency on a busy
// machine is mostly scheduling: compare runs made under the same load (or under
// "chrt -f 10", which runs the whole tree, rig included, ahead of ordinary work).
//
//     <build>/bench/bin/qvServiceConnectBenchmark [--benchmark_...]
//     QV_BENCH_ITERATIONS=<n> changes the number of timed connections per benchmark (10);
//     QV_BENCH_SERVICE_LOG=<file> makes the service log there, every level, with microsecond
//     times (where the time of a connection goes: sent -> "state stopped -> connecting" ->
//     "Attempting" -> "Launching process" -> "OpenVPN connected to the management port" ->
//     "Sending 'state on'" -> CONNECTED -> client).
//     QV_BENCH_TRACE=1 prints (standard error), for each connection through the service, the
//     wall-clock times (as in the service's log) of start sent, connected received, stop sent,
//     stopped received ("TRACE service ..."); for each bare connection with the quick peer, of
//     the process start, its start returned, the management connection accepted, the
//     credential request read and CONNECTED read ("TRACE bare ..."): the same steps side by side.
#include <benchmark/benchmark.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/logger.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <numeric>
#include <thread>
#include <type_traits>

#include "qvAIAppInfo.h"
#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvDMNBenchController.h"
#include "qvDMNBenchIterations.h"
#include "qvDMNBenchManagementPeer.h"
#include "qvDMNBenchProcfs.h"
#include "qvDMNTestService.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTManagementDriver.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTTempFolder.h"
#include "qvVPNServiceInterface.h"

// This program asks the shared start-up code for a network namespace of its own.
extern "C" {
bool qvTESTWantsPrivateNetwork = true;
}

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvTEST::OpenVPNRig;

constexpr auto kConnectTimeout = 30s;
constexpr auto kStopTimeout = 30s;

int iterations() { return qvDMNBench::iterations(10); }

// Everything the two benchmarks share: the rig, the installed service, its client, OpenVPN's
// command line as the service composes it, and the figures gathered for the summary.
struct Bench {
    std::unique_ptr<OpenVPNRig> rig;
    qvTEST::TempFolder temp;  // the bare OpenVPN's copy of the configuration and its output
    std::unique_ptr<qvDMNTest::InstalledService> service;
    std::unique_ptr<qvDMNTest::ServiceClient> client;
    std::vector<std::string> openvpnArgv;  // the service's OpenVPN, --config pointing at our copy
    size_t managementPortIndex = 0;        // the element of openvpnArgv holding the port
    std::string error;

    std::vector<double> serviceMs, bareMs, quickBareMs, controllerMs;
    std::vector<double> serviceStopMs, bareStopMs;  // Stop-to-stopped; SIGTERM-to-exit (quick peer)
    long serviceRssKb = -1, serviceOpenVPNRssKb = -1, bareOpenVPNRssKb = -1, quickBareOpenVPNRssKb = -1;

    std::vector<qvNET::Endpoint> endpoints() const { return qvDMNTest::rigEndpoints(*rig); }
    qvVPN::ServiceInterface::Credentials credentials() const { return qvDMNTest::rigCredentials(*rig); }
    std::string serviceLog() const { return service->log(); }
    bool fail(const std::string& what) {
        error = what;
        return false;
    }

    bool start();
    void writeLogConfig(const std::string& logFile);
    bool startService();
    bool learnOpenVPNCommandLine();
    // One connection through the service: the time from start sent to connected, or a
    // negative duration (error set) when it failed. Reads the memory figures while connected.
    Clock::duration connectThroughService();
    template <typename Peer>
    Clock::duration connectBare(Peer& peer, long& rssKb);
    static bool logIn(qvTEST::ManagementDriver& driver, const OpenVPNRig::Credentials& account) {
        return driver.accept(kConnectTimeout) && driver.logIn(account.user, account.password, kConnectTimeout);
    }
    static bool logIn(qvDMNBench::ManagementPeer& peer, const OpenVPNRig::Credentials& account) {
        return peer.logIn(account.user, account.password, kConnectTimeout);
    }
    static std::string transcript(const qvTEST::ManagementDriver& driver) { return driver.transcriptText(); }
    static std::string transcript(const qvDMNBench::ManagementPeer& peer) { return peer.transcript(); }
};

Bench* gBench = nullptr;

bool tracing() { return std::getenv("QV_BENCH_TRACE") != nullptr; }

// A steady-clock time as the wall-clock time of the service's log (HH:MM:SS.uuuuuu, UTC).
std::string wallClock(Clock::time_point t) {
    const auto w = std::chrono::system_clock::now() - (Clock::now() - t);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(w.time_since_epoch()).count();
    const time_t secs = us / 1000000;
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", std::gmtime(&secs));
    char out[48];
    std::snprintf(out, sizeof out, "%s.%06lld", text, static_cast<long long>(us % 1000000));
    return out;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Bench::start() {
    OpenVPNRig::ServerSettings settings;
    settings.user = qvDMNBench::controllerRigUser();  // the account the controller's device signs in as
    rig = std::make_unique<OpenVPNRig>(settings);
    if (!rig->start()) return fail("the OpenVPN rig did not start: " + rig->error());
    // The client's own AppInfo: the start request names the client's folders from it.
    static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
    qvAI::AppInfo::setInstance(&clientInfo);
    if (!startService()) return false;
    client = std::make_unique<qvDMNTest::ServiceClient>();
    std::string why;
    if (!client->connect(&why)) return fail("the client could not reach the service: " + why + "\n" + serviceLog());
    return learnOpenVPNCommandLine();
}

// The service reads a log configuration from its user's desktop folder ($HOME/Desktop here)
// when root owns it: this one logs every level to one file, with microsecond times, so that
// the steps of a connection can be timed from the log.
void Bench::writeLogConfig(const std::string& logFile) {
    fs::create_directories(service->home() / "Desktop");
    std::ofstream((service->home() / "Desktop" / qvAPP::VPN::Application::kLogConfigFileName).string())
        << "log4j.rootLogger=DEBUG, logfile\n"
               "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
               "log4j.appender.logfile.File=" + logFile + "\n"
               "log4j.appender.logfile.Append=false\n"
               "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.logfile.layout.ConversionPattern=%d{HH:mm:ss.SSSSSS} [%-5t] %5p %c{1} - %m%n\n";
}

// The installed service (qvDMNTestService.h), logging every step when asked to.
bool Bench::startService() {
    service = std::make_unique<qvDMNTest::InstalledService>(*rig);
    if (const char* log = std::getenv("QV_BENCH_SERVICE_LOG"); log != nullptr && *log != '\0') writeLogConfig(log);
    if (!service->start()) return fail(service->error());
    return true;
}

// One untimed connection through the service (it also warms both sides up): OpenVPN's argument
// vector from /proc while it runs, and a copy of the configuration file it was given.
bool Bench::learnOpenVPNCommandLine() {
    client->events.clear();
    client->vpn().start(credentials(), endpoints());
    if (!client->events.waitForPrefix("connected", kConnectTimeout))
        return fail("the service did not connect: " + client->events.text() + "\n" + serviceLog());
    const std::vector<pid_t> children = qvDMNBench::childrenNamed(service->process().pid(), "openvpn");
    if (children.size() != 1) return fail("the service does not run exactly one OpenVPN");
    openvpnArgv = qvDMNBench::commandLine(children[0]);
    for (size_t i = 0; i + 1 < openvpnArgv.size(); ++i) {
        if (openvpnArgv[i] == "--config") {
            const fs::path copy = temp.path() / "bare" / "client.ovpn";
            fs::create_directories(copy.parent_path());
            fs::copy_file(openvpnArgv[i + 1], copy, fs::copy_options::overwrite_existing);
            openvpnArgv[i + 1] = copy.string();
        }
        if (openvpnArgv[i] == "--management" && i + 2 < openvpnArgv.size()) managementPortIndex = i + 2;
    }
    client->vpn().stop();
    if (!client->events.waitForPrefix("stopped", kStopTimeout)) return fail("the service did not stop: " + client->events.text());
    if (managementPortIndex == 0) return fail("the service's OpenVPN has no --management option");
    return true;
}

Clock::duration Bench::connectThroughService() {
    client->events.clear();
    const Clock::time_point sent = Clock::now();
    client->vpn().start(credentials(), endpoints());
    Clock::time_point connected;
    if (!client->events.waitForPrefix("connected", kConnectTimeout, &connected)) {
        error = "the service did not connect: " + client->events.text() + "\n" + serviceLog();
        return Clock::duration(-1);
    }
    const std::vector<pid_t> children = qvDMNBench::childrenNamed(service->process().pid(), "openvpn");
    serviceRssKb = qvDMNBench::residentKb(service->process().pid());
    if (!children.empty()) serviceOpenVPNRssKb = qvDMNBench::residentKb(children[0]);
    const Clock::time_point stopSent = Clock::now();
    client->vpn().stop();
    Clock::time_point stopped;
    if (!client->events.waitForPrefix("stopped", kStopTimeout, &stopped)) {
        error = "the service did not stop: " + client->events.text();
        return Clock::duration(-1);
    }
    serviceStopMs.push_back(milliseconds(stopped - stopSent));
    if (tracing()) {
        std::cerr << "TRACE service start " << wallClock(sent) << " connected " << wallClock(connected) << " stop "
                  << wallClock(stopSent) << " stopped " << wallClock(stopped) << "\n";
    }
    for (const pid_t child : children) qvDMNBench::waitGone(child, kStopTimeout);
    return connected - sent;
}

// OpenVPN started as the service starts it; `logIn` is given the management port's owner
// after the process started and returns at CONNECTED.
template <typename Peer>
Clock::duration Bench::connectBare(Peer& peer, long& rssKb) {
    std::vector<std::string> argv = openvpnArgv;
    argv[managementPortIndex] = std::to_string(peer.port());
    qvTEST::ChildProcess openvpn;
    const Clock::time_point started = Clock::now();
    if (!openvpn.start(argv, (temp.path() / "bare" / "openvpn.out").string())) {
        error = "OpenVPN did not start: " + openvpn.error();
        return Clock::duration(-1);
    }
    const Clock::time_point spawned = Clock::now();
    const OpenVPNRig::Credentials account = rig->credentials();
    if (!logIn(peer, account)) {
        error = "bare OpenVPN did not connect:\n" + transcript(peer);
        return Clock::duration(-1);
    }
    const Clock::time_point connected = Clock::now();
    rssKb = qvDMNBench::residentKb(openvpn.pid());
    if constexpr (std::is_same_v<Peer, qvDMNBench::ManagementPeer>) {
        if (tracing()) {
            const qvDMNBench::ManagementPeer::Times& times = peer.times();
            std::cerr << "TRACE bare start " << wallClock(started) << " spawned " << wallClock(spawned) << " accepted " << wallClock(times.accepted)
                      << " password " << wallClock(times.passwordRequest) << " connected "
                      << wallClock(times.connected) << "\n";
        }
        // The yardstick of Stop-to-stopped: SIGTERM to the process, then its end.
        const pid_t pid = openvpn.pid();
        const Clock::time_point sent = Clock::now();
        openvpn.signal(SIGTERM);
        if (const auto ended = qvDMNBench::waitEnded(pid, kStopTimeout)) bareStopMs.push_back(milliseconds(*ended - sent));
    } else {
        peer.send("signal SIGTERM");
    }
    if (!openvpn.wait(kStopTimeout)) openvpn.terminate();
    return connected - started;
}

double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// On a shared machine a few connections stalled by other work move the mean a long way; the
// median shows whether the ratio of the means is the service's own or such a stall.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle] + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

// One timed connection per iteration (the benchmarks run one iteration per repetition, the
// repetitions of the four interleaved); memory is read while each is up, the last reading kept.
template <typename Connect>
void runConnections(benchmark::State& state, std::vector<double>& figures, Connect connect) {
    for (auto _ : state) {
        const Clock::duration took = connect();
        if (took < Clock::duration::zero()) {
            state.SkipWithError(gBench->error.c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        figures.push_back(milliseconds(took));
    }
}

void ServiceStartToConnected(benchmark::State& state) {
    runConnections(state, gBench->serviceMs, [] { return gBench->connectThroughService(); });
    state.counters["service_rss_kb"] = static_cast<double>(gBench->serviceRssKb);
}

void ControllerStartToConnected(benchmark::State& state) {
    runConnections(state, gBench->controllerMs, [] {
        return qvDMNBench::connectThroughController(gBench->client->vpn(), *gBench->rig, gBench->error);
    });
}

void BareOpenVPNStartToConnected(benchmark::State& state) {
    runConnections(state, gBench->bareMs, [] {
        qvTEST::ManagementDriver driver;  // in this program's namespace: the client host
        return gBench->connectBare(driver, gBench->bareOpenVPNRssKb);
    });
    state.counters["openvpn_rss_kb"] = static_cast<double>(gBench->bareOpenVPNRssKb);
}

void BareOpenVPNQuickPeerStartToConnected(benchmark::State& state) {
    runConnections(state, gBench->quickBareMs, [] {
        qvDMNBench::ManagementPeer peer;
        return gBench->connectBare(peer, gBench->quickBareOpenVPNRssKb);
    });
    state.counters["openvpn_rss_kb"] = static_cast<double>(gBench->quickBareOpenVPNRssKb);
}

void printFigures(const char* name, const std::vector<double>& figures) {
    if (figures.empty()) return;
    std::cout << "  " << std::left << std::setw(36) << name << std::right << std::setw(7) << mean(figures)
              << " ms  (median " << median(figures) << ", min " << *std::min_element(figures.begin(), figures.end())
              << ", max " << *std::max_element(figures.begin(), figures.end()) << ")\n";
}

void printRatio(const char* name, const std::vector<double>& service, const std::vector<double>& bare,
                double goal = 1.05) {  // goal 0: none
    if (service.empty() || bare.empty()) return;
    const double ratio = mean(service) / mean(bare);
    std::cout << "  " << std::left << std::setw(36) << name << std::right << std::setw(7) << ratio;
    if (goal > 0) std::cout << "     (goal <= " << goal << (ratio <= goal ? " met)" : " not met)");
    std::cout << "  medians " << median(service) / median(bare) << "\n";
}

void printMemory(const char* name, long kb) {
    if (kb >= 0) std::cout << "  " << std::left << std::setw(36) << name << std::right << std::setw(7) << kb << " kB\n";
}

// What the benchmarks that ran (all four unless --benchmark_filter chose) measured.
void printSummary(const Bench& bench) {
    std::cout << std::fixed << std::setprecision(2) << "\nStart to connected (UDP endpoint), means:\n";
    printFigures("through the service", bench.serviceMs);
    printFigures("bare OpenVPN, quick peer", bench.quickBareMs);
    printFigures("bare OpenVPN, ManagementDriver", bench.bareMs);
    printRatio("ratio service / bare (quick peer)", bench.serviceMs, bench.quickBareMs);
    printRatio("ratio service / bare (driver)", bench.serviceMs, bench.bareMs);
    printFigures("through the controller (discovery too)", bench.controllerMs);
    printRatio("ratio controller / bare (quick peer)", bench.controllerMs, bench.quickBareMs, 0);
    printRatio("ratio controller / service", bench.controllerMs, bench.serviceMs, 0);
    std::cout << "Stop to stopped, means:\n";
    printFigures("through the service (stop -> stopped)", bench.serviceStopMs);
    printFigures("bare OpenVPN (SIGTERM -> exit)", bench.bareStopMs);
    printRatio("ratio service / bare", bench.serviceStopMs, bench.bareStopMs, 1.1);
    std::cout << "Resident memory while connected (VmRSS, at the last connection):\n";
    printMemory("QuenvarService", bench.serviceRssKb);
    printMemory("its OpenVPN", bench.serviceOpenVPNRssKb);
    printMemory("bare OpenVPN (quick peer)", bench.quickBareOpenVPNRssKb);
    printMemory("bare OpenVPN (driver)", bench.bareOpenVPNRssKb);
    if (bench.serviceRssKb > 0 && bench.quickBareOpenVPNRssKb > 0) {
        const double ratio = static_cast<double>(bench.serviceRssKb) / static_cast<double>(bench.quickBareOpenVPNRssKb);
        std::cout << "  " << std::left << std::setw(36) << "ratio service / bare OpenVPN" << std::right << std::setw(7)
                  << ratio << (ratio <= 1.5 ? "     (goal <= 1.5 met)\n" : "     (goal <= 1.5 not met)\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: unshare() moves only the calling thread.
    qvTEST::enterPrivateNetworkIfRequested();
    signal(SIGPIPE, SIG_IGN);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    log4cxx::helpers::LogLog::setQuietMode(true);

    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());  // a later argument may say otherwise
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    argc = count;
    argv = arguments.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string missing = qvTEST::privateNetworkMissing();
    if (missing.empty()) missing = OpenVPNRig::missing();
    if (!missing.empty()) {
        std::cout << "qvServiceConnectBenchmark: not run: " << missing << "\n";
        return 0;
    }

    Bench bench;
    gBench = &bench;
    if (!bench.start()) {
        std::cerr << "qvServiceConnectBenchmark: " << bench.error << "\n";
        return 1;
    }
    // Each connection is one repetition of one iteration; the repetitions of the four run in a
    // random interleaving, so that load on the machine that comes and goes meets all four alike.
    const int repetitions = iterations();
    for (const auto& [name, function] : {std::make_pair("ServiceStartToConnected", &ServiceStartToConnected),
                                         std::make_pair("ControllerStartToConnected", &ControllerStartToConnected),
                                         std::make_pair("BareOpenVPNStartToConnected", &BareOpenVPNStartToConnected),
                                         std::make_pair("BareOpenVPNQuickPeerStartToConnected",
                                                        &BareOpenVPNQuickPeerStartToConnected)}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    printSummary(bench);
    benchmark::Shutdown();

    // The shared pool's tasks end while the controller they report to still lives.
    const int status = qvCOR::AsyncTaskThreadPool::endOfMain(0);
    bench.client.reset();
    if (bench.service) {
        bench.service->process().signal(SIGTERM);
        if (!bench.service->process().wait(kStopTimeout)) std::cerr << "the service did not end in time\n";
    }
    if (const char* log = std::getenv("QV_BENCH_SERVICE_LOG"); log != nullptr && *log != '\0')
        std::cout << "The service's log is in \"" << log << "\".\n";
    gBench = nullptr;
    return status;
}
