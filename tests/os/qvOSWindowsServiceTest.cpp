/*
 * Runs WindowsService against a fake manager that records every status report and management call
 * and plays scripted answers, with a test service that records which handler ran and throws from
 * the one it is told to. Run tests drive the start through the fake dispatch, then deliver
 * controls straight to the handler the service registered, so each control's reports can be
 * compared with a table. Install, start and uninstall tests fail one manager step at a time and
 * check the log line each failure leaves. The last test uses the real dispatcher, stopping it with
 * SIGTERM and reading its status from a datagram socket.
 */
#include "qvOSWindowsService.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

using qvOS::ServiceControl;
using qvOS::ServiceState;

// Records every status report and plays scripted answers to the management operations.
struct FakeManager : qvOS::ServiceManager {
    std::vector<std::pair<uint32_t, uint32_t>> reports;  // (state, checkpoint)
    std::vector<std::string> calls;
    // Each flag is the answer of the operation of the same name, so a test can fail one step and
    // see which log line and later calls follow; every flag starts out true.
    bool registers = true, opens = true, creates = true, opensService = true, starts = true, stops = true,
         deletes = true;
    // An empty path makes install stop before createService, as InstallLogsEachOutcome shows.
    std::string path = "/opt/quenvar/bin/QuenvarService";
    std::vector<uint32_t> states;  // answers of queryState, in order
    // Kept so a test can deliver controls itself, as the service manager would, after run has
    // returned.
    ControlHandler handler;

    // Calls the service's main at once on the calling thread, with the service name as its only
    // argument, so the whole start is over when run returns.
    bool dispatch(const std::string&, ServiceMain serviceMain) override {
        char name[] = "QuenvarVPN";
        char* argv[] = {name, nullptr};
        serviceMain(1, argv);
        return true;
    }
    bool registerControlHandler(const std::string&, ControlHandler h) override {
        handler = std::move(h);
        return registers;
    }
    // Filled in step with reports, so entry i of each belongs to the same report.
    std::vector<uint32_t> exitCodes;
    void reportStatus(const qvOS::ServiceStatus& s) override {
        // Every status the service sends must carry a zero wait hint, whatever its state.
        EXPECT_EQ(s.waitHint, 0u);
        reports.emplace_back(s.currentState, s.checkPoint);
        exitCodes.push_back(s.exitCode);
    }
    bool openManager() override { return opens; }
    std::string programPath() override { return path; }
    bool createService(const std::string& n, const std::string& d, const std::string& p) override {
        calls.push_back("create " + n + "|" + d + "|" + p);
        return creates;
    }
    bool openService(const std::string&) override { return opensService; }
    bool startService(const std::string&) override {
        calls.push_back("start");
        return starts;
    }
    bool stopService(const std::string&) override {
        calls.push_back("stop");
        return stops;
    }
    uint32_t queryState(const std::string&) override {
        calls.push_back("query");
        // Answers are used front first, so scripted states {A, B} answer the first and then the
        // second query; after the last, each query answers 0.
        if (states.empty()) return 0;
        const uint32_t s = states.front();
        states.erase(states.begin());
        return s;
    }
    bool deleteService(const std::string&) override {
        calls.push_back("delete");
        return deletes;
    }
    // A fixed number, which the start tests expect at the end of their warning text.
    int lastError() const override { return 1060; }
    // Records instead of sleeping, so the uninstall tests can check the one-second polling without
    // waiting for it.
    void sleepMilliseconds(unsigned ms) override { calls.push_back("sleep " + std::to_string(ms)); }
};

// A service whose handlers throw when told to.
struct TestService : qvOS::WindowsService {
    explicit TestService(std::shared_ptr<qvOS::ServiceManager> m) : WindowsService("QuenvarVPN", std::move(m)) {}
    std::string throwing;  // name of the handler that throws
    std::vector<std::string> ran;
    // The handler is recorded before it may throw, so ran also lists a handler that failed.
    void maybeThrow(const char* handler) {
        ran.push_back(handler);
        if (throwing == handler) throw std::runtime_error(handler);
    }
    void onStart(int, char**) override { maybeThrow("start"); }
    void onPause() override { maybeThrow("pause"); }
    void onResume() override { maybeThrow("resume"); }
    void onStop() override { maybeThrow("stop"); }
    void onShutdown() override { maybeThrow("shutdown"); }
};

using Reports = std::vector<std::pair<uint32_t, uint32_t>>;

struct ControlCase {
    const char* name;
    std::vector<uint32_t> controls;  // delivered after a successful start
    const char* throwing;
    Reports afterStart;  // reports that follow the start's two
};

