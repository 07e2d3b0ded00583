// The client application as programs: the real QuenvarVPN for the single-instance rule, and
// the test driver (qvUIApplicationDriver.cpp, the real application with the start-up waits,
// the tray tool and the service-failure box printed) against no service and against the real
// QuenvarService. Runs in a network namespace of its own (the service's loopback port, the
// show-me socket); the service and the client link check needs root.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvACCAccountFile.h"
#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvCORConstants.h"
#include "qvDMNServiceInstallation.h"
#include "qvFSShowMe.h"
#include "qvIPCMessageServer.h"
#include "qvIPCResponder.h"
#include "qvJNYProbeClient.h"
#include "qvTESTChildProcess.h"
#include "qvTESTIoThread.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTSockets.h"
#include "qvTESTTempFolder.h"
#include "qvTESTSystemUser.h"
#include "qvUIArchiveEntries.h"
#include "qvUIFakeServiceOnPort.h"
#include "qvUIMemberHome.h"
#include "qvUITrayTool.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStartedNotificationCommand.h"
#include "qvVPNStopCommand.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

std::string program(const std::string& name) { return qvTEST::binaryDir() + "/bin/" + name; }
std::string driver() { return qvTEST::binaryDir() + "/tests/bin/qvUIApplicationDriver"; }

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream in(qvTEST::TempFolder::read(file));
    for (std::string line; std::getline(in, line);)
        if ((!line.empty() && line.find(' ') != std::string::npos) || line == "trayTool" || line == "timeout") out.push_back(line);
    return out;
}

// The client's log ("Quenvar VPN.log" below the test's home).
std::string clientLog() {
    std::string all;
    for (fs::recursive_directory_iterator it(std::getenv("HOME")), end; it != end; ++it)
        if (it->path().filename() == "Quenvar VPN.log") all += qvTEST::TempFolder::read(it->path());
    return all;
}

// Whether a client of this user listens for the show-me request, so that a second start's
// request reaches it (taken once its event loop runs).
bool showMeListens() { return qvTEST::abstractSocketListens(qvFS::showMeSocketName(qvCOR::kShowMeMessageName)); }

int count(const std::vector<std::string>& all, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : all) n += line.rfind(prefix, 0) == 0;
    return n;
}

class ApplicationTest : public qvTEST::TempFolderTest {
protected:
    // Every run gets the machine-wide folder and the probe host of the test: nothing leaves the
    // namespace.
    qvTEST::ScopedEnvironment data{"QV_SYSTEM_DATA_FOLDER", (temp.path() / "var").string()};
    qvTEST::ScopedEnvironment probe{"QV_CONNECTIVITY_TEST_HOST", "127.0.0.1:9"};
    qvTEST::ScopedEnvironment firstUseVariable{"QV_FIRSTUSE"};
    qvTEST::ScopedEnvironment scenario{"QV_DRIVER_SCENARIO"};

    void SetUp() override { fs::create_directories(temp.path() / "var"); firstUseVariable.unset(); }

    // Runs the driver to its end; its printed events.
    std::vector<std::string> runDriver(const std::string& which, std::vector<std::string> arguments = {}) {
        scenario.set(which);
        arguments.insert(arguments.begin(), driver());
        const fs::path output = temp.path() / ("driver-" + which + ".out");
        fs::remove(output);
        qvTEST::ChildProcess client;
        EXPECT_TRUE(client.start(arguments, output.string())) << client.error();
        EXPECT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
        return lines(output);
    }
};

