// The client application as a person meets it: the real application object (started as the
// client starts it, without the link to the service; qvUIApplicationDecisionsTestSupport.h) on a
// private X server with a real notification area (trayer), clicked with xdotool:
//   - the tray menu on the first right click on the docked icon, and right after a left click;
//   - the window's settings button, drawn up once the menu it shares with the tray has closed;
//   - the about page's close button, and what the next connection does to the page shown;
//   - a first start through the accounts site's pages (on the HTTPS stand-in) to the welcome
//     page, About over it, and the onboarding window shown again on its landing page;
//   - the welcome page as the way in when the onboarding dialog cannot be had: without the web
//     dialogs module, when the onboarding page does not load (tried again the next time), and
//     when the accounts site takes the request and never answers (the load's deadline, a fake
//     timer the test fires), the tray icon staying while the page loads;
// Runs in a network namespace of its own: the onboarding page is a closed port on loopback
// unless a test serves it.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvFSShowMe.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTOnboardingSite.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTQt.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIFakeTimer.h"
#include "qvUIOnboardingDialog.h"
#include "qvUIOnboardingWebView.h"
#include "qvUIRealClicks.h"
#include "qvUISystemMessages.h"
#include "qvUIWebDialogs.h"

namespace {

using qvUITest::kLeftButton;
using qvUITest::kRightButton;

class ApplicationClicksTest : public qvUITest::ApplicationFixture {
protected:
    void SetUp() override {
        QV_REQUIRE_DESKTOP();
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

// What the screen shows where the widget stands.
QImage onScreen(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// Runs `step` once the menu is on the screen, from whatever event loop shows it (a button's menu
// runs one of its own, from the button's press to the menu's end); a timer of `owner`.
void onceShown(QObject* owner, QMenu* menu, std::function<void()> step) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [timer, menu, step] {
        if (!menu->isVisible() || menu->windowHandle() == nullptr || !menu->windowHandle()->isExposed()) return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start(50);
}

// The window's settings button opens the tray icon's menu, which the tray opens too. The button is
// drawn pressed only while its own menu shows: once the menu has closed, whichever way it was
// opened (the button, a right click on the tray icon) and closed (an entry of its Settings
// submenu, Escape, a click elsewhere), it is drawn as before any menu, and while the tray shows
// the menu it is drawn up, though it keeps the keyboard focus its first click gave it.
TEST_F(ApplicationClicksTest, TheSettingsButtonIsDrawnUpOnceItsMenuHasClosed) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    ASSERT_TRUE(area.waitForIcon());
    signIn("DE");
    app().showPage(app().mainMenu.ui->menuPage);
    app().mainMenu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    QPushButton* settings = app().mainMenu.ui->settings;
    QMenu* menu = app().menu.menu();
    QImage up;  // as no menu has touched it: once two looks agree, the window is drawn
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage seen = onScreen(settings);
        return std::exchange(up, seen) == seen;
    }));
    int closed = 0;
    QObject::connect(menu, &QMenu::aboutToHide, [&closed] { ++closed; });
    // Beside the window's header, clear of the menu wherever it opens.
    const QPoint elsewhere = app().mainMenu.ui->quenvar_label->mapToGlobal(QPoint(20, 30));

    enum Opener { kButton, kTray };
    enum Closer { kSubmenuEntry, kEscape, kClickElsewhere };
    const struct {
        const char* name;
        Opener opener;
        Closer closer;
    } rounds[] = {
        {"the button, Escape", kButton, kEscape},  // the button has the keyboard focus from here on
        {"the tray, an entry of its Settings submenu", kTray, kSubmenuEntry},
        {"the button, an entry of its Settings submenu", kButton, kSubmenuEntry},
        {"the tray, Escape", kTray, kEscape},
        {"the button, a click elsewhere", kButton, kClickElsewhere},
        {"the tray, a click elsewhere", kTray, kClickElsewhere},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        const int closedBefore = closed;
        bool downWhileShown = false;
        onceShown(&app().mainMenu, menu, [&] {
            downWhileShown = settings->isDown();
            EXPECT_FALSE(menu->geometry().contains(elsewhere));
            if (round.closer == kEscape) qvUITest::pressKey("Escape");
            if (round.closer == kClickElsewhere) qvUITest::clickAt(elsewhere);
        });
        if (round.closer == kSubmenuEntry) {
            qvUITest::clickThroughMenus(&app().mainMenu, {{[menu] { return menu; }, "Settings"},
                                                          {[menu] { return qvUITest::submenu(menu, "Settings"); },
                                                           "Launch at startup"}});
        }
        if (round.opener == kButton) {
            qvUITest::click(settings);
        } else {
            EXPECT_TRUE(area.clickIcon(kRightButton, [&] { return menu->isVisible() || closed > closedBefore; }));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed > closedBefore && !menu->isVisible(); }));
        EXPECT_EQ(downWhileShown, round.opener == kButton) << "drawn pressed while its own menu shows, only then";
        EXPECT_FALSE(settings->isDown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(settings) == up; })) << "drawn as before any menu";
    }
}

