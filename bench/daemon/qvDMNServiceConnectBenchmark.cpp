// Start to connected: through the service program, against bare OpenVPN on the same rig.
//
// The program runs in a network namespace of its own (made first thing in main) and is the
// client host of the OpenVPN test rig (UDP endpoint first, then TCP). It runs the real
// QuenvarService from an installed-tree copy in a temporary folder, and a client made of the
// client's own parts (message client, service interface, command set).
//
//   ServiceStartToConnected      ServiceInterface::start sent -> StartedNotification received
//                                by the client; then stop, and wait for "stopped" and for
//                                OpenVPN's end (not timed)
//   BareOpenVPNQuickPeerStartToConnected
//                                OpenVPN started with the service's own argument vector and
//                                configuration file (both taken from the service's OpenVPN
//                                while it was connected), its management port pointed at the
//                                quickest peer we can write (qvDMNBenchManagementPeer.h: one
//                                write for the login, no delayed ACKs); process start ->
//                                ">STATE:...,CONNECTED"; then "signal SIGTERM" and wait for the
//                                end (not timed). The yardstick of the goal.
//   BareOpenVPNStartToConnected  the same with the tests' ManagementDriver, whose small writes
//                                meet OpenVPN's delayed ACKs (about 30 ms more): for comparison
//                                with the figures measured that way.
//
// Each connection is one repetition of one iteration, and the repetitions of the three run in a
// random interleaving (--benchmark_enable_random_interleaving, on unless the command line says
// otherwise), so that load on the machine meets all three alike. The table shows mean, median,
// standard deviation and variation of each; the summary after it gives the means, the ratios
// service / bare (the goal is at most 1.05 against the quick peer), and the resident memory
// (VmRSS) of the service, of its OpenVPN and of the bare OpenVPN while connected.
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
//     "Attempting" -> "Launching process" -> "Sending 'state on'" -> CONNECTED -> client).
#include <benchmark/benchmark.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/logger.h>
#include <signal.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvDMNBenchManagementPeer.h"
#include "qvDMNBenchProcfs.h"
#include "qvIPCMessageClient.h"
#include "qvIPCMessageClientResponder.h"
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

int iterations() {
    const char* text = std::getenv("QV_BENCH_ITERATIONS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 10;
}

// What the client saw, with the moment it saw it. Filled on the client's io thread.
class Events {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({event, Clock::now()});
        changed_.notify_all();
    }
    // The moment the first event starting with the text arrived, or nothing at time-out.
    bool waitFor(const std::string& prefix, Clock::duration timeout, Clock::time_point* at = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& event : events_) {
                if (event.first.rfind(prefix, 0) != 0) continue;
                if (at != nullptr) *at = event.second;
                return true;
            }
            return false;
        });
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const auto& event : events_) all += (all.empty() ? "" : ", ") + event.first;
        return all.empty() ? "(nothing)" : all;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Clock::time_point>> events_;
};

