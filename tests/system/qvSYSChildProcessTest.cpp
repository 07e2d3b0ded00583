/*
 * Starts real children through qvSYS::launchChild and checks what they receive. The children are
 * either the helper program, which writes a report of what it started with, or bash one-liners.
 * runToEnd and capture both launch a child, wait for it and turn its status into an exit code;
 * capture also wires the child's standard output to a pipe and reads that pipe to the end. The
 * tests cover inherited state, the errno of a failed start, and waiting at a deadline and under a
 * signal.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"
#include "qvTESTChildReport.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"

namespace fs = boost::filesystem;
using qvSYS::ChildLaunch;
using qvSYS::FileDescriptor;

namespace {

// The helper program named at build time; run with "report" and a file, it writes what it started
// with to that file for readChildReport.
const std::string kChild = QV_TEST_CHILD_PROGRAM;

// A launched child run to its end: its exit code (exitCodeOf), or -1 - errno when it did not start.
int runToEnd(const ChildLaunch& launch) {
    pid_t pid = -1;
    const int error = qvSYS::launchChild(launch, pid);
    // Launch errors become -1 - errno, always below -1, which keeps them apart from the exit codes
    // these tests expect (0, 4, 7, 137): an errno of 13 gives -14.
    if (error != 0) return -1 - error;
    int status = 0;
    EXPECT_EQ(qvSYS::waitForChild(pid, status), pid);
    return qvSYS::exitCodeOf(status);
}

// A shell command run to its end with its standard output caught.
struct Output {
    int exitCode = -1;
    std::string text;
};

Output capture(ChildLaunch launch) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    // The pipe is close-on-exec, so the write end reaches the child only through this mapping onto
    // standard output.
    launch.descriptors.emplace_back(STDOUT_FILENO, writeEnd.get());
    Output output;
    pid_t pid = -1;
    const int error = qvSYS::launchChild(launch, pid);
    // The parent's copy of the write end must be closed before reading; otherwise readToEnd would
    // never see end of file, because this process itself still holds the pipe open.
    writeEnd.reset();
    if (error != 0) {
        output.exitCode = -1 - error;
        return output;
    }
    EXPECT_TRUE(qvSYS::readToEnd(readEnd.get(), output.text));
    int status = 0;
    EXPECT_EQ(qvSYS::waitForChild(pid, status), pid);
    output.exitCode = qvSYS::exitCodeOf(status);
    return output;
}

ChildLaunch shell(const std::string& command) {
    ChildLaunch launch;
    launch.program = "/bin/bash";  // dash takes one-digit descriptors only
    launch.arguments = {"-c", command};
    return launch;
}

// True when this process has no child left, running or unreaped.
bool noChildLeft() {
    int status = 0;
    // waitpid(-1, WNOHANG) returns 0 for a child still running and the pid for an unreaped one; it
    // fails with ECHILD only when there is no child at all.
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The lowest descriptor from `from` up that is free, and the one above it as well.
int freePairFrom(int from) {
    // With 20 open and 21 and 22 free, this returns 21. F_DUPFD_CLOEXEC takes the lowest free
    // number at or above its argument, so a free pair lets the test place two descriptors at
    // exactly fd and fd + 1.
    for (int fd = from;; ++fd) {
        if (!isOpen(fd) && !isOpen(fd + 1)) return fd;
    }
}

class ChildProcessTest : public qvTEST::TempFolderTest {
protected:
    fs::path reportFile() const { return temp.path() / "report.txt"; }
    ChildLaunch reportLaunch() const {
        ChildLaunch launch;
        launch.program = kChild;
        launch.arguments = {"report", reportFile().string()};
        return launch;
    }
};

}  // namespace

// Descriptors, signals, umask and process group the child starts with, whatever the caller holds.
TEST_F(ChildProcessTest, ChildStartsCleanWhateverTheCallerHolds) {
    // A bound, listening socket and its dup (dup never copies close-on-exec) would both reach the
    // child unless launchChild closes what it was not asked to pass; the report must list only 0,
    // 1 and 2.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);  // deliberately not close-on-exec
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socketFd, 1), 0);
    const int fileFd = ::dup(socketFd);
    // A blocked SIGTERM in this thread and a umask of 077 are what the child must not inherit: it
    // should report no blocked signals and a umask of 022.
    sigset_t blockTerm, previous;
    sigemptyset(&blockTerm);
    sigaddset(&blockTerm, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blockTerm, &previous);
    const mode_t previousMask = ::umask(077);  // the service's own

    for (const bool ownGroup : {true, false}) {
        SCOPED_TRACE(ownGroup ? "own process group" : "the caller's process group");
        ChildLaunch launch = reportLaunch();
        launch.ownProcessGroup = ownGroup;
        ASSERT_EQ(runToEnd(launch), 0);
        const qvTEST::ChildReport report = qvTEST::readChildReport(reportFile());
        EXPECT_EQ(report.descriptors(), (std::set<std::string>{"0", "1", "2"}));
        EXPECT_EQ(report.values.at("pgid-is-pid"), ownGroup ? "1" : "0");
        EXPECT_EQ(report.values.at("sigpipe"), "default");  // the test program ignores SIGPIPE
        EXPECT_EQ(report.values.at("blocked"), "0");
        EXPECT_EQ(report.values.at("umask"), "022");
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The caller's own umask is left as it was, for every thread.
    EXPECT_EQ(077u, ::umask(previousMask));
    // The caller's descriptors stay open: launching closes them only on the child's side.
    EXPECT_TRUE(isOpen(socketFd) && isOpen(fileFd));
    ::close(fileFd);
    ::close(socketFd);
}

// The caller's descriptors arrive at the numbers asked, even where two trade places or one is at
// its own number already (close-on-exec there: a dup2 onto itself would keep the flag).
TEST_F(ChildProcessTest, DescriptorsArriveAtTheNumbersAsked) {
    int first[2], second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    const FileDescriptor firstRead(first[0]), secondRead(second[0]);
    // Two adjacent free numbers from 20 up, filled below with the pipes' write ends so the child
    // can receive them swapped or in place.
    const int low = freePairFrom(20);
    FileDescriptor atLow(::fcntl(first[1], F_DUPFD_CLOEXEC, low)), atHigh(::fcntl(second[1], F_DUPFD_CLOEXEC, low + 1));
    ::close(first[1]);
    ::close(second[1]);
    ASSERT_EQ(atLow.get(), low);
    ASSERT_EQ(atHigh.get(), low + 1);
    const std::string lowText = std::to_string(low), highText = std::to_string(low + 1);

    {
        SCOPED_TRACE("traded places");
        ChildLaunch launch = shell("echo to-low >&" + lowText + " && echo to-high >&" + highText);
        // Child descriptor low gets the second pipe and low + 1 gets the first, so "to-low" lands
        // in the second pipe and "to-high" in the first.
        launch.descriptors = {{low, atHigh.get()}, {low + 1, atLow.get()}};
        EXPECT_EQ(runToEnd(launch), 0);
    }
    {
        SCOPED_TRACE("at its own number");
        ChildLaunch launch = shell("echo same >&" + lowText);
        // Source and target are the same number, and the caller's copy is close-on-exec, yet the
        // child still gets it, so "same" follows "to-high" in the first pipe.
        launch.descriptors = {{low, atLow.get()}};
        EXPECT_EQ(runToEnd(launch), 0);
    }
    ChildLaunch launch = reportLaunch();
    // Only the mapped target low + 1 reaches the report child; low itself, which is close-on-exec
    // in the caller, does not.
    launch.descriptors = {{low + 1, atLow.get()}};
    ASSERT_EQ(runToEnd(launch), 0);
    EXPECT_EQ(qvTEST::readChildReport(reportFile()).descriptors(), (std::set<std::string>{"0", "1", "2", highText}));

    EXPECT_TRUE(isOpen(atLow.get()) && isOpen(atHigh.get()));  // the caller keeps its own
    EXPECT_EQ(::fcntl(atLow.get(), F_GETFD), FD_CLOEXEC);
    // Closing the last write ends lets both reads below reach end of file.
    atLow.reset();
    atHigh.reset();
    std::string toFirst, toSecond;
    EXPECT_TRUE(qvSYS::readToEnd(firstRead.get(), toFirst));
    EXPECT_TRUE(qvSYS::readToEnd(secondRead.get(), toSecond));
    EXPECT_EQ(toFirst, "to-high\nsame\n");
    EXPECT_EQ(toSecond, "to-low\n");
}

TEST_F(ChildProcessTest, StandardInputMayReadNothing) {
    ChildLaunch launch = shell("readlink /proc/self/fd/0");
    launch.inputFromNull = true;
    const Output output = capture(launch);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.text, "/dev/null\n");
}

TEST_F(ChildProcessTest, ArgumentsAndEnvironmentArriveAsGiven) {
    const fs::path awkward = temp.path() / "dir with blank & \"quote\"";
    ChildLaunch launch = reportLaunch();
    // A path with blanks and quotes, an empty string and shell metacharacters must arrive
    // unchanged, so nothing between caller and child splits or expands them.
    launch.arguments.insert(launch.arguments.end(), {awkward.string(), "two words", "", "a&b\"c", "$HOME;`id`"});
    ASSERT_EQ(runToEnd(launch), 0);
    EXPECT_EQ(qvTEST::readChildReport(reportFile()).args,
              (std::vector<std::string>{awkward.string(), "two words", "", "a&b\"c", "$HOME;`id`"}));

    const qvTEST::ScopedEnvironment kept("QV_SYS_TEST_KEPT", "kept");
    const qvTEST::ScopedEnvironment removed("QV_SYS_TEST_REMOVED", "removed");
    const qvTEST::ScopedEnvironment replaced("QV_SYS_TEST_REPLACED", "old");
    // ${QV_SYS_TEST_REMOVED-unset} prints "unset" only when the variable is absent, not merely
    // empty. A count of 1 from grep -c shows the replaced variable is set once, not added beside
    // the old value.
    ChildLaunch environment =
        shell("echo \"$QV_SYS_TEST_KEPT/${QV_SYS_TEST_REMOVED-unset}/$QV_SYS_TEST_REPLACED/$QV_SYS_TEST_ADDED\"; env | grep -c '^QV_SYS_TEST_REPLACED='");
    environment.removedVariables = {"QV_SYS_TEST_REMOVED"};
    environment.environment = {"QV_SYS_TEST_REPLACED=new", "QV_SYS_TEST_ADDED=added"};
    const Output output = capture(environment);
    EXPECT_EQ(output.text, "kept/unset/new/added\n1\n");
}

TEST_F(ChildProcessTest, WorkingFolderIsHonoured) {
    const fs::path folder = temp.path() / "work folder";
    fs::create_directory(folder);
    ChildLaunch launch = reportLaunch();
    launch.workingDirectory = folder.string();
    ASSERT_EQ(runToEnd(launch), 0);
    EXPECT_EQ(qvTEST::readChildReport(reportFile()).values.at("cwd"), folder.string());
}

// A program named without "/" is looked up in PATH, as a shell would: a file that cannot run is
// passed over.
TEST_F(ChildProcessTest, SearchPathFindsTheFirstProgramThatRuns) {
    // With mode 0644 the first script cannot run, so the first PATH entry is passed over and the
    // second entry's script prints "found one".
    qvTEST::writeShellScript(temp.path() / "first" / "qv-sys-probe", "echo not-runnable", 0644);
    qvTEST::writeShellScript(temp.path() / "second" / "qv-sys-probe", "echo \"found $1\"");
    const qvTEST::ScopedEnvironment path("PATH", (temp.path() / "first").string() + ":" +
                                                     (temp.path() / "second").string());
    ChildLaunch launch;
    launch.program = "qv-sys-probe";
    launch.arguments = {"one"};
    launch.searchPath = true;
    const Output output = capture(launch);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.text, "found one\n");
}

// A child that cannot start is reported with the reason and leaves nothing behind.
TEST_F(ChildProcessTest, AFailedStartIsReportedWithItsReasonAndLeavesNoChild) {
    const fs::path notExecutable = qvTEST::writeShellScript(temp.path() / "not-executable.sh", "exit 0", 0644);
    qvTEST::writeShellScript(temp.path() / "only" / "qv-sys-unrunnable", "exit 0", 0644);
    const qvTEST::ScopedEnvironment path("PATH", (temp.path() / "only").string());
    // Each case names the errno that launchChild must return. The closed-descriptor case passes
    // freePairFrom(40), a number not open here, and the last case asks for target -1.
    const struct {
        const char* name;
        std::string program;
        bool searchPath;
        std::string workingDirectory;
        std::vector<std::pair<int, int>> descriptors;
        int error;
    } cases[] = {
        {"not executable", notExecutable.string(), false, "", {}, EACCES},
        {"no such program", (temp.path() / "missing").string(), false, "", {}, ENOENT},
        {"empty program", "", false, "", {}, ENOENT},
        {"not in PATH", "qv-sys-nowhere", true, "", {}, ENOENT},
        {"in PATH but not executable", "qv-sys-unrunnable", true, "", {}, EACCES},
        {"no such working folder", kChild, false, (temp.path() / "no such folder").string(), {}, ENOENT},
        {"closed descriptor", kChild, false, "", {{3, freePairFrom(40)}}, EBADF},
        {"negative number", kChild, false, "", {{-1, STDOUT_FILENO}}, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildLaunch launch;
        launch.program = c.program;
        launch.searchPath = c.searchPath;
        launch.workingDirectory = c.workingDirectory;
        launch.descriptors = c.descriptors;
        // Starting from a pid that is not -1 shows that launchChild sets -1 itself on every
        // failure.
        pid_t pid = 12345;
        EXPECT_EQ(qvSYS::launchChild(launch, pid), c.error);
        EXPECT_EQ(pid, -1);
        EXPECT_TRUE(noChildLeft());
    }
}

struct ExitCase {
    const char* name;
    const char* script;
    int expected;
};

class ChildExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildExitCode, IsTheExitStatusOr128PlusTheSignal) {
    // kill -KILL $$ makes the shell kill itself, so the expected code is 128 + 9 = 137.
    EXPECT_EQ(runToEnd(shell(GetParam().script)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildExitCode,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Seven", "exit 7", 7},
                                           ExitCase{"KilledBySignal", "kill -KILL $$", 128 + SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildProcessTest, ExitIsAwaitedUntilTheDeadlineWithoutCollectingTheChild) {
    using namespace std::chrono;
    pid_t pid = -1;
    ASSERT_EQ(qvSYS::launchChild(shell("sleep 30"), pid), 0);
    int status = 0;
    EXPECT_EQ(qvSYS::waitForChild(pid, status, WNOHANG), 0);  // still running
    const auto start = steady_clock::now();
    // While the child sleeps 30 s, awaitChildExit must still return true, not before the 100 ms
    // deadline, and without reaping the child: the WNOHANG check still returns 0.
    ASSERT_TRUE(qvSYS::awaitChildExit(pid, start + milliseconds(100)));
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));
    EXPECT_EQ(qvSYS::waitForChild(pid, status, WNOHANG), 0);

    ::kill(pid, SIGKILL);
    // After SIGKILL it waits for the exit but leaves the status to be collected, so waitForChild
    // then returns the pid and the code is 128 + 9.
    EXPECT_TRUE(qvSYS::awaitChildExit(pid, steady_clock::now() + seconds(30)));
    EXPECT_EQ(qvSYS::waitForChild(pid, status, WNOHANG), pid);  // ended, and left for the caller
    EXPECT_EQ(qvSYS::exitCodeOf(status), 128 + SIGKILL);
}

namespace {
// An empty handler: the signal must be handled, not ignored, for waitpid to fail with EINTR, and
// the default action for SIGUSR1 would end the test program.
void noteSignal(int) {}
}  // namespace

// A signal handled while the caller waits (installed without SA_RESTART, so waitpid fails with
// EINTR) does not end the wait early.
TEST_F(ChildProcessTest, WaitingOutlastsAnInterruptingSignal) {
    struct sigaction note {}, previous {};
    note.sa_handler = noteSignal;
    ::sigaction(SIGUSR1, &note, &previous);
    pid_t pid = -1;
    ASSERT_EQ(qvSYS::launchChild(shell("sleep 0.3; exit 4"), pid), 0);
    // pthread_kill aims the signal at this thread, the one blocked in waitForChild; a signal sent
    // to the whole process could be taken by another thread.
    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(waiter, SIGUSR1);
    });
    int status = 0;
    EXPECT_EQ(qvSYS::waitForChild(pid, status), pid);
    EXPECT_EQ(qvSYS::exitCodeOf(status), 4);
    // Joined before the old action is restored, so the signal never arrives without the empty
    // handler in place.
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}
