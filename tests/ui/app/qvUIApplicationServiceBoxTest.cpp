// The "Quenvar error" box of a client whose service is not there, as a person meets it on a
// display without a window manager (the part's Xvfb): the real QuenvarVPN, seen through the
// journey's probe (qvJNYProbe.cpp), finds the Internet (the probe page on the HTTPS stand-in's
// plain listener), holds the single-instance lock (a lock file of the test's making, as the
// service would have made it), finds no service on its port and shows the box. What the box
// says, and where it stays while a second start asks for the window; and the same for a window
// that was already shown (the real box and window in this program).
//
// Runs in the program's own network namespace, as root (the network it makes there): nothing
// listens on the service's port.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvACCVPNAccount.h"
#include "qvCORConstants.h"
#include "qvFSShowMe.h"
#include "qvJNYProbeClient.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTPrivateXServer.h"
#include "qvTESTQt.h"
#include "qvTESTSockets.h"
#include "qvTESTTempFolder.h"
#include "qvUIApplicationImpl.h"
#include "qvUIMainMenu.h"
#include "qvUISystemMessages.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

class ServiceBoxTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        QV_REQUIRE_X_SERVER();
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_ROOT();
        // A network with a default route, or the client waits for one before it looks for its
        // service (a veth pair: it goes with the namespace, and is taken down after the test).
        // Every address beyond this machine is unreachable at once: the client's DNS questions
        // fail without waiting for an answer.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"ip", "link", "add", kLink, "type", "veth", "peer", "name", kPeer},
              {"ip", "addr", "add", "10.203.0.2/24", "dev", kLink},
              {"ip", "link", "set", kLink, "up"},
              {"ip", "link", "set", kPeer, "up"},
              {"ip", "route", "add", "default", "via", "10.203.0.1", "dev", kLink},
              {"ip", "route", "add", "unreachable", "0.0.0.0/1"},
              {"ip", "route", "add", "unreachable", "128.0.0.0/1"}}) {
            std::string output;
            ASSERT_EQ(qvTEST::ChildProcess::run(command, &output), 0) << output;
        }
        const fs::path lock = temp.path() / "var" / "Quenvar VPN" / "Quenvar.lock";
        fs::create_directories(lock.parent_path());
        const int made = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0640);
        ASSERT_GE(made, 0);
        ::close(made);
        for (const char* folder : {"home/config", "home/data", "home/cache", "runtime"}) {
            fs::create_directories(temp.path() / folder);
        }
        fs::permissions(temp.path() / "runtime", fs::owner_all);
        qvTEST::HttpReply probePage;
        probePage.body = "Microsoft NCSI";
        site.setReply("/ncsi.txt", probePage);
    }

    void TearDown() override {
        for (const char* half : {"0.0.0.0/1", "128.0.0.0/1"}) qvTEST::ChildProcess::run({"ip", "route", "del", "unreachable", half});
        qvTEST::ChildProcess::run({"ip", "link", "del", kLink});
    }

    static constexpr char kLink[] = "qvbox0";
    static constexpr char kPeer[] = "qvbox1";

    // The real client on the part's display, with the probe plugin answering on `socket`.
    std::vector<std::string> clientCommand(const std::string& socket) const {
        const fs::path home = temp.path() / "home";
        return {"env", "-u", "QT_QPA_PLATFORM", "-u", "DBUS_SESSION_BUS_ADDRESS",
                "HOME=" + home.string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CACHE_HOME=" + (home / "cache").string(),
                "XDG_RUNTIME_DIR=" + (temp.path() / "runtime").string(),
                "QV_SYSTEM_DATA_FOLDER=" + (temp.path() / "var").string(),
                "QV_CONNECTIVITY_TEST_HOST=127.0.0.1:" + std::to_string(site.httpPort()),
                "QV_API_HOST=127.0.0.1:9",  // no web API
                "QV_ONBOARDING_URL=http://127.0.0.1:9/onboarding",
                "QT_PLUGIN_PATH=" + qvTEST::binaryDir() + "/tests/plugins",
                "QT_QPA_GENERIC_PLUGINS=qvjourneyprobe",
                "QV_PROBE_SOCKET=" + socket,
                qvTEST::binaryDir() + "/bin/QuenvarVPN"};
    }
    // A client's output, and the log both clients write.
    std::string output(int n) const {
        return qvTEST::TempFolder::read(temp.path() / ("client" + std::to_string(n) + ".out")) + "\n" +
               qvTEST::TempFolder::read(temp.path() / "home" / "data" / "com.quenvar.qv0211" / "Quenvar VPN.log");
    }

    // Starts the first client and waits for its box.
    void startUntilTheBox() {
        ASSERT_TRUE(first.start(clientCommand((temp.path() / "probe1").string()), (temp.path() / "client1.out").string()))
            << first.error();
        ASSERT_TRUE(probe.connect((temp.path() / "probe1").string(), 30s)) << output(1);
        ASSERT_TRUE(qvTEST::eventually([&] { return probe.ask("windows").find("QMessageBox") != std::string::npos; },
                                       60s, 50ms))
            << probe.ask("windows") << "\n" << output(1);
    }

    // The X window of the named widget's window in the client (0 when it has none).
    uint32_t windowOf(const std::string& name) {
        const std::string answer = probe.ask("winid " + name);
        return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos
                   ? static_cast<uint32_t>(std::stoul(answer))
                   : 0;
    }

    qvTEST::HttpStandIn site;
    qvTEST::ChildProcess first;
    qvJNY::ProbeClient probe;
};