class ControlTable : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlTable, ReportsTheSequence) {
    const ControlCase& c = GetParam();
    auto manager = std::make_shared<FakeManager>();
    TestService service(manager);
    // The start must succeed with exactly two reports, a pending one with checkpoint 1 and a
    // running one with checkpoint 0, before any control is tried.
    ASSERT_TRUE(service.run());
    ASSERT_EQ(manager->reports, (Reports{{ServiceState::StartPending, 1}, {ServiceState::Running, 0}}));
    // Set only after the start, so no case fails its start and the throwing handler affects only
    // the controls.
    service.throwing = c.throwing;
    EXPECT_EQ(service.exitCode(), 0u);
    // Cleared so that the comparison below holds only what the controls caused.
    manager->reports.clear();
    for (uint32_t control : c.controls) manager->handler(control);
    EXPECT_EQ(manager->reports, c.afterStart);
}

// In the expected pairs the checkpoints carry on from the start's 1 (2, 3, 4, 5 over successive
// steps), with 0 on some reports; as the case names say, a throwing stop or pause handler sends
// the service back to its earlier state, a throwing shutdown reports nothing, and interrogate or
// an unknown code such as 99 reports nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlTable,
    ::testing::Values(
        ControlCase{"Stop", {ServiceControl::Stop}, "", {{3, 2}, {1, 0}}},
        ControlCase{"StopThrowsBackToRunning", {ServiceControl::Stop}, "stop", {{3, 2}, {4, 0}}},
        ControlCase{"PauseCountsOn", {ServiceControl::Pause}, "", {{6, 2}, {7, 3}}},
        ControlCase{"PauseThrows", {ServiceControl::Pause}, "pause", {{6, 2}, {4, 0}}},
        ControlCase{"PauseContinue", {ServiceControl::Pause, ServiceControl::Continue}, "", {{6, 2}, {7, 3}, {5, 4}, {4, 0}}},
        ControlCase{"ContinueThrows", {ServiceControl::Pause, ServiceControl::Continue}, "resume",
                    {{6, 2}, {7, 3}, {5, 4}, {7, 5}}},
        ControlCase{"StopWhilePausedThrowsBackToPaused", {ServiceControl::Pause, ServiceControl::Stop}, "stop",
                    {{6, 2}, {7, 3}, {3, 4}, {7, 5}}},
        ControlCase{"Shutdown", {ServiceControl::Shutdown}, "", {{1, 0}}},
        ControlCase{"ShutdownThrowsSilently", {ServiceControl::Shutdown}, "shutdown", {}},
        ControlCase{"InterrogateAndUnknown", {ServiceControl::Interrogate, 99}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsService, StartThatThrowsReportsStopped) {
    auto manager = std::make_shared<FakeManager>();
    TestService service(manager);
    // Only the start handler throws, so the start fails after its first report.
    service.throwing = "start";
    qvTEST::LogCapture log;
    service.run();
    EXPECT_EQ(manager->reports, (Reports{{ServiceState::StartPending, 1}, {ServiceState::Stopped, 0}}));
    // A failed start is a failure to the service manager (and to the program's exit code).
    EXPECT_EQ(manager->exitCodes, (std::vector<uint32_t>{0, qvOS::WindowsService::kStartFailedExitCode}));
    // The same failure code reaches both the second report and the program's own exit code, while
    // the first report carries 0.
    EXPECT_EQ(service.exitCode(), qvOS::WindowsService::kStartFailedExitCode);
    // The exception's message, here the handler name, ends the fatal log line.
    EXPECT_TRUE(log.contains("FATAL", "os", "The service could not start: start"));
}

TEST(WindowsService, FailedRegistrationReportsNothingAndNeverStarts) {
    auto manager = std::make_shared<FakeManager>();
    // With registration refused, run ends before sending any status or calling onStart.
    manager->registers = false;
    TestService service(manager);
    service.run();
    EXPECT_TRUE(manager->reports.empty());
    EXPECT_TRUE(service.ran.empty());
}

TEST(WindowsService, InstallLogsEachOutcome) {
    qvTEST::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    TestService service(manager);
    service.install("Quenvar Service");
    // One create call, carrying the service name, the display name given to install and the
    // program path, joined as the fake records them.
    EXPECT_EQ(manager->calls, std::vector<std::string>{"create QuenvarVPN|Quenvar Service|/opt/quenvar/bin/QuenvarService"});
    EXPECT_TRUE(log.contains("INFO", "os", "Service QuenvarVPN installed successfully."));

    // Each change below takes away one more step, so each install fails one step earlier than the
    // one before.
    manager->creates = false;
    service.install("Quenvar Service");
    EXPECT_TRUE(log.contains("WARN", "os", "Could not install service"));
    manager->path.clear();
    service.install("Quenvar Service");
    EXPECT_TRUE(log.contains("WARN", "os", "Could not determine service path."));
    // With the manager unopened, this install, the start and the uninstall each warn, which with
    // the two warnings above makes five.
    manager->opens = false;
    service.install("Quenvar Service");
    service.start();
    service.uninstall();
    EXPECT_EQ(log.messages("os", "WARN").size(), 5u);
    EXPECT_TRUE(log.contains("WARN", "os", "Could not open handle to service control manager."));
}

TEST(WindowsService, StartLogsTheLastError) {
    qvTEST::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    TestService service(manager);
    service.start();
    EXPECT_TRUE(log.contains("INFO", "os", "Service QuenvarVPN started successfully."));
    // A failed start ends its warning with lastError's number; a service that cannot be opened
    // does the same below.
    manager->starts = false;
    service.start();
    EXPECT_TRUE(log.contains("WARN", "os", "Could not start service: 1060"));
    manager->opensService = false;
    service.start();
    EXPECT_TRUE(log.contains("WARN", "os", "Could not open service: 1060"));
}

TEST(WindowsService, UninstallWhileRunningWaitsInOneSecondSteps) {
    qvTEST::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    // Two pending answers and then a stopped one: the wait sleeps one second before each query and
    // deletes once stopped, giving three rounds of sleep and query.
    manager->states = {ServiceState::StopPending, ServiceState::StopPending, ServiceState::Stopped};
    TestService service(manager);
    service.uninstall();
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"stop", "sleep 1000", "query", "sleep 1000", "query",
                                                        "sleep 1000", "query", "delete"}));
    EXPECT_TRUE(log.contains("INFO", "os", "Stopping service QuenvarVPN."));
    EXPECT_TRUE(log.contains("INFO", "os", "Service stopped successfully."));
    EXPECT_TRUE(log.contains("INFO", "os", "Service QuenvarVPN removed successfully."));
}