// A client as the client program builds it: a message client on an io thread, the service
// interface, and every received notification performed against that interface.
class Client {
public:
    Client() : work_(io_.get_executor()), client_(io_), vpn_(client_, qvAPP::writeCommand) {
        client_.connected().connect([this] { link_.add("link up"); });
        client_.connectionFailed().connect([this](const std::string& why) { link_.add("failed " + why); });
        client_.messageReceived().connect([this](const std::string& text) {
            std::shared_ptr<qvIPC::Command> command;
            if (!qvAPP::readCommand(command, text) || !command) return events.add("unreadable");
            qvIPC::MessageClientResponder responder(client_, qvAPP::writeCommand);
            responder.addService(vpn_);
            command->doPerform(responder);
        });
        vpn_.connected().connect([this](const qvNET::Endpoint& e) { events.add("connected " + e.toString()); });
        vpn_.disconnected().connect([this] { events.add("disconnected"); });
        vpn_.stopped().connect([this] { events.add("stopped"); });
        vpn_.authenticationFailed().connect([this] { events.add("authenticationFailed"); });
        vpn_.fatalError().connect([this] { events.add("fatalError"); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Client() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    bool connect() {
        client_.connect(qvAPP::VPN::Application::kServicePort);
        return link_.waitFor("link up", 10s);
    }
    qvVPN::ServiceInterface& vpn() { return vpn_; }
    Events events;

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    qvIPC::MessageClient client_;
    qvVPN::ServiceInterface vpn_;
    Events link_;
    std::thread thread_;
};

// Everything the two benchmarks share: the rig, the installed service, its client, OpenVPN's
// command line as the service composes it, and the figures gathered for the summary.
struct Bench {
    std::unique_ptr<OpenVPNRig> rig;
    qvTEST::TempFolder temp;
    qvTEST::ChildProcess service;
    std::unique_ptr<Client> client;
    std::vector<std::string> openvpnArgv;  // the service's OpenVPN, --config pointing at our copy
    size_t managementPortIndex = 0;        // the element of openvpnArgv holding the port
    std::string error;

    std::vector<double> serviceMs, bareMs, quickBareMs;
    long serviceRssKb = -1, serviceOpenVPNRssKb = -1, bareOpenVPNRssKb = -1, quickBareOpenVPNRssKb = -1;

    std::vector<qvNET::Endpoint> endpoints() const {
        const auto address = qvNET::IPv4Address::fromString(rig->serverAddress());
        return {qvNET::Endpoint(address, OpenVPNRig::kUdpPort, qvNET::Endpoint::kProtocolUDP),
                qvNET::Endpoint(address, OpenVPNRig::kTcpPort, qvNET::Endpoint::kProtocolTCP)};
    }
    qvVPN::ServiceInterface::Credentials credentials() const {
        const OpenVPNRig::Credentials account = rig->credentials();
        return {account.user, account.password};
    }
    std::string serviceLog() const {
        return qvTEST::TempFolder::read(temp.path() / "var" / "QuenvarService" / "QuenvarService.log") +
               qvTEST::TempFolder::read(temp.path() / "service.out");
    }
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

bool Bench::start() {
    rig = std::make_unique<OpenVPNRig>();
    if (!rig->start()) return fail("the OpenVPN rig did not start: " + rig->error());
    // The client's own AppInfo: the start request names the client's folders from it.
    static qvAI::AppInfo clientInfo("qv0211", "Quenvar VPN", "3.13.41");
    qvAI::AppInfo::setInstance(&clientInfo);
    if (!startService()) return false;
    client = std::make_unique<Client>();
    if (!client->connect()) return fail("the client could not reach the service\n" + serviceLog());
    return learnOpenVPNCommandLine();
}

// The service reads a log configuration from its user's desktop folder ($HOME/Desktop here)
// when root owns it: this one logs every level to one file, with microsecond times, so that
// the steps of a connection can be timed from the log.
void Bench::writeLogConfig(const std::string& logFile) {
    temp.write("home/Desktop/" + std::string(qvAPP::VPN::Application::kLogConfigFileName),
               "log4j.rootLogger=DEBUG, logfile\n"
               "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
               "log4j.appender.logfile.File=" + logFile + "\n"
               "log4j.appender.logfile.Append=false\n"
               "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.logfile.layout.ConversionPattern=%d{HH:mm:ss.SSSSSS} [%-5t] %5p %c{1} - %m%n\n");
}

// An installed tree: <prefix>/bin/QuenvarService, <prefix>/config/{client.ovpn,ca.crt}, the
// template the end-to-end test uses (what the rig's servers need of a client).
bool Bench::startService() {
    const fs::path prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::copy_file(fs::path(qvTEST::binaryDir()) / "bin" / "QuenvarService", prefix / "bin" / "QuenvarService");
    temp.write("prefix/config/client.ovpn",
               "client\ndev tun\nnobind\nremote-cert-tls server\nverify-x509-name vpn-server name\n"
               "auth-user-pass\nauth-nocache\nverb 3\n");
    fs::copy_file(rig->caFile(), prefix / "config" / "ca.crt");
    if (const char* log = std::getenv("QV_BENCH_SERVICE_LOG"); log != nullptr && *log != '\0') writeLogConfig(log);
    if (!service.start({"env", "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string(),
                        "HOME=" + (temp.path() / "home").string(), (prefix / "bin" / "QuenvarService").string()},
                       (temp.path() / "service.out").string()))
        return fail("the service did not start: " + service.error());
    for (int i = 0; i < 400; ++i) {
        if (qvDMNBench::loopbackPortOpen(qvAPP::VPN::Application::kServicePort)) return true;
        std::this_thread::sleep_for(25ms);
    }
    return fail("the service did not listen\n" + serviceLog());
}

// One untimed connection through the service (it also warms both sides up): OpenVPN's argument
// vector from /proc while it runs, and a copy of the configuration file it was given.
bool Bench::learnOpenVPNCommandLine() {
    client->events.clear();
    client->vpn().start(credentials(), endpoints());
    if (!client->events.waitFor("connected", kConnectTimeout))
        return fail("the service did not connect: " + client->events.text() + "\n" + serviceLog());
    const std::vector<pid_t> children = qvDMNBench::childrenNamed(service.pid(), "openvpn");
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
    if (!client->events.waitFor("stopped", kStopTimeout)) return fail("the service did not stop: " + client->events.text());
    if (managementPortIndex == 0) return fail("the service's OpenVPN has no --management option");
    return true;
}

Clock::duration Bench::connectThroughService() {
    client->events.clear();
    const Clock::time_point sent = Clock::now();
    client->vpn().start(credentials(), endpoints());
    Clock::time_point connected;
    if (!client->events.waitFor("connected", kConnectTimeout, &connected)) {
        error = "the service did not connect: " + client->events.text() + "\n" + serviceLog();
        return Clock::duration(-1);
    }
    const std::vector<pid_t> children = qvDMNBench::childrenNamed(service.pid(), "openvpn");
    serviceRssKb = qvDMNBench::residentKb(service.pid());
    if (!children.empty()) serviceOpenVPNRssKb = qvDMNBench::residentKb(children[0]);
    client->vpn().stop();
    if (!client->events.waitFor("stopped", kStopTimeout)) {
        error = "the service did not stop: " + client->events.text();
        return Clock::duration(-1);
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
    const OpenVPNRig::Credentials account = rig->credentials();
    if (!logIn(peer, account)) {
        error = "bare OpenVPN did not connect:\n" + transcript(peer);
        return Clock::duration(-1);
    }
    const Clock::time_point connected = Clock::now();
    rssKb = qvDMNBench::residentKb(openvpn.pid());
    peer.send("signal SIGTERM");
    if (!openvpn.wait(kStopTimeout)) openvpn.terminate();
    return connected - started;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// One timed connection per iteration (the benchmarks run one iteration per repetition, the
// repetitions of the three interleaved); memory is read while each is up, the last reading kept.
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
              << " ms  (min " << *std::min_element(figures.begin(), figures.end()) << ", max "
              << *std::max_element(figures.begin(), figures.end()) << ")\n";
}

void printRatio(const char* name, const std::vector<double>& service, const std::vector<double>& bare) {
    if (service.empty() || bare.empty()) return;
    const double ratio = mean(service) / mean(bare);
    std::cout << "  " << std::left << std::setw(36) << name << std::right << std::setw(7) << ratio
              << (ratio <= 1.05 ? "     (goal <= 1.05 met)\n" : "     (goal <= 1.05 not met)\n");
}

void printMemory(const char* name, long kb) {
    if (kb >= 0) std::cout << "  " << std::left << std::setw(36) << name << std::right << std::setw(7) << kb << " kB\n";
}

// What the benchmarks that ran (all three unless --benchmark_filter chose) measured.
void printSummary(const Bench& bench) {
    std::cout << std::fixed << std::setprecision(2) << "\nStart to connected (UDP endpoint), means:\n";
    printFigures("through the service", bench.serviceMs);
    printFigures("bare OpenVPN, quick peer", bench.quickBareMs);
    printFigures("bare OpenVPN, ManagementDriver", bench.bareMs);
    printRatio("ratio service / bare (quick peer)", bench.serviceMs, bench.quickBareMs);
    printRatio("ratio service / bare (driver)", bench.serviceMs, bench.bareMs);
    std::cout << "Resident memory while connected (VmRSS, at the last connection):\n";
    printMemory("QuenvarService", bench.serviceRssKb);
    printMemory("its OpenVPN", bench.serviceOpenVPNRssKb);
    printMemory("bare OpenVPN (quick peer)", bench.quickBareOpenVPNRssKb);
    printMemory("bare OpenVPN (driver)", bench.bareOpenVPNRssKb);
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
    // Each connection is one repetition of one iteration; the repetitions of the three run in a
    // random interleaving, so that load on the machine that comes and goes meets all three alike.
    const int repetitions = iterations();
    for (const auto& [name, function] : {std::make_pair("ServiceStartToConnected", &ServiceStartToConnected),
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

    bench.client.reset();
    bench.service.signal(SIGTERM);
    if (!bench.service.wait(kStopTimeout)) std::cerr << "the service did not end in time\n";
    if (const char* log = std::getenv("QV_BENCH_SERVICE_LOG"); log != nullptr && *log != '\0')
        std::cout << "The service's log is in \"" << log << "\".\n";
    gBench = nullptr;
    return 0;
}
