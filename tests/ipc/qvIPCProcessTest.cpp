#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "qvIPCProcess.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvTESTEventually.h"

namespace fs = boost::filesystem;
using qvIPC::Process;
using qvIPC::ProcessArguments;

namespace {

const fs::path kChild = QV_IPC_TEST_CHILD;

using qvTEST::eventually;

bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The "key=value" lines the child's report mode writes; "arg" lines collected in order.
struct Report {
    std::map<std::string, std::string> values;
    std::vector<std::string> args;
};

Report readReport(const fs::path& file) {
    Report report;
    std::ifstream in(file.string());
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        if (key == "arg") {
            report.args.push_back(line.substr(eq + 1));
        } else {
            report.values[key] = line.substr(eq + 1);
        }
    }
    return report;
}

class ProcessTest : public qvTEST::TempFolderTest {
protected:
    fs::path writeScript(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const fs::path file = temp.path() / name;
        std::ofstream(file.string()) << "#!/bin/sh\n" << body << "\n";
        chmod(file.c_str(), mode);
        return file;
    }
    Report runReport(Process& process) {
        EXPECT_EQ(process.launchAndWait(), 0);
        return readReport(reportFile());
    }
    fs::path reportFile() const { return temp.path() / "report.txt"; }
    ProcessArguments reportArguments() const {
        ProcessArguments arguments{"report"};
        qvIPC::appendArgument(arguments, reportFile());
        return arguments;
    }

    qvTEST::LogCapture log;
};

}  // namespace

struct ExitCase {
    const char* name;
    const char* script;
    int expected;
};

class ProcessExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExitCode, WaitReturnsTheChildsExitCode) {
    qvTEST::LogCapture log;
    Process process("/bin/sh", std::vector<std::string>{"-c", GetParam().script});
    EXPECT_EQ(process.launchAndWait(), GetParam().expected);
    EXPECT_EQ(process.exitCode(), GetParam().expected);
    EXPECT_EQ(process.pid(), -1);
    EXPECT_TRUE(log.contains("TRACE", "ipc", "complete with raw status code "));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitCode,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Seven", "exit 7", 7},
                                           ExitCase{"KilledBySignal", "kill -KILL $$", 128 + SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, ScriptChildExitCode) {
    Process process(writeScript("child.sh", "exit 3"));
    EXPECT_EQ(process.launchAndWait(), 3);
}

TEST_F(ProcessTest, UnusableExecutablesWarnAndLaunchFails) {
    fs::create_directory(temp.path() / "folder");
    const struct {
        fs::path executable;
        std::string warning;
    } cases[] = {
        {temp.path() / "folder", "Process executable path \"" + (temp.path() / "folder").string() + "\" is not a regular file."},
        {temp.path() / "missing", "Process executable path \"" + (temp.path() / "missing").string() + "\" does not exist."},
    };
    for (const auto& c : cases) {
        log.clear();
        Process process(c.executable);
        EXPECT_TRUE(process.executablePath().empty());
        EXPECT_TRUE(log.contains("WARN", "ipc", c.warning)) << c.warning;
        EXPECT_FALSE(process.launch());
        EXPECT_TRUE(log.contains("ERROR", "ipc", "Error launching process. Executable path is empty."));
    }
}

TEST_F(ProcessTest, ARegularFileThatCannotRunFailsToStart) {
    Process process(writeScript("not-executable.sh", "exit 0", 0644));
    EXPECT_FALSE(process.launch());
    EXPECT_TRUE(log.contains("ERROR", "ipc", "An error occurred while starting the process: Permission denied"));
    EXPECT_FALSE(process.isRunning());
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndTheLogShowsPathsQuoted) {
    const fs::path awkward = temp.path() / "dir with blank & \"quote\"";
    ProcessArguments arguments = reportArguments();
    qvIPC::appendArgument(arguments, awkward);
    qvIPC::appendArgument(arguments, "two words");
    qvIPC::appendArgument(arguments, std::string());
    qvIPC::appendArgument(arguments, 42);
    qvIPC::appendArgument(arguments, "a&b\"c");
    Process process(kChild, arguments);

    const Report report = runReport(process);
    EXPECT_EQ(report.args, (std::vector<std::string>{awkward.string(), "two words", "", "42", "a&b\"c"}));
    const std::string quotedAwkward = "\"" + temp.path().string() + "/dir with blank && &\"quote&\"\"";
    EXPECT_TRUE(log.contains("INFO", "ipc",
                             "Launching process: \"" + kChild.string() + "\" report \"" + reportFile().string() +
                                 "\" " + quotedAwkward + " two words  42 a&b\"c "));
}

TEST(ProcessArguments, CommandLineIsTheQuotedExecutableThenEachArgumentAndABlank) {
    Process process("/bin/true", {"-o", "-qq"});
    EXPECT_EQ(process.commandLine(), "\"/bin/true\" -o -qq ");
    const std::vector<std::string> texts{"-o", "-qq"};
    EXPECT_EQ(Process("/bin/true", texts).commandLine(), process.commandLine());
    EXPECT_EQ(Process("/bin/true").commandLine(), "\"/bin/true\" ");
    EXPECT_EQ(qvIPC::quotedPath("C&D\"E"), "\"C&&D&\"E\"");
}

// Descriptors, signals, umask and process group the child starts with, whatever the parent holds.
TEST_F(ProcessTest, ChildStartsCleanInItsOwnProcessGroup) {
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);  // deliberately not close-on-exec
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socketFd, 1), 0);
    const int fileFd = dup(socketFd);
    sigset_t blockTerm, previous;
    sigemptyset(&blockTerm);
    sigaddset(&blockTerm, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blockTerm, &previous);

    const mode_t previousMask = ::umask(077);  // the service's own

    Process process(kChild, reportArguments());
    const Report report = runReport(process);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The parent's own umask is left as it was, for every thread.
    EXPECT_EQ(077u, ::umask(previousMask));
    close(fileFd);
    close(socketFd);

    const std::set<std::string> allowed{"0", "1", "2"};
    std::string fds = report.values.at("fds");
    for (std::string::size_type begin = 0; begin <= fds.size();) {
        const auto comma = fds.find(',', begin);
        const std::string fd = fds.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (!fd.empty()) {
            EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked into the child";
        }
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    EXPECT_EQ(report.values.at("pgid-is-pid"), "1");
    EXPECT_EQ(report.values.at("sigpipe"), "default");  // the test program ignores SIGPIPE
    EXPECT_EQ(report.values.at("blocked"), "0");
    EXPECT_EQ(report.values.at("pipes"), "none");
    EXPECT_EQ(report.values.at("umask"), "022");
}

