// Start to tray icon and window: the real QuenvarVPN against a bare Qt program that shows a tray
// icon and one window (qvUITrayBareProgram.cpp), on a private X server with a real notification
// area (trayer, XEmbed).
//
//   ClientStartToTrayAndWindow   QuenvarVPN started -> its tray icon docked in trayer (the icon's
//                                window reparented away from the root) and its main window
//                                (346 x 457) made
//   BareStartToTrayAndWindow     the same for the bare program (Qt's defaults: its first window
//                                loads the OpenGL driver stack)
//   BareRasterStartToTrayAndWindow  the same for the bare program with plain raster windows, as
//                                the client makes them (Qt::AA_ForceRasterWidgets)
//
// Readiness is read from the X server: every 1 ms the bench walks the window tree and looks for
// the windows whose _NET_WM_PID is the started process. Then the process is killed and reaped.
// The client gets no service (its link attempt fails in the background and the "service must be
// running" box comes after the icon), a fresh HOME, and loopback-only probe hosts; as root the
// bench runs in a network namespace of its own, so nothing leaves the machine. The client's
// resident memory (VmRSS) is read when it is ready and again 3 s later, for the summary.
//
// Each start is one repetition of one iteration, and the repetitions of both run in a random
// interleaving, so that load on the machine meets all alike. The summary gives the means, the
// ratio client / bare (the goal is at most 1.5), the ratio client / raster bare (the client's own
// start work against a bare program that skips OpenGL as it does), and the load average.
//
//     <build>/bench/bin/qvUITrayStartBench [--benchmark_...]
//     QV_BENCH_ITERATIONS=<n> changes the number of starts per benchmark (10).
// Needs Xvfb and trayer; without them it prints why and exits 0.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "qvDMNBenchProcfs.h"
#include "qvTESTEnvironment.h"
#include "qvTESTPrivateXServer.h"
#include "qvTESTTempFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = boost::filesystem;

constexpr int kWindowWidth = 346;
constexpr int kWindowHeight = 457;

std::string gDisplay;
std::unique_ptr<qvTEST::TempFolder> gTemp;
std::vector<double> gClientMs, gBareMs, gBareRasterMs;
std::vector<long> gClientReadyKb, gClientSettledKb, gBareKb, gBareRasterKb;

// Ready: the icon's window docked in the tray and a window of the client's size made.
bool ready(qvTEST::XClient& x, pid_t pid) {
    bool docked = false, made = false;
    for (const auto& w : x.windowsOfProcess(pid)) {
        if (!w.topLevel) docked = true;
        if (w.topLevel && w.width == kWindowWidth && w.height == kWindowHeight) made = true;
    }
    return docked && made;
}

// ---- Processes ----

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A fresh home per start: the client's settings, caches and lock folder start empty each time.
std::vector<std::string> startEnvironment(int run) {
    const fs::path home = gTemp->path() / ("home-" + std::to_string(run));
    for (const char* sub : {"config", "cache", "data", "runtime", "var"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::owner_all);
    std::vector<std::string> env = {
        "DISPLAY=" + gDisplay,
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "QV_SYSTEM_DATA_FOLDER=" + (home / "var").string(),
        "QV_CONNECTIVITY_TEST_HOST=127.0.0.1:9",
        "QV_API_HOST=127.0.0.1:9",
        "QT_QPA_PLATFORM=xcb",
        "PATH=/usr/bin:/bin",
    };
    return env;
}

std::string program(const char* relative) { return qvTEST::binaryDir() + relative; }

// One start: the time from spawn to both the icon docked and the window made, in ms; -1 when
// the process did not get there within 60 s.
double timeStart(const std::string& path, std::vector<long>* readyKb, std::vector<long>* settledKb) {
    static int run = 0;
    const std::vector<std::string> env = startEnvironment(run++);
    qvTEST::XClient x(gDisplay);
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn({path}, env);
    if (pid == 0) return -1;
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (ready(x, pid)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ms >= 0 && readyKb) readyKb->push_back(qvDMNBench::residentKb(pid));
    if (ms >= 0 && settledKb) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        settledKb->push_back(qvDMNBench::residentKb(pid));
    }
    killAndReap(pid);
    return ms;
}