// The main window's name, as the X server gives it to a window manager and a task bar.
TEST_F(ApplicationClicksTest, TheWindowIsNamedQuenvarVPN) {
    app().showPage(app().mainMenu.ui->welcomePage);
    app().mainMenu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    QProcess name;
    name.start("xdotool", {"getwindowname", QString::number(app().mainMenu.winId())});
    ASSERT_TRUE(name.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(name.readAllStandardOutput()).trimmed(), "Quenvar VPN");
}

// About opened from the welcome page and closed, then the user signs in: a connection closes an
// about page that shows, and leaves every other page alone.
TEST_F(ApplicationClicksTest, AConnectionLeavesTheSignedInPageAfterAboutWasClosed) {
    app().showPage(app().mainMenu.ui->welcomePage);
    app().mainMenu.about();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    qvUITest::click(app().mainMenu.ui->closeButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().currentPageName() == "welcomePage"; }));

    signIn("DE");
    app().showPage(app().mainMenu.ui->menuPage);  // where the sign-in leaves the user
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

// The accounts site takes the request for its page and never answers. The tray icon stays while
// the page loads; at the load's deadline the welcome page takes over, as for a page that cannot
// load. A click on the icon tries the site again, and the same holds; one more click while that
// page loads brings the welcome page at once.
TEST_F(ApplicationClicksTest, ASilentAccountsSiteGivesTheWelcomePageAtTheLoadsDeadline) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    qvTEST::HttpStandIn site;
    qvTEST::serveOnboardingSite(site, qvTEST::OnboardingSite::Silent);
    qvTEST::trustInQt(site);
    qvTEST::ScopedEnvironment accountsHost{"QV_ACCOUNTS_HOST", qvTEST::onboardingSiteHost(site)};
    onboarding.set(site.httpsUrl("/onboarding?view=Landing"));
    auto* dialog = static_cast<qvUI::OnboardingDialog*>(app().mainMenu.onboardingDialog());
    ASSERT_NE(dialog, nullptr);
    auto* deadline = new qvTEST::FakeOneShotTimer;
    dialog->setLoadDeadlineTimer(std::unique_ptr<qvUI::OneShotTimer>(deadline));
    emit app().reachability.connectionAvailable();
    ASSERT_TRUE(app().logins.isLoggedOut());

    app().welcome();  // a signed-out first start
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requests("https").size() >= 1; }, 20000))
        << "the site holds the page's request";
    ASSERT_TRUE(deadline->active);
    EXPECT_EQ(deadline->interval, qvUI::OnboardingDialog::kLoadDeadlineMs);
    EXPECT_TRUE(app().tray.isIconVisible()) << "the tray icon stays while the page loads";
    EXPECT_TRUE(area.waitForIcon());
    EXPECT_FALSE(app().mainMenu.isVisible());
    EXPECT_FALSE(dialog->isVisible());
    deadline->fire();
    EXPECT_TRUE(windowShows("welcomePage"));
    EXPECT_TRUE(app().tray.isIconVisible());

    app().mainMenu.hide();
    ASSERT_TRUE(area.waitForIcon());
    ASSERT_TRUE(area.clickIcon(kLeftButton, [&] { return deadline->starts == 2; })) << "the page is tried again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requests("https").size() >= 2; }, 20000));
    EXPECT_TRUE(app().tray.isIconVisible()) << "the tray icon stays while the page loads";
    EXPECT_TRUE(area.waitForIcon());
    EXPECT_FALSE(app().mainMenu.isVisible());
    ASSERT_TRUE(area.clickIcon(kLeftButton, [&] { return deadline->starts == 3; }));
    EXPECT_TRUE(windowShows("welcomePage")) << "a click while the page loads";
    ASSERT_TRUE(deadline->active) << "the page is tried anew";
    deadline->fire();
    EXPECT_TRUE(windowShows("welcomePage"));
    EXPECT_TRUE(app().tray.isIconVisible());
    site.releaseStalled();
}