TEST_F(ProcessTest, WorkingFolderIsHonouredAndAMissingOneFailsTheLaunch) {
    const fs::path folder = temp.path() / "work folder";
    fs::create_directory(folder);
    Process process(kChild, reportArguments());
    process.setWorkingDirectory(folder);
    EXPECT_EQ(runReport(process).values.at("cwd"), folder.string());

    Process lost(kChild, reportArguments());
    lost.setWorkingDirectory(temp.path() / "no such folder");
    EXPECT_FALSE(lost.launch());
    EXPECT_TRUE(log.contains("ERROR", "ipc", "An error occurred while starting the process: No such file or directory"));
}

TEST_F(ProcessTest, ChildThatExitsByItselfIsCollectedWithoutZombie) {
    Process process("/bin/sh", std::vector<std::string>{"-c", "exit 5"});
    ASSERT_TRUE(process.launch());
    const pid_t pid = process.pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !process.isRunning(); }));
    EXPECT_FALSE(processExists(pid));  // a zombie would still have its /proc entry
    log.clear();
    EXPECT_EQ(process.wait(), 5);
    EXPECT_FALSE(log.contains("ERROR", "ipc", ""));
}

TEST_F(ProcessTest, TerminateKillsAndCollectsTheChild) {
    Process process("/bin/sh", std::vector<std::string>{"-c", "sleep 30"});
    ASSERT_TRUE(process.launch());
    const pid_t pid = process.pid();
    EXPECT_TRUE(process.isRunning());
    EXPECT_FALSE(process.launch());
    EXPECT_TRUE(log.contains("WARN", "ipc", "Trying to launch a process that is already running."));

    process.terminate();
    EXPECT_FALSE(process.isRunning());
    EXPECT_FALSE(processExists(pid));
    EXPECT_EQ(process.exitCode(), -1);  // terminate does not change the stored exit code

    process.terminate();
    EXPECT_TRUE(log.contains("WARN", "ipc", "Trying to terminate a process that is not running."));
}

TEST_F(ProcessTest, ReleasingTheObjectLeavesTheChildRunningAndItIsCollectedLater) {
    pid_t pid = -1;
    {
        Process process("/bin/sh", std::vector<std::string>{"-c", "sleep 0.2"});
        ASSERT_TRUE(process.launch());
        pid = process.pid();
    }
    EXPECT_TRUE(processExists(pid));
    EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
}

TEST_F(ProcessTest, WaitWithoutAChildLogsAndReturnsTheStoredCode) {
    Process process("/bin/true");
    EXPECT_EQ(process.wait(), -1);
    EXPECT_TRUE(log.contains("ERROR", "ipc", "Error waiting for process -1 exit code: "));
}