TEST(WindowsService, UninstallOfAStoppedServiceDeletesWithoutWaiting) {
    qvTEST::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    // A refused stop leads straight to deletion with no sleep or query; the refused deletion then
    // gives the warning.
    manager->stops = false;
    manager->deletes = false;
    TestService service(manager);
    service.uninstall();
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"stop", "delete"}));
    EXPECT_TRUE(log.contains("WARN", "os", "Could not remove service QuenvarVPN."));
}

TEST(WindowsService, StopWaitThatEndsElsewhereWarns) {
    qvTEST::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    // The second query's answer is neither pending nor stopped, so the wait ends there with a
    // warning, and deletion follows anyway.
    manager->states = {ServiceState::StopPending, ServiceState::Running};
    TestService service(manager);
    service.uninstall();
    EXPECT_TRUE(log.contains("WARN", "os", "Service failed to stop."));
    EXPECT_EQ(manager->calls.back(), "delete") << "deletion is still attempted";
}

// The real dispatcher: runs in the foreground, a SIGTERM becomes the stop control, and the
// status reaches $NOTIFY_SOCKET as systemd expects it.
TEST(SystemdServiceManager, SigtermStopsAndStatusReachesNotifySocket) {
    qvTEST::TempFolder temp;
    const std::string socketPath = (temp.path() / "notify").string();
    // A datagram socket bound to a path in the temporary folder; NOTIFY_SOCKET below points the
    // service's status messages at it.
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is zeroed, so copying at most one byte less than sun_path keeps the path terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);

    // Once the service reports running, a reader of the socket sends SIGTERM to the thread
    // that sits in the dispatcher.
    const pthread_t dispatcherThread = ::pthread_self();
    // Written only by the reader thread and read here only after join.
    std::vector<std::string> messages;
    std::thread reader([&] {
        // After 60 seconds without a datagram recv fails and the loop ends, so a stalled
        // dispatcher fails the test instead of hanging it.
        timeval timeout{60, 0};  // only for a dispatcher that never says the next word
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[256];
        ssize_t n;
        // Each recv takes one datagram, that is one status message of up to 256 bytes.
        while ((n = ::recv(listener, buffer, sizeof buffer, 0)) > 0) {
            messages.emplace_back(buffer, n);
            // pthread_kill sends the signal to the thread inside the dispatcher rather than to
            // whichever thread the process would pick.
            if (messages.back().find("READY=1") != std::string::npos) ::pthread_kill(dispatcherThread, SIGTERM);
            // The last expected message ends the reading, so join does not wait for the timeout.
            if (messages.back() == "STATUS=stopped\n") break;
        }
    });
    struct Stoppable : qvOS::WindowsService {
        bool stopped = false;
        // Built without a manager, so run goes through the real dispatcher.
        Stoppable() : WindowsService("QuenvarVPN") {}
        void onStop() override { stopped = true; }
    } service;
    // Returns only once the stop that SIGTERM asked for has been reported.
    EXPECT_TRUE(service.run());
    reader.join();
    ::unsetenv("NOTIFY_SOCKET");
    ::close(listener);
    EXPECT_TRUE(service.stopped);
    // Each status ends with a newline, and the ready and stopping flags travel in the same
    // datagram as their status.
    EXPECT_EQ(messages, (std::vector<std::string>{"STATUS=starting\n", "STATUS=running\nREADY=1\n",
                                                  "STATUS=stopping\nSTOPPING=1\n", "STATUS=stopped\n"}));
    // Leaves this thread with both stop signals unblocked for the tests that follow, whatever mask
    // the dispatcher left on it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

}  // namespace
