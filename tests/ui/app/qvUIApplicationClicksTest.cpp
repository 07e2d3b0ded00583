// The client application as a person meets it: the real application object (started as the
// client starts it, without the link to the service; qvUIApplicationDecisionsTestSupport.h) on a
// private X server with a real notification area (trayer), clicked with xdotool:
//   - the tray menu on the first right click on the docked icon, and right after a left click;
//   - the about page's close button, and what the next connection does to the page shown;
//   - the welcome page as the way in when the onboarding dialog cannot be had: without the web
//     dialogs module, and when the onboarding page does not load.
// Runs in a network namespace of its own: the onboarding page is a closed port on loopback.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <unistd.h>

#include <string>

#include "qvFSShowMe.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTQt.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIRealClicks.h"
#include "qvUISystemMessages.h"
#include "qvUIWebDialogs.h"

namespace {

using qvUITest::kLeftButton;
using qvUITest::kRightButton;

class ApplicationClicksTest : public qvUITest::ApplicationFixture {
protected:
    void SetUp() override {
        if (!qvUITest::desktopMissing().empty()) GTEST_SKIP() << qvUITest::desktopMissing();
        QV_REQUIRE_PRIVATE_NETWORK();
        ApplicationFixture::SetUp();
    }

    // Counts the clicks the tray icon reports (from the call on).
    void countIconClicks() {
        QObject::connect(app().tray.trayIcon(), &QSystemTrayIcon::activated, [this] { ++iconClicks_; });
    }
    std::function<bool()> iconClicked(int n) {
        return [this, n] { return iconClicks_ >= n; };
    }
    bool windowShows(const char* page) {
        return QTest::qWaitFor([&] { return app().mainMenu.isVisible() && app().currentPageName() == page; });
    }

    qvTEST::ScopedEnvironment onboarding{"QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding"};

private:
    int iconClicks_ = 0;
};

// The notification area pops the menu up before it reports the right click: the menu must be
// there already, the first time and after a left click too.
TEST_F(ApplicationClicksTest, TheTrayMenuOpensOnTheFirstRightClickAndRightAfterALeftClick) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    ASSERT_TRUE(area.waitForIcon());
    QMenu* trayMenu = app().menu.menu();
    countIconClicks();

    ASSERT_TRUE(area.clickIcon(kRightButton, iconClicked(1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return trayMenu->isVisible(); }, 2000)) << "the first right click";
    trayMenu->hide();

    ASSERT_TRUE(area.clickIcon(kLeftButton, iconClicked(2)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.isVisible(); })) << "a left click opens the window";
    EXPECT_FALSE(trayMenu->isVisible()) << "a left click never shows the menu";

    ASSERT_TRUE(area.clickIcon(kRightButton, iconClicked(3)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return trayMenu->isVisible(); }, 2000)) << "the right click after a left click";
    trayMenu->hide();
}

// About opened from the welcome page and closed, then the user signs in: a connection closes an
// about page that shows, and leaves every other page alone.
TEST_F(ApplicationClicksTest, AConnectionLeavesTheSignedInPageAfterAboutWasClosed) {
    app().showPage("welcomePage");
    app().mainMenu.about();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    qvUITest::click(app().mainMenu.ui->closeButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().currentPageName() == "welcomePage"; }));

    signIn("DE");
    app().showPage("menuPage");  // where the sign-in leaves the user
    connectNow();
    QTest::qWait(100);
    EXPECT_EQ(app().currentPageName(), "menuPage");
    EXPECT_TRUE(app().connections.isConnected());

    // About open when the connection comes up: it closes, back to the signed-in page.
    app().mainMenu.about();
    app().stopVPN();
    emit app().vpn.disconnected();
    connectNow();
    EXPECT_EQ(app().currentPageName(), "menuPage");
}

// The onboarding page does not load (here: nothing listens at its address): the window's welcome
// page takes over at once, the tray icon is back, and a left click on it opens the window
// instead of trying the page again.
TEST_F(ApplicationClicksTest, AnOnboardingPageThatCannotLoadHandsOverToTheWelcomePage) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    emit app().reachability.connectionAvailable();
    ASSERT_TRUE(app().logins.isLoggedOut());
    QSignalSpy started(&app().mainMenu, &qvUI::MainMenu::onboardingStarted);

    app().welcome();  // a signed-out start
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(windowShows("welcomePage"));
    EXPECT_TRUE(app().tray.isIconVisible());

    app().mainMenu.hide();
    ASSERT_TRUE(area.waitForIcon());
    countIconClicks();
    ASSERT_TRUE(area.clickIcon(kLeftButton, iconClicked(1)));
    EXPECT_TRUE(windowShows("welcomePage"));
    EXPECT_EQ(started.count(), 1) << "the page is not tried again";
}

// Without the web dialogs module the welcome page is the way in on every path that would bring
// the onboarding dialog up.
class WithoutWebDialogsTest : public ApplicationClicksTest {
protected:
    void SetUp() override {
        qvUI::registerWebDialogs(nullptr);  // the module is not beside the test programs
        ASSERT_EQ(qvUI::webDialogs(), nullptr);
        ApplicationClicksTest::SetUp();
    }
    void TearDown() override {
        ApplicationClicksTest::TearDown();
        qvUI::registerWebDialogs(linked_);
    }

private:
    qvUI::WebDialogs* const linked_ = qvUI::webDialogs();
};

TEST_F(WithoutWebDialogsTest, ASecondStartShowsTheWelcomePage) {
    app().welcome();  // a signed-out start
    EXPECT_TRUE(windowShows("welcomePage"));
    app().mainMenu.hide();

    const std::string name = "QV_TEST_SHOWME_" + std::to_string(::getpid());
    app().mainMenu.systemMessages().listen(name);
    ASSERT_TRUE(qvFS::postShowMe(name));
    EXPECT_TRUE(windowShows("welcomePage"));
}

TEST_F(WithoutWebDialogsTest, ClosingAboutOverTheWelcomePageKeepsTheWindow) {
    app().showPage("welcomePage");
    app().mainMenu.about();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    qvUITest::click(app().mainMenu.ui->closeButton);
    EXPECT_TRUE(windowShows("welcomePage"));
    QTest::qWait(200);
    EXPECT_TRUE(app().mainMenu.isVisible());
}

}  // namespace