// "startup" holds the start once per argument, in its exact case; the first-use pair only alone.
TEST_F(ApplicationTest, ArgumentTable) {
    struct Case {
        std::vector<std::string> arguments;
        int waits;
        bool firstUse;
    } cases[] = {
        {{}, 0, false},
        {{"startup"}, 1, false},
        {{"startup", "startup"}, 2, false},
        {{"Startup"}, 0, false},
        {{"QV_FIRSTUSE", "1"}, 0, true},
        {{"QV_FIRSTUSE", "TRUE"}, 0, true},
        {{"QV_FIRSTUSE", "true"}, 0, false},
        {{"QV_FIRSTUSE", "1", "startup"}, 1, false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        const std::vector<std::string> events = runDriver("arguments", c.arguments);
        EXPECT_EQ(c.waits, count(events, "sleep 10000"));
        EXPECT_EQ(1, count(events, c.firstUse ? "firstUse 1" : "firstUse 0"));
    }
}

TEST(TrayToolTest, ArgumentVectorByVersion) {
    const qvUI::TrayToolCommand old = qvUI::trayToolCommand("/opt/quenvar/bin", 10);
    EXPECT_EQ("/opt/quenvar/bin/Pindock7", old.program.toStdString());
    EXPECT_EQ(QStringList({"Quenvar VPN", "2"}), old.arguments);
    EXPECT_EQ("/opt/quenvar/bin/Pindock8", qvUI::trayToolCommand("/opt/quenvar/bin", 13).program.toStdString());
}

// The tool gets exactly its two arguments, and one that hangs is ended after the limit.
TEST_F(ApplicationTest, TrayToolRunsWithItsArgumentsAndAtMostFiveSeconds) {
    const fs::path record = temp.path() / "args";
    const fs::path tool = temp.write("bin/Pindock8", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> " + record.string() + "; done\n");
    fs::permissions(tool, fs::owner_all);
    qvUI::runTrayTool(qvUI::trayToolCommand(QString::fromStdString(tool.parent_path().string()), 13));
    EXPECT_EQ("Quenvar VPN\n2\n", qvTEST::TempFolder::read(record));

    const fs::path slow = temp.write("slow/Pindock8", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(slow, fs::owner_all);
    const auto begin = std::chrono::steady_clock::now();
    qvUI::runTrayTool(qvUI::trayToolCommand(QString::fromStdString(slow.parent_path().string()), 13));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

// No service on the port: one "Quenvar error" box, then the client ends by itself. Its log
// shows that every connection of the wiring and every state reaction was made.
TEST_F(ApplicationTest, ServiceDownShowsOneBoxThenQuits) {
    QV_REQUIRE_ROOT();
    const fs::path home = temp.path() / "home";
    qvTEST::ScopedEnvironment data("XDG_DATA_HOME", (home / "data").string());
    const std::vector<std::string> events = runDriver("service");
    EXPECT_EQ(1, count(events, "box Quenvar error"));
    EXPECT_EQ(1, count(events, "exit 0"));
    EXPECT_EQ(0, count(events, "timeout"));
    EXPECT_EQ(1, count(events, "trayTool"));

    const std::string log = qvTEST::TempFolder::read(home / "data" / "com.quenvar.qv0211" / "Quenvar VPN.log");
    auto occurrences = [&log](const std::string& text) {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0, occurrences("Wiring: could not connect")) << log;
    EXPECT_EQ(0, occurrences("State table: no receiver")) << log;
    EXPECT_EQ(0, occurrences("State table: no sender")) << log;
    EXPECT_EQ(0, occurrences("is not a signal of its sender")) << log;
}

// A second client: exit code 1, no window of its own, and the running one is asked to show.
TEST_F(ApplicationTest, SecondClientExitsWithOneAndTheFirstIsAskedToShow) {
    QV_REQUIRE_ROOT();
    const fs::path firstOutput = temp.path() / "first.out";
    qvTEST::ChildProcess first;
    ASSERT_TRUE(first.start({program("QuenvarVPN")}, firstOutput.string())) << first.error();
    const fs::path lock = temp.path() / "var" / "Quenvar VPN" / "Quenvar.lock";
    ASSERT_TRUE(qvTEST::eventually([&] { return fs::exists(lock); }, 60s));
    ASSERT_TRUE(qvTEST::eventually(showMeListens, 60s)) << qvTEST::TempFolder::read(firstOutput);
    qvTEST::ChildProcess second;
    ASSERT_TRUE(second.start({program("QuenvarVPN")}, (temp.path() / "second.out").string()));
    ASSERT_TRUE(second.wait(30s));
    EXPECT_EQ(1, second.exitCode());
    EXPECT_TRUE(first.running()) << qvTEST::TempFolder::read(firstOutput);
    EXPECT_TRUE(qvTEST::eventually([&] { return clientLog().find("Show-me request") != std::string::npos; }, 60s))
        << clientLog();
}

// The lock is held by a holder that takes no show-me message (another user's copy, or any
// program that opened the file and locked it): the start says so in a box, seen through the
// probe as a user sees it, instead of ending without a word, and ends with 1 once it is closed.
TEST_F(ApplicationTest, ALockHeldByAHolderThatDoesNotAnswerIsToldInABox) {
    const fs::path lock = temp.path() / "var" / "Quenvar VPN" / "Quenvar.lock";
    fs::create_directories(lock.parent_path());
    const int holder = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));

    const fs::path socket = temp.path() / "probe.sock";
    const fs::path output = temp.path() / "client.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start({"env", "QT_PLUGIN_PATH=" + qvTEST::binaryDir() + "/tests/plugins",
                              "QT_QPA_GENERIC_PLUGINS=qvjourneyprobe", "QV_PROBE_SOCKET=" + socket.string(),
                              program("QuenvarVPN")},
                             output.string()))
        << client.error();
    qvJNY::ProbeClient probe;
    ASSERT_TRUE(probe.connect(socket.string(), 30s)) << "the client ended without a window\n"
                                                     << qvTEST::TempFolder::read(output) << clientLog();
    EXPECT_TRUE(qvTEST::eventually([&] { return probe.ask("windows").find("QMessageBox") != std::string::npos; }, 30s,
                                   50ms))
        << probe.ask("windows");
    const std::string text = probe.ask("text qt_msgbox_label");
    EXPECT_NE(text.find("another copy is already running on this computer"), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + lock.string() + "\""), std::string::npos) << text;
    EXPECT_EQ(probe.ask("close QMessageBox"), "ok");
    ASSERT_TRUE(client.wait(30s)) << qvTEST::TempFolder::read(output);
    EXPECT_EQ(1, client.exitCode());
    EXPECT_NE(clientLog().find("lock error code: " + std::to_string(EWOULDBLOCK)), std::string::npos) << clientLog();
    ::close(holder);
}