// The accounts site's onboarding pages on the HTTPS stand-in: the onboarding address is its page
// for a user who has an account, one link to the site's finish page filling the window.
class OnboardingSiteClicksTest : public ApplicationClicksTest {
protected:
    void SetUp() override {
        ApplicationClicksTest::SetUp();
        if (IsSkipped()) return;
        qvTEST::serveOnboardingSite(site);
        qvTEST::trustInQt(site);
        accountsHost.set(qvTEST::onboardingSiteHost(site));
        onboarding.set(landing());
    }

    std::string landing() const { return site.httpsUrl("/onboarding?view=Account"); }
    qvUI::OnboardingWindow* dialog() { return app().mainMenu.onboardingDialog(); }
    // The address the onboarding window's page shows.
    std::string shownAddress() {
        auto* view = dialog()->findChild<qvUI::OnboardingWebView*>();
        return view != nullptr ? view->url().toString().toStdString() : std::string();
    }
    bool dialogShows(const std::string& address) {
        return QTest::qWaitFor([&] { return dialog()->isVisible() && shownAddress() == address; }, 20000);
    }
    QMenu* helpMenu() { return qvUITest::submenu(app().menu.menu(), "Help"); }

    qvTEST::HttpStandIn site;
    qvTEST::ScopedEnvironment accountsHost{"QV_ACCOUNTS_HOST"};
};

// A first start whose user has an account: the site's finish page hands over to the welcome
// page. From there gear, Help, About and CLOSE come back to the welcome page, and the onboarding
// window, shown again, starts on its landing page rather than on the finish page it last had.
TEST_F(OnboardingSiteClicksTest, ClosingAboutOverTheWelcomePageEndsThereAndOnboardingStartsOnItsLandingPage) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    emit app().reachability.connectionAvailable();
    app().welcome();  // a signed-out first start
    ASSERT_TRUE(dialogShows(landing()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog()));
    qvUITest::click(dialog());  // "I ALREADY HAVE AN ACCOUNT"
    ASSERT_TRUE(windowShows("welcomePage"));
    EXPECT_FALSE(dialog()->isVisible());

    // The gear's menu runs an event loop of its own: the steps are set before the click.
    qvUITest::clickThroughMenus(&app().mainMenu, {{[this] { return app().menu.menu(); }, "Help"},
                                                  {[this] { return helpMenu(); }, "About"}});
    qvUITest::click(app().mainMenu.ui->settings);
    ASSERT_TRUE(windowShows("aboutPage"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    qvUITest::click(app().mainMenu.ui->closeButton);
    EXPECT_TRUE(windowShows("welcomePage"));
    QTest::qWait(300);
    EXPECT_TRUE(app().mainMenu.isVisible()) << "the window stays on the page About covered";
    EXPECT_FALSE(dialog()->isVisible());

    // Away from the window, then the tray icon: the onboarding window comes up on its landing page.
    app().mainMenu.hide();
    ASSERT_TRUE(area.waitForIcon());
    countIconClicks();
    ASSERT_TRUE(area.clickIcon(kLeftButton, iconClicked(1)));
    EXPECT_TRUE(dialogShows(landing())) << "shows " << shownAddress();
}

// The onboarding page does not load (first: nothing listens at its address): the window's welcome
// page takes over at once and the tray icon is back. The next way in tries the site again: a left
// click on the icon (still down: the welcome page again), then, once the site answers, a second
// start's show-me brings up the onboarding window.
TEST_F(OnboardingSiteClicksTest, AnOnboardingPageThatCannotLoadHandsOverToTheWelcomePageAndIsTriedAgain) {
    qvUITest::NotificationArea area;
    ASSERT_TRUE(area.ready());
    onboarding.set("http://127.0.0.1:9/onboarding");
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return started.count() == 2; })) << "the page is tried again";
    EXPECT_TRUE(windowShows("welcomePage"));
    EXPECT_TRUE(app().tray.isIconVisible());

    onboarding.set(landing());  // the site is back
    app().mainMenu.hide();
    const std::string name = "QV_TEST_SHOWME_" + std::to_string(::getpid());
    app().mainMenu.systemMessages().listen(name);
    ASSERT_TRUE(qvFS::postShowMe(name));
    EXPECT_TRUE(dialogShows(landing())) << "shows " << shownAddress();
    EXPECT_EQ(started.count(), 4) << "launched, then loaded";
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
    app().showPage(app().mainMenu.ui->welcomePage);
    app().mainMenu.about();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    qvUITest::click(app().mainMenu.ui->closeButton);
    EXPECT_TRUE(windowShows("welcomePage"));
    QTest::qWait(200);
    EXPECT_TRUE(app().mainMenu.isVisible());
}

}  // namespace