// The box names the service's own commands (its unit, and its program where the build installs
// it), nothing of a source tree, and says that the client closes at OK.
TEST_F(ServiceBoxTest, TheBoxNamesTheServicesCommandsAndThatTheClientCloses) {
    ASSERT_NO_FATAL_FAILURE(startUntilTheBox());
    const std::string text = probe.ask("text qt_msgbox_label");
    const std::string program = QV_SERVICE_PROGRAM;
    EXPECT_NE(text.find("\"sudo systemctl start QuenvarVPN\""), std::string::npos) << text;
    EXPECT_NE(text.find("QuenvarVPN.service"), std::string::npos) << text;
    EXPECT_NE(text.find("\"sudo " + program + " install\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"sudo " + program + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("Quenvar VPN closes when you click OK."), std::string::npos) << text;
    for (const char* tree : {"scripts/", "source folder"}) EXPECT_EQ(text.find(tree), std::string::npos) << text;

    EXPECT_EQ(probe.ask("close QMessageBox"), "ok");
    ASSERT_TRUE(first.wait(30s)) << "the client closes at OK\n" << output(1);
}

// A second start while the box is up: the first client shows its window, and the box stays on
// top of it, where its OK button can be clicked (the X stacking order, with no window manager to
// keep a dialog above its window).
TEST_F(ServiceBoxTest, ASecondStartWhileTheBoxIsUpLeavesTheBoxOnTop) {
    ASSERT_NO_FATAL_FAILURE(startUntilTheBox());
    ASSERT_TRUE(qvTEST::eventually(
        [] { return qvTEST::abstractSocketListens(qvFS::showMeSocketName(qvCOR::kShowMeMessageName)); }, 60s));
    qvTEST::ChildProcess second;
    ASSERT_TRUE(second.start(clientCommand((temp.path() / "probe2").string()), (temp.path() / "client2.out").string()));
    ASSERT_TRUE(second.wait(30s)) << output(2);
    EXPECT_EQ(second.exitCode(), 1);
    ASSERT_TRUE(qvTEST::eventually([&] { return probe.ask("windows").find("MainMenu") != std::string::npos; }, 30s,
                                   50ms))
        << "the first client shows its window: " << probe.ask("windows") << "\n" << output(1);

    const uint32_t box = windowOf("QMessageBox");
    const uint32_t window = windowOf("stackedWidget");  // the main window's
    ASSERT_NE(box, 0u);
    ASSERT_NE(window, 0u);
    qvTEST::XClient x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    auto place = [&x](uint32_t id) {
        const std::vector<uint32_t> order = x.stackingOrder();
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    // The window is shown (mapped) and raised first; the box is raised over it after that.
    EXPECT_TRUE(qvTEST::eventually([&] { return place(box) > place(window); }, 60s, 50ms))
        << "box at " << place(box) << ", window at " << place(window) << " (bottom first)";
    EXPECT_EQ(probe.ask("close QMessageBox"), "ok");
    EXPECT_TRUE(first.wait(30s)) << output(1);
}

// The window already shown under the box (the service was lost while the user had it open): a
// second start raises it, and the box goes back over it. The real box and the real window of
// this program, on the part's display.
TEST(ServiceBoxStackingTest, AWindowAlreadyShownThatASecondStartRaisesStaysUnderTheBox) {
    QV_REQUIRE_X_SERVER();
    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::MainMenu window(session, nullptr, &account, nullptr);
    window.clearOnboardingPending();  // signed in: a second start shows the window itself
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    qvTEST::XClient x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    auto above = [&x](WId top, WId under) {
        const std::vector<uint32_t> order = x.stackingOrder();
        const auto place = [&order](WId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
        return place(top) < static_cast<long>(order.size()) && place(top) > place(under);
    };
    bool boxOnTop = false;
    qvTEST::ModalDialogCloser closer([&](QWidget* box) {
        if (!QTest::qWaitForWindowExposed(box)) return;
        window.handleSystemMessage(qvUI::SystemMessages::kShowMeMessage, 0);
        boxOnTop = QTest::qWaitFor([&] { return above(box->winId(), window.winId()); }, 10000);
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    qvUI::showCriticalBox("Quenvar error", qvUI::Application::Impl::serviceRequiredText());
    EXPECT_EQ(closer.closed().size(), 1);
    EXPECT_TRUE(boxOnTop);
}

}  // namespace