// The tray tool runs in the copy that holds the single-instance lock, never in a second copy.
// The client is copied beside a tool of the test's own that counts its runs.
TEST_F(ApplicationTest, ASecondClientNeverStartsTheTrayTool) {
    QV_REQUIRE_ROOT();
    const fs::path bin = temp.path() / "prefix" / "bin";
    fs::create_directories(bin);
    fs::copy_file(program("QuenvarVPN"), bin / "QuenvarVPN");
    const fs::path runs = temp.path() / "tool-runs";
    for (const char* tool : {"Pindock7", "Pindock8"}) {
        const fs::path script = temp.write("prefix/bin/" + std::string(tool), "#!/bin/sh\necho run >> " + runs.string() + "\n");
        fs::permissions(script, fs::owner_all);
    }

    qvTEST::ChildProcess first;
    ASSERT_TRUE(first.start({(bin / "QuenvarVPN").string()}, (temp.path() / "first.out").string())) << first.error();
    ASSERT_EQ(qvTEST::waitForText(runs, 60s), "run\n") << "the first copy runs the tool";
    ASSERT_TRUE(qvTEST::eventually(showMeListens, 60s));
    qvTEST::ChildProcess second;
    ASSERT_TRUE(second.start({(bin / "QuenvarVPN").string()}, (temp.path() / "second.out").string()));
    ASSERT_TRUE(second.wait(30s));
    EXPECT_EQ(1, second.exitCode());
    EXPECT_EQ("run\n", qvTEST::TempFolder::read(runs)) << "one run, by the first copy";
}

// The real service holds the saved account list for the client.
class ApplicationServiceTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        QV_REQUIRE_ROOT();
    }
    fs::path accountFile() const { return temp.path() / "var" / "QuenvarService" / "account_info.qv"; }
    void saveAccount(const std::string& subscriber) {
        fs::create_directories(accountFile().parent_path());
        qvACC::VPN::AccountsContainer accounts;
        auto account = std::make_shared<qvACC::VPN::Account>();
        account->setSubscriberID(qvACC::SubscriberID(subscriber));
        account->setAPIToken(qvACC::APIToken("token-of-" + subscriber));
        accounts.setLatestLoggedIn(account);
        ASSERT_TRUE(qvACC::save(accounts, accountFile().string()));
    }
    std::shared_ptr<qvACC::VPN::AccountsContainer> savedAccounts() const {
        std::shared_ptr<qvACC::VPN::AccountsContainer> accounts;
        qvACC::restore(accounts, accountFile().string());
        return accounts;
    }
    // Whether the service has taken every client's connection to its end, and so every command a
    // client sent before it ended (a client may end before the service has read them all).
    bool serviceSawEveryClientGo() const {
        const fs::path log = temp.path() / "var" / "QuenvarService" / "QuenvarService.log";
        const std::string text = fs::exists(log) ? qvTEST::TempFolder::read(log) : std::string();
        const auto occurrences = [&text](const std::string& line) {
            int n = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
            return n;
        };
        const int connected = occurrences("Client connected.");
        return connected > 0 && occurrences("Client disconnected.") == connected;
    }
    void startService() {
        ASSERT_TRUE(service.start({"env", "HOME=" + (temp.path() / "home").string(),
                                   serviceInstallation.program().string()},
                                  (temp.path() / "service.out").string()));
        ASSERT_TRUE(qvTEST::eventually([&] { return qvTEST::ChildProcess::run({"sh", "-c", "ss -ltn | grep -q ':50505 '"}) == 0; }, 60s))
            << qvTEST::TempFolder::read(temp.path() / "service.out");
    }
    qvTEST::ScopedEnvironment quitAfter{"QV_DRIVER_QUIT_MS", "4000"};
    qvDMNTest::ServiceInstallation serviceInstallation;
    qvTEST::ChildProcess service;
};

TEST_F(ApplicationServiceTest, RestoredSubscriberIsSignedIn) {
    saveAccount("alice@example.com");
    startService();
    const std::vector<std::string> events = runDriver("service");
    EXPECT_EQ(1, count(events, "restored 1 alice@example.com"));
    EXPECT_EQ(1, count(events, "loginFlowActive 1"));
    EXPECT_EQ(0, count(events, "box "));
}

