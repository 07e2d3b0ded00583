// The torrent-client detector: its names and their precedence (over a stand-in process table and
// over real processes), the check's timing (fake timers), and the served list from the HTTPS
// stand-in of the web API.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTChildProcess.h"
#include "qvTESTLogCapture.h"
#include "qvTESTPrivateXServer.h"
#include "qvTESTTempFolder.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIBTCheckerController.h"
#include "qvUIFakeMachine.h"
#include "qvUIFakeTimer.h"

namespace {

using qvUI::BTCheckerController;

using qvUITest::FakeProcesses;
using qvUITest::FakeWindows;

// A detector over the stand-ins, with fake timers the test fires.
struct Detector {
    // Shared with the seams, so a test can change the process names after the controller is built.
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    // Raw pointers kept to fire and inspect the timers; the seams take them over at construction.
    qvTEST::FakeOneShotTimer* checkTimer = new qvTEST::FakeOneShotTimer;
    qvTEST::FakeOneShotTimer* listTimer = new qvTEST::FakeOneShotTimer;
    // Built last, in the constructor, once every seam is filled in.
    std::unique_ptr<BTCheckerController> controller;

    // A null account is the default; only the served-list tests pass one.
    explicit Detector(qvACC::VPN::Account* account = nullptr) {
        BTCheckerController::Seams seams;
        seams.processes = processes;
        seams.windows = windows;
        // reset hands each timer to the seams, so the controller's lifetime bounds these raw
        // pointers.
        seams.checkTimer.reset(checkTimer);
        seams.listTimer.reset(listTimer);
        controller = std::make_unique<BTCheckerController>(nullptr, nullptr, account, std::move(seams));
    }
};

// Each case sets the running process names and window classes, then reads the yes-or-no answer and
// the display name.
TEST(BTCheckerController, BuiltInNamesAndTheirPrecedence) {
    const struct {
        const char* name;
        std::vector<std::string> processes;
        std::vector<std::string> windows;
        // Empty means no client is expected, which the check below turns into false.
        const char* expected;  // "" for none
    } cases[] = {
        {"qBittorrent", {"bash", "qbittorrent.exe"}, {}, "qBittorent"},
        {"uTorrent keeps its first display name", {"uTorrent.exe"}, {}, "Utorrent"},
        {"utorrentie keeps its first display name", {"utorrentie.exe"}, {}, "BitTorrent"},
        {"byte order: B before u", {"uTorrent.exe", "BitComet.exe"}, {}, "BitComet"},
        {"micro sign byte", {"\xB5Torrent.exe"}, {}, "uTorrent"},
        {"name with blanks", {"Yet Another u Torrent.exe"}, {}, "Yet Another u Torrent"},
        {"any letter case", {"QBITTORRENT.EXE"}, {}, "qBittorent"},
        {"the UTF-8 spelling is another name", {"\xC2\xB5Torrent.exe"}, {}, ""},
        {"qBittorrent as Linux names it", {"qbittorrent"}, {}, "qBittorent"},
        {"qBittorrent without a desktop", {"qbittorrent-nox"}, {}, "qBittorent"},
        {"aria2 as Linux names it", {"aria2c"}, {}, "Aria2"},
        {"Transmission's GTK program", {"transmission-gtk"}, {}, "Transmission-Qt"},
        {"Transmission's daemon", {"transmission-daemon"}, {}, "Transmission-Qt"},
        {"Deluge's daemon", {"deluged"}, {}, "Deluge"},
        {"uTorrent Server", {"utserver"}, {}, "Utorrent"},
        {"only whole names", {"qbittorrent2", "xdeluge", "aria2c.sh"}, {"qBittorrent-x"}, ""},
        {"a window class alone", {"bash"}, {"ewindow384244304"}, "Tixati"},
        {"processes before windows", {"deluge.exe"}, {"BT4823DF041B09"}, "Deluge"},
        {"window class with the micro sign", {}, {"\xB5Torrent4823DF041B09"}, "uTorrent"},
        {"a Linux program's window class", {}, {"qBittorrent"}, "qBittorent"},
        {"a Python program's window class", {"python3"}, {"Deluge"}, "Deluge"},
        {"listed classes before listed programs", {}, {"Deluge", "ewindow384244304"}, "Tixati"},
        {"nothing", {"bash", "sleep"}, {"XTerm"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Detector detector;
        detector.processes->names = c.processes;
        detector.windows->classes = c.windows;
        // The first character of the expected name decides the boolean: a non-empty name means a
        // client runs.
        EXPECT_EQ(detector.controller->isTorrentClientRunning(), *c.expected != '\0');
        EXPECT_EQ(detector.controller->runningAppName(), c.expected);
    }
    // A fresh detector still holds the built-in sets: 55 executable names and 3 window classes;
    // the failure cases below check the same counts.
    Detector detector;
    EXPECT_EQ(detector.controller->executableNames().size(), 55u);
    EXPECT_EQ(detector.controller->windowClasses().size(), 3u);
}

// Copies of a harmless program, named like torrent clients, running for real.
TEST(BTCheckerController, DetectsRealProcessesByProgramName) {
    qvTEST::TempFolder temp;
    std::vector<std::unique_ptr<qvTEST::ChildProcess>> running;
    // Copies /bin/sleep under the wanted name and runs it for 60 seconds, so only the program's
    // name differs.
    auto run = [&](const std::string& name) {
        const boost::filesystem::path copy = temp.path() / name;
        // copy_file refuses an existing target, which is why a name is removed before it is copied
        // again.
        boost::filesystem::copy_file("/bin/sleep", copy);
        auto child = std::make_unique<qvTEST::ChildProcess>();
        ASSERT_TRUE(child->start({copy.string(), "60"})) << child->error();
        running.push_back(std::move(child));
    };
    // No seams: this controller reads the machine's real processes.
    BTCheckerController controller(nullptr, nullptr, nullptr);
    // Only whole names count, so qbittorrent2 must not match.
    run("qbittorrent2");  // another name
    EXPECT_FALSE(controller.isTorrentClientRunning());
    EXPECT_TRUE(controller.runningAppName().empty());
    run("qbittorrent-nox");  // qBittorrent without a desktop, as Linux names it
    EXPECT_TRUE(controller.isTorrentClientRunning());
    EXPECT_EQ(controller.runningAppName(), "qBittorent");
    // Ends every copy, so qbittorrent-nox no longer decides the next answer.
    running.clear();
    run("uTorrent.exe");
    EXPECT_TRUE(controller.isTorrentClientRunning());
    EXPECT_EQ(controller.runningAppName(), "Utorrent");
    run("\xB5Torrent.exe");  // sorts after every ASCII name
    EXPECT_EQ(controller.runningAppName(), "Utorrent");
    // BitComet.exe sorts before uTorrent.exe by byte, so its name wins.
    run("BitComet.exe");
    EXPECT_EQ(controller.runningAppName(), "BitComet");
    running.clear();  // ends them
    run("\xB5Torrent.exe.2");  // not the name either
    EXPECT_TRUE(controller.runningAppName().empty());
    running.clear();
    // Removed so the same name can be copied again and run alone.
    boost::filesystem::remove(temp.path() / "\xB5Torrent.exe");
    run("\xB5Torrent.exe");
    EXPECT_TRUE(controller.isTorrentClientRunning());
    // On its own, the micro-sign program is found, with its own display name.
    EXPECT_EQ(controller.runningAppName(), "uTorrent");
}

// A Linux client known by its window alone: Deluge runs as the Python interpreter, and its
// window's class is the program's name.
TEST(BTCheckerController, NamesALinuxClientByItsWindowClass) {
    qvTEST::PrivateXServer server;
    // Skips rather than fails when no private X server can be started.
    if (server.display().empty()) GTEST_SKIP() << qvTEST::PrivateXServer::kSkipReason;
    qvTEST::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    x.makeWindow("deluge", "Deluge", true);
    x.sync();
    BTCheckerController::Seams seams;
    auto processes = std::make_shared<FakeProcesses>();
    // python3 is on no list, so only the window class can find the client.
    processes->names = {"python3"};
    seams.processes = processes;
    // Real window source on the private display, while processes stay faked.
    seams.windows = qvOS::systemWindowSource(server.display());
    BTCheckerController controller(nullptr, nullptr, nullptr, std::move(seams));
    EXPECT_TRUE(controller.isTorrentClientRunning());
    EXPECT_EQ(controller.runningAppName(), "Deluge");
}

// A client known only by its window, minimised, on a private X server.
TEST(BTCheckerController, NamesAMinimisedClientByItsWindowClass) {
    qvTEST::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << qvTEST::PrivateXServer::kSkipReason;
    qvTEST::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    // The window is marked iconic, the minimised state, and is still expected to be found.
    x.setWmState(x.makeWindow("tixati", "ewindow384244304", false), qvTEST::XClient::kIconic);
    x.sync();
    BTCheckerController::Seams seams;
    seams.processes = std::make_shared<FakeProcesses>();
    seams.windows = qvOS::systemWindowSource(server.display());
    BTCheckerController controller(nullptr, nullptr, nullptr, std::move(seams));
    EXPECT_TRUE(controller.isTorrentClientRunning());
    EXPECT_EQ(controller.runningAppName(), "Tixati");
}

TEST(BTCheckerController, ChecksOneSecondAfterTheStartThenEveryThirtySeconds) {
    Detector detector;
    BTCheckerController& controller = *detector.controller;
    QSignalSpy detected(&controller, &BTCheckerController::torrentClientDetected);
    QSignalSpy notFound(&controller, &BTCheckerController::torrentClientNotFound);
    EXPECT_FALSE(controller.isTorrentCheckStarted());
    EXPECT_FALSE(detector.checkTimer->isActive());

    // The first check is armed at 1000 ms.
    controller.startTorrentClientCheck();
    EXPECT_TRUE(controller.isTorrentCheckStarted());
    EXPECT_EQ(detector.checkTimer->interval, 1000);
    controller.startTimer();  // running: nothing changes
    // A second startTimer while running does not restart the timer.
    EXPECT_EQ(detector.checkTimer->starts, 1);

    // With no client, the first check emits notFound and re-arms the timer at 30000 ms.
    detector.checkTimer->fire();
    EXPECT_EQ(notFound.count(), 1);
    EXPECT_EQ(detected.count(), 0);
    EXPECT_TRUE(detector.checkTimer->isActive());
    EXPECT_EQ(detector.checkTimer->interval, 30000);

    // A running client makes each later check emit detected.
    detector.processes->names = {"tixati.exe"};
    detector.checkTimer->fire();
    detector.checkTimer->fire();  // every check emits, not only changes
    EXPECT_EQ(detected.count(), 2);
    EXPECT_EQ(notFound.count(), 1);
    EXPECT_EQ(detector.checkTimer->interval, 30000);
    EXPECT_TRUE(detector.checkTimer->isActive());
}

// The served list, through the HTTPS stand-in of the web API.
class BTCheckerListTest : public qvTEST::WebAPITest {
protected:
    // Serves the account routes and gives the account a token, which the request is expected to
    // send as the api_session cookie.
    void SetUp() override {
        WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        account.setAPIToken(qvACC::APIToken("list-token"));
    }

    // Requests the list and waits until the reply has been handled on the pool thread, then
    // lets the GUI thread take what it was handed.
    void request(Detector& detector, const char* outcome) {
        detector.controller->performTorrentListRequest();
        // The reply is handled on a pool thread; its log line is the only sign that it is done.
        ASSERT_TRUE(log.waitFor("", "ui", outcome)) << outcome;
        // A margin for the hand-over to the GUI thread; tests that need the result also poll with
        // qWaitFor.
        QTest::qWait(50);
    }

    qvACC::VPN::Account account;
    qvTEST::LogCapture log;
};

TEST_F(BTCheckerListTest, AServedListReplacesBothNameSets) {
    Detector detector(&account);
    request(detector, "Request succes ");
    // Polls for up to 5 s until the served set of one name has replaced the built-in 55.
    ASSERT_TRUE(QTest::qWaitFor([&] { return detector.controller->executableNames().size() == 1; }, 5000));
    EXPECT_EQ(detector.controller->executableNames(), BTCheckerController::NameSet{"utorrent.exe"});
    EXPECT_EQ(detector.controller->windowClasses(), BTCheckerController::NameSet{"qbittorrent"});
    // The served pair gives lowercase utorrent.exe the name uTorrent, while the built-in
    // uTorrent.exe keeps Utorrent.
    EXPECT_EQ(detector.controller->displayName("utorrent.exe"), "uTorrent");
    EXPECT_EQ(detector.controller->displayName("uTorrent.exe"), "Utorrent");  // the table keeps every pair

    detector.processes->names = {"qbittorrent.exe"};  // built in, no longer listed
    // The served executable set replaced the built-in one, so qbittorrent.exe no longer counts.
    EXPECT_FALSE(detector.controller->isTorrentClientRunning());
    detector.windows->classes = {"qbittorrent"};
    // Found by the served window class, with the served name qBittorrent.
    EXPECT_EQ(detector.controller->runningAppName(), "qBittorrent");

    // Exactly one HTTPS request, to the list's path, carrying the token set in SetUp.
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v2/torrent_client_list");
    EXPECT_NE(seen[0].header("Cookie").find("api_session=list-token"), std::string::npos);
}

TEST_F(BTCheckerListTest, TheListTimerStartsOnceForADay) {
    Detector detector(&account);
    request(detector, "Request succes ");
    // After the first successful reply the list timer runs at kListIntervalMs.
    EXPECT_EQ(detector.listTimer->interval, BTCheckerController::kListIntervalMs);
    log.clear();
    request(detector, "Request succes ");
    // A second reply does not start the timer again.
    EXPECT_EQ(detector.listTimer->starts, 1);
    log.clear();
    detector.listTimer->fire();  // a day later: another request, the timer runs again
    ASSERT_TRUE(log.waitFor("", "ui", "Request succes "));
    EXPECT_EQ(detector.listTimer->starts, 2);
    EXPECT_TRUE(detector.listTimer->isActive());
    // Two explicit requests plus the one the timer fired.
    EXPECT_EQ(server->requests("https").size(), 3u);
}

TEST_F(BTCheckerListTest, AFailedOrEmptyReplyKeepsTheNamesInUse) {
    const struct {
        const char* name;
        qvTEST::AccountFault fault;
        const char* data;
        const char* outcome;
    } cases[] = {
        {"HTTP error", qvTEST::AccountFault::HttpError, nullptr, "Torrent client list request failed "},
        {"API error", qvTEST::AccountFault::APIError, nullptr, "Torrent client list not applied"},
        {"bad JSON", qvTEST::AccountFault::BadJSON, nullptr, "Torrent client list not applied"},
        {"no session cookie", qvTEST::AccountFault::MissingCookie, nullptr, "Torrent client list not applied"},
        {"empty lists", qvTEST::AccountFault::None,
         R"({"list_refresh": 86400, "clients": {"qv0211": {"exe_name": [], "window_name": []}}})",
         "Torrent client list not applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A case without its own body uses the route's usual data, changed only by the fault.
        const std::string data = c.data != nullptr ? c.data : qvTEST::accountRouteData("/v2/torrent_client_list");
        server->setReply("/v2/torrent_client_list", qvTEST::accountReply(data, c.fault));
        // A new detector each case, so each starts from the built-in sets.
        Detector detector(&account);
        request(detector, c.outcome);
        // Still 55 and 3: neither a failed nor an empty reply replaced the built-in names.
        EXPECT_EQ(detector.controller->executableNames().size(), 55u);
        EXPECT_EQ(detector.controller->windowClasses().size(), 3u);
    }
}

TEST_F(BTCheckerListTest, ServedDisplayNamesAreEscapedForRichText) {
    server->setReply("/v2/torrent_client_list",
                     qvTEST::accountReply(R"({"list_refresh": 60, "clients": {"qv0211": {)"
                                          R"("exe_name": [["<img src=x>&Co", "evil.exe"]], "window_name": []}}})"));
    // The served display name carries markup and an ampersand, and the window list is empty.
    Detector detector(&account);
    request(detector, "Request succes ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return detector.controller->executableNames().count("evil.exe") == 1; }, 5000));
    EXPECT_TRUE(detector.controller->windowClasses().empty());
    detector.processes->names = {"evil.exe"};
    const std::string name = detector.controller->runningAppName();
    // runningAppName returns the name as served.
    EXPECT_EQ(name, "<img src=x>&Co");
    // richTextName turns <, > and & into entities, so the name shows as text in rich-text labels.
    EXPECT_EQ(BTCheckerController::richTextName(name), "&lt;img src=x&gt;&amp;Co");
}

// A served list that names Deluge's Linux daemon in place of the Windows program: the client's
// desktop program, known by its window, is still found as the listed name.
TEST_F(BTCheckerListTest, AServedLinuxNameStillFindsItsClientsWindow) {
    server->setReply("/v2/torrent_client_list",
                     qvTEST::accountReply(R"({"list_refresh": 86400, "clients": {"qv0211": {)"
                                          R"("exe_name": [["Deluge", "deluged"]], "window_name": []}}})"));
    Detector detector(&account);
    request(detector, "Request succes ");
    // Waits until the served executable set is exactly deluged.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return detector.controller->executableNames() == BTCheckerController::NameSet{"deluged"}; }, 5000));
    detector.processes->names = {"python3"};
    detector.windows->classes = {"Deluge"};
    // No deluged process runs and the served window list is empty, yet the Deluge window class is
    // expected to match, named as the served pair says.
    EXPECT_TRUE(detector.controller->isTorrentClientRunning());
    EXPECT_EQ(detector.controller->runningAppName(), "Deluge");
}

TEST_F(BTCheckerListTest, AReplyAfterTheControllerWentIsDropped) {
    auto detector = std::make_unique<Detector>(&account);
    detector->controller->performTorrentListRequest();
    // Destroys the controller and its timers before the reply arrives.
    detector.reset();
    // The reply is still logged as a success after the controller has gone.
    ASSERT_TRUE(log.waitFor("", "ui", "Request succes "));
    QTest::qWait(50);  // the hand-over would run here; nothing is left to reach
}

}  // namespace