void ClientStartToTrayAndWindow(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = timeStart(program("/bin/QuenvarVPN"), &gClientReadyKb, &gClientSettledKb);
        if (ms < 0) {
            state.SkipWithError("QuenvarVPN did not show its tray icon and window within 60 s");
            break;
        }
        gClientMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BareStartToTrayAndWindow(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = timeStart(program("/bench/bin/qvUITrayBareProgram"), &gBareKb, nullptr);
        if (ms < 0) {
            state.SkipWithError("the bare program did not show its tray icon and window within 60 s");
            break;
        }
        gBareMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BareRasterStartToTrayAndWindow(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = timeStart(program("/bench/bin/qvUITrayBareRasterProgram"), &gBareRasterKb, nullptr);
        if (ms < 0) {
            state.SkipWithError("the raster bare program did not show its tray icon and window within 60 s");
            break;
        }
        gBareRasterMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

double mean(const std::vector<double>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }
long meanKb(const std::vector<long>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0L) / static_cast<long>(v.size());
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    qvTEST::enterPrivateNetworkIfRequested();  // before any thread starts
    if (access("/usr/bin/trayer", X_OK) != 0) {
        std::cout << "skipped: needs trayer (package trayer) for a notification area\n";
        return 0;
    }
    qvTEST::PrivateXServer server;
    if (server.display().empty()) {
        std::cout << "skipped: " << qvTEST::PrivateXServer::kSkipReason << "\n";
        return 0;
    }
    gDisplay = server.display();
    gTemp = std::make_unique<qvTEST::TempFolder>();
    const pid_t trayer = spawn({"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--SetDockType", "false"},
                               {"DISPLAY=" + gDisplay, "HOME=" + gTemp->path().string(), "PATH=/usr/bin:/bin"});
    {
        qvTEST::XClient x(gDisplay);
        const Clock::time_point start = Clock::now();
        while (!x.selectionOwned("_NET_SYSTEM_TRAY_S0") && Clock::now() - start < std::chrono::seconds(20)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!x.selectionOwned("_NET_SYSTEM_TRAY_S0")) {
            std::cout << "skipped: trayer did not take the notification area\n";
            killAndReap(trayer);
            return 0;
        }
    }
    const char* iterations = std::getenv("QV_BENCH_ITERATIONS");
    const int repetitions = iterations ? std::max(1, std::atoi(iterations)) : 10;
    for (auto* b : {benchmark::RegisterBenchmark("ClientStartToTrayAndWindow", ClientStartToTrayAndWindow),
                    benchmark::RegisterBenchmark("BareStartToTrayAndWindow", BareStartToTrayAndWindow),
                    benchmark::RegisterBenchmark("BareRasterStartToTrayAndWindow", BareRasterStartToTrayAndWindow)}) {
        b->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strstr(argv[i], "random_interleaving") != nullptr;
    if (!given) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    const std::string loadBefore = loadAverage();
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    killAndReap(trayer);

    const double client = mean(gClientMs), bare = mean(gBareMs), raster = mean(gBareRasterMs);
    std::printf("\nSummary (means of %zu client, %zu bare and %zu raster bare starts)\n", gClientMs.size(),
                gBareMs.size(), gBareRasterMs.size());
    std::printf("  client start to tray icon and window   %8.1f ms\n", client);
    std::printf("  bare Qt start to tray icon and window  %8.1f ms\n", bare);
    std::printf("  raster bare Qt start (no OpenGL)       %8.1f ms\n", raster);
    std::printf("  ratio client / bare                    %8.2f   (goal at most 1.5)\n", bare > 0 ? client / bare : 0.0);
    std::printf("  ratio client / raster bare             %8.2f   (like for like: both skip OpenGL)\n",
                raster > 0 ? client / raster : 0.0);
    std::printf("  client resident memory when ready      %8ld kB (bare program %ld kB, raster bare %ld kB)\n",
                meanKb(gClientReadyKb), meanKb(gBareKb), meanKb(gBareRasterKb));
    std::printf("  client resident memory 3 s later       %8ld kB (no service, not signed in)\n",
                meanKb(gClientSettledKb));
    std::printf("  load average before / after            %s / %s\n", loadBefore.c_str(), loadAverage().c_str());
    std::printf("  network                                %s\n",
                qvTEST::privateNetworkMissing().empty() ? "private namespace" : qvTEST::privateNetworkMissing().c_str());
    return 0;
}
