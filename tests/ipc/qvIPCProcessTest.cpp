/*
 * Tests qvIPC::Process by launching real children: shell scripts written into each test's
 * temporary folder, /bin/sh, and the test child program, which writes what it saw into a report
 * file that the test reads back. Each test builds a Process, launches it (often through
 * launchAndWait), and checks the exit code, pid, running state and the log lines captured under
 * "ipc". The command-line text and the quoting and cutting of paths are checked directly through
 * commandLine and quotedPath, with no launch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "qvIPCProcess.h"
#include "qvTESTChildReport.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvTESTEventually.h"

namespace fs = boost::filesystem;
using qvIPC::Process;
using qvIPC::ProcessArguments;

namespace {

// The child program comes from the build; given the arguments of reportArguments, it writes its
// report to reportFile.
const fs::path kChild = QV_TEST_CHILD_PROGRAM;

using qvTEST::eventually;

// Reads Linux's /proc, where a pid stays listed until its process is reaped, not merely until it
// exits.
bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

using Report = qvTEST::ChildReport;

class ProcessTest : public qvTEST::TempFolderTest {
protected:
    // The default mode 0755 makes the script executable; 0644 gives the not-executable case used
    // below.
    fs::path writeScript(const std::string& name, const std::string& body, mode_t mode = 0755) {
        return qvTEST::writeShellScript(temp.path() / name, body, mode);
    }
    // The report is read only after launchAndWait has collected the child, so the file is complete
    // by then.
    Report runReport(Process& process) {
        EXPECT_EQ(process.launchAndWait(), 0);
        return qvTEST::readChildReport(reportFile());
    }
    fs::path reportFile() const { return temp.path() / "report.txt"; }
    // The report's args list holds only what callers append after these two arguments, as
    // ArgumentsArriveUnchanged expects.
    ProcessArguments reportArguments() const {
        ProcessArguments arguments{"report"};
        qvIPC::appendArgument(arguments, reportFile());
        return arguments;
    }

    // Each test gets a fresh capture; loops over cases call clear so each case checks only its own
    // lines.
    qvTEST::LogCapture log;
};

}  // namespace

// What an exit status becomes (128 + the signal for a signal) is the launcher's, tested in
// tests/system; a process keeps the code of the child it collected and forgets the child.
TEST_F(ProcessTest, WaitGivesTheExitCodeKeepsItAndForgetsTheChild) {
    // Before any launch the stored code is -1; once wait collects the child, pid returns to -1
    // while the code stays.
    Process process(writeScript("child.sh", "exit 3"));
    EXPECT_EQ(process.exitCode(), -1);
    EXPECT_EQ(process.launchAndWait(), 3);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(process.pid(), -1);
    EXPECT_TRUE(log.contains("TRACE", "ipc", "complete with raw status code "));
}

TEST_F(ProcessTest, UnusableExecutablesWarnAndLaunchFails) {
    fs::create_directory(temp.path() / "folder");
    // Both paths are rejected when the Process is built: executablePath is left empty, so launch
    // refuses with the empty-path error and never tries a start.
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

// How a child starts (descriptors, signals, umask, working folder, failed starts) is the
// launcher's, tested in tests/system; a process logs why its child did not start.
TEST_F(ProcessTest, AFailedStartIsLoggedWithItsReason) {
    // The first case has a script without execute permission; the second has a sound program but a
    // missing working folder. The reason logged is the system's error text for each.
    const struct {
        fs::path executable;
        fs::path workingDirectory;
        std::string reason;
    } cases[] = {
        {writeScript("not-executable.sh", "exit 0", 0644), {}, "Permission denied"},
        {kChild, temp.path() / "no such folder", "No such file or directory"},
    };
    for (const auto& c : cases) {
        log.clear();
        Process process(c.executable, reportArguments());
        process.setWorkingDirectory(c.workingDirectory);
        EXPECT_FALSE(process.launch());
        EXPECT_TRUE(log.contains("ERROR", "ipc", "An error occurred while starting the process: " + c.reason)) << c.reason;
        EXPECT_FALSE(process.isRunning());
    }
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndTheLogShowsPathsQuoted) {
    const fs::path awkward = temp.path() / "dir with blank & \"quote\"";
    ProcessArguments arguments = reportArguments();
    qvIPC::appendArgument(arguments, awkward);
    qvIPC::appendArgument(arguments, "two words");
    // An empty argument is kept as an argument of its own, and 42 arrives as the text "42".
    qvIPC::appendArgument(arguments, std::string());
    qvIPC::appendArgument(arguments, 42);
    qvIPC::appendArgument(arguments, "a&b\"c");
    Process process(kChild, arguments);

    const Report report = runReport(process);
    EXPECT_EQ(report.args, (std::vector<std::string>{awkward.string(), "two words", "", "42", "a&b\"c"}));
    // quotedPath doubles each & and writes each " as &", so `dir with blank & "quote"` becomes
    // `dir with blank && &"quote&"`. Only paths are quoted; plain arguments appear as given, each
    // followed by one blank, so the empty one shows as two blanks in a row.
    const std::string quotedAwkward = "\"" + temp.path().string() + "/dir with blank && &\"quote&\"\"";
    EXPECT_TRUE(log.contains("INFO", "ipc",
                             "Launching process: \"" + kChild.string() + "\" report \"" + reportFile().string() +
                                 "\" " + quotedAwkward + " two words  42 a&b\"c "));
}

TEST(ProcessArguments, CommandLineIsTheQuotedExecutableThenEachArgumentAndABlank) {
    // Each argument, and the quoted executable, is followed by one blank, so even no arguments
    // leaves a trailing blank.
    Process process("/bin/true", {"-o", "-qq"});
    EXPECT_EQ(process.commandLine(), "\"/bin/true\" -o -qq ");
    const std::vector<std::string> texts{"-o", "-qq"};
    EXPECT_EQ(Process("/bin/true", texts).commandLine(), process.commandLine());
    EXPECT_EQ(Process("/bin/true").commandLine(), "\"/bin/true\" ");
    // & becomes && and " becomes &", giving "C&&D&"E" inside the quotes.
    EXPECT_EQ(qvIPC::quotedPath("C&D\"E"), "\"C&&D&\"E\"");
    // Nothing in a path ends its quotes early or starts a line of the log.
    EXPECT_EQ(qvIPC::quotedPath("/tmp/x\n2026-12-15 07:00:00,000 FATAL\r\x1b"),
              "\"/tmp/x\\n2026-12-15 07:00:00,000 FATAL\\r\\x1b\"");
}

// A path any length a client names stays short in a log line: its head and tail, each quoted
// and escaped, cut once escaped between characters and escapes, and its whole length.
TEST(ProcessArguments, ALongPathIsCutToItsHeadAndTailWithItsLength) {
    const std::size_t head = qvIPC::kQuotedPathHead;
    const std::size_t tail = qvIPC::kQuotedPathTail;
    // a + b is exactly head + tail bytes, the most kept whole; one byte more cuts.
    const std::string a(head, 'a');
    const std::string b(tail, 'b');
    // a.substr(1) + é is head + 1 bytes, so é would straddle the cut and is dropped from the head.
    const std::string e = "\xc3\xa9";  // é, two bytes
    const auto times = [](std::size_t n, const std::string& text) {
        std::string all;
        for (std::size_t i = 0; i < n; ++i) all += text;
        return all;
    };
    // The limits count escaped bytes: "/\"&\n" escapes to 1+2+2+2 = 7 bytes, so the head keeps
    // head - 7 a's; each \x01 escapes to four bytes, so head / 4 of them fit; head + tail - 1 raw
    // bytes with two \x1b grow by 6 once escaped and are cut, neither four-byte escape fitting
    // beside its cut.
    struct Case {
        const char* name;
        std::string path;
        std::string quoted;
    } cases[] = {
        {"as long as may be: whole", a + b, "\"" + a + b + "\""},
        {"one byte more: cut", a + "x" + b, "\"" + a + "\"...\"" + b + "\" (" + std::to_string(head + tail + 1) + " bytes)"},
        {"thousands of bytes", a + std::string(8000, 'x') + b,
         "\"" + a + "\"...\"" + b + "\" (" + std::to_string(head + tail + 8000) + " bytes)"},
        {"a character across either cut stays whole on neither side",
         a.substr(1) + e + "x" + e + b.substr(1),
         "\"" + a.substr(1) + "\"...\"" + b.substr(1) + "\" (" + std::to_string(head + tail + 3) + " bytes)"},
        {"what is kept is still quoted and escaped", "/\"&\n" + a + b,
         "\"/&\"&&\\n" + a.substr(0, head - 7) + "\"...\"" + b + "\" (" + std::to_string(head + tail + 4) + " bytes)"},
        {"a path of control bytes is cut once escaped", std::string(1000, '\x01'),
         "\"" + times(head / 4, "\\x01") + "\"...\"" + times(tail / 4, "\\x01") + "\" (1000 bytes)"},
        {"short, but long once escaped: cut, an escape across either cut on neither side",
         a.substr(2) + "\x1b" + "x" + "\x1b" + b.substr(2),
         "\"" + a.substr(2) + "\"...\"" + b.substr(2) + "\" (" + std::to_string(head + tail - 1) + " bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvIPC::quotedPath(c.path), c.quoted);
    }
}

// A process's child leads a process group of its own (so that it and its children can be ended
// together) and learns of no pipe channel it was not given, whatever the parent's environment.
TEST_F(ProcessTest, ChildLeadsItsOwnProcessGroupWithoutAPipeChannel) {
    // The variable is set in the parent for this test only; the report's "none" shows it is not
    // passed on when pipes are off, and only descriptors 0, 1 and 2 reach the child.
    const qvTEST::ScopedEnvironment inherited(Process::kPipeFdsVariable, "3,4");
    Process process(kChild, reportArguments());
    const Report report = runReport(process);
    EXPECT_EQ(report.values.at("pgid-is-pid"), "1");
    EXPECT_EQ(report.values.at("pipes"), "none");
    EXPECT_EQ(report.descriptors(), (std::set<std::string>{"0", "1", "2"}));
}

TEST_F(ProcessTest, ChildThatExitsByItselfIsCollectedWithoutZombie) {
    Process process("/bin/sh", std::vector<std::string>{"-c", "exit 5"});
    ASSERT_TRUE(process.launch());
    const pid_t pid = process.pid();
    ASSERT_GT(pid, 0);
    // The child is gone from /proc before wait is called, so it was reaped without wait; wait then
    // returns the stored 5 with no error.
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
    // A second launch while the child runs is refused with a warning.
    EXPECT_FALSE(process.launch());
    EXPECT_TRUE(log.contains("WARN", "ipc", "Trying to launch a process that is already running."));

    // terminate returns only after the child is gone, as the checks right after it require.
    process.terminate();
    EXPECT_FALSE(process.isRunning());
    EXPECT_FALSE(processExists(pid));
    EXPECT_EQ(process.exitCode(), -1);  // terminate does not change the stored exit code

    // A second terminate finds no child and only warns.
    process.terminate();
    EXPECT_TRUE(log.contains("WARN", "ipc", "Trying to terminate a process that is not running."));
}

TEST_F(ProcessTest, ReleasingTheObjectLeavesTheChildRunningAndItIsCollectedLater) {
    pid_t pid = -1;
    {
        // Destroying the Process does not kill the child: it is still listed right after, and it
        // leaves /proc once its sleep ends.
        Process process("/bin/sh", std::vector<std::string>{"-c", "sleep 0.2"});
        ASSERT_TRUE(process.launch());
        pid = process.pid();
    }
    EXPECT_TRUE(processExists(pid));
    EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
}

TEST_F(ProcessTest, WaitWithoutAChildLogsAndReturnsTheStoredCode) {
    // Never launched, so the pid is -1; wait logs the failure for pid -1 and returns the stored
    // -1.
    Process process("/bin/true");
    EXPECT_EQ(process.wait(), -1);
    EXPECT_TRUE(log.contains("ERROR", "ipc", "Error waiting for process -1 exit code: "));
}