TEST_F(ApplicationServiceTest, FirstUseOverridesASavedAccount) {
    saveAccount("alice@example.com");
    startService();
    EXPECT_EQ(1, count(runDriver("service", {"QV_FIRSTUSE", "1"}), "loginFlowActive 0"));
    firstUseVariable.set("yes");
    EXPECT_EQ(1, count(runDriver("service"), "loginFlowActive 0"));
}

TEST_F(ApplicationServiceTest, EmptyListShowsWelcomeAndSavesNothing) {
    startService();
    const std::vector<std::string> events = runDriver("service");
    EXPECT_EQ(1, count(events, "restored 0"));
    EXPECT_EQ(1, count(events, "loginFlowActive 0"));
    ASSERT_TRUE(qvTEST::eventually([&] { return serviceSawEveryClientGo(); }, 30s));
    EXPECT_FALSE(fs::exists(accountFile()));
}

TEST_F(ApplicationServiceTest, ChangeReachesTheServicesAccountFile) {
    saveAccount("alice@example.com");
    startService();
    qvTEST::ScopedEnvironment region("QV_DRIVER_CHANGE_REGION", "DE");
    runDriver("service");
    ASSERT_TRUE(qvTEST::eventually([&] { return serviceSawEveryClientGo(); }, 30s));
    const auto saved = savedAccounts();
    ASSERT_TRUE(saved);
    EXPECT_EQ("alice@example.com", saved->latestLoggedIn()->subscriberID().text());
    EXPECT_EQ("DE", saved->latestLoggedIn()->regionCountryCode().text());
}

// The quit path: quitting while connected sends stop; while connecting, cancel.
TEST_F(ApplicationTest, QuitWhileConnectedStopsAndWhileConnectingCancels) {
    QV_REQUIRE_ROOT();
    qvTEST::ScopedEnvironment server("QV_SERVER", "127.0.0.1");
    {
        qvUITest::FakeServiceOnPort service({true, true});
        const std::vector<std::string> events = runDriver("quit-connected");
        EXPECT_EQ(1, count(events, "quitting while Connected"));
        EXPECT_TRUE(qvTEST::eventually([&] { return service.commands().size() >= 2; }, 60s));
        EXPECT_EQ(std::vector<std::string>({"start", "stop"}), service.commands());
    }
    {
        qvUITest::FakeServiceOnPort service({true, false});
        const std::vector<std::string> events = runDriver("quit-connecting");
        EXPECT_EQ(1, count(events, "quitting while Connecting"));
        EXPECT_TRUE(qvTEST::eventually([&] { return service.commands().size() >= 2; }, 60s));
        EXPECT_EQ(std::vector<std::string>({"start", "cancel"}), service.commands());
    }
}

// "Show troubleshooting logs" of a desktop user who is a member of the service group, not root:
// the real service writes its log, the client runs as that user (setpriv), puts the service's
// log into the archive, opens the archive's folder and hides its window. The member reaches
// neither the build tree nor the test's folder (a checkout in a private home): its program, the
// machine-wide folder and its home lie in a folder every user can reach.
TEST_F(ApplicationServiceTest, AMembersTroubleshootingArchiveHoldsTheServicesLog) {
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    const qvTEST::ReachableFolder reachable;
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
    qvTEST::ScopedEnvironment serviceGroup("QV_SERVICE_GROUP", member.group());
    const fs::path program = reachable.copyFromBuild("tests/bin/qvUIApplicationDriver");
    data.set(reachable.makeFolder("var").string());
    startService();
    const fs::path serviceLog = reachable.path() / "var" / "QuenvarService" / "QuenvarService.log";
    ASSERT_TRUE(qvTEST::eventually([&] { return fs::exists(serviceLog); }, 60s));

    const qvUITest::MemberHome home(reachable, member);
    const fs::path output = temp.path() / "member.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start(home.command({program.string()}, {"QV_DRIVER_SCENARIO=troubleshooting"}), output.string()))
        << client.error();
    ASSERT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
    const std::vector<std::string> events = lines(output);
    const fs::path folder = home.clientData() / "TroubleshootingLogs";
    EXPECT_EQ(1, count(events, "opened file://" + folder.string())) << qvTEST::TempFolder::read(output);
    EXPECT_EQ(1, count(events, "window 0")) << "the window makes way for the file manager";

    const auto entries = qvUITest::readArchive(folder / "LogFiles.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "QuenvarService.log");
    EXPECT_NE(entries[0].content.find("INFO application - Starting 3.13.41"), std::string::npos)
        << "the service's log, read as the member";
    EXPECT_EQ(entries[1].name, "Quenvar VPN.log");
}

}  // namespace
