// The Facebook sign-in window as a person meets it: opened from the main window's "Post to
// Facebook" button (clicked with xdotool under Xvfb) on the share page, its page from the HTTPS
// stand-in, then put away with the window's own close control (what a window manager's close
// button sends) or with Escape, which close that window alone: the main window, which made way
// for it, comes back on its page.
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWebView>

#include <functional>
#include <string>

#include "qvTESTPrivateXServer.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIRealClicks.h"

namespace {

class FacebookLoginWindowTest : public qvUITest::MainMenuWebTest {
protected:
    void SetUp() override {
        QV_REQUIRE_CLICKS();
        MainMenuWebTest::SetUp();
        qvTEST::trustInQt(*server);
        qvTEST::HttpReply page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = "<!DOCTYPE html><html><body><h2>Log in to continue</h2><p><input placeholder=\"E-mail\"></p></body></html>";
        server->setReply("/dialog/oauth", page);
        facebookHost.set(server->httpsHost());
        qvUI::MainMenuProbe::setFreePlan(*menu, true);
    }

    // The share page's "Post to Facebook" clicked without a Facebook token: the sign-in window
    // comes up with its page loaded; null when it does not.
    qvUI::FacebookWindow* openSignIn() {
        ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_share_facebook);
        ui->free_reward_share_facebook_status->setPlainText("Private at last");
        ui->free_reward_share_facebook_post->setEnabled(true);
        QApplication::processEvents();
        qvUITest::click(ui->free_reward_share_facebook_post);
        if (!QTest::qWaitFor([&] { return menu->facebookDialog()->isVisible(); }, 10000)) return nullptr;
        qvUI::FacebookWindow* window = menu->facebookDialog();
        auto* view = window->findChild<QWebView*>();
        if (view == nullptr || !QTest::qWaitFor([&] { return view->url().path() == "/dialog/oauth"; }, 20000)) {
            return nullptr;
        }
        // A window manager gives a new window the keyboard; Xvfb has none, so the test does.
        QProcess::execute("xdotool", {"windowfocus", QString::number(window->winId())});
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    }

    qvTEST::ScopedEnvironment facebookHost{"QV_FACEBOOK_WEB_HOST"};
};

TEST_F(FacebookLoginWindowTest, ItsOwnCloseControlAndEscapeCloseItAlone) {
    const struct {
        const char* name;
        std::function<void(qvUI::FacebookWindow*)> close;
    } cases[] = {
        {"the window's close control",
         [](qvUI::FacebookWindow* window) {
             qvTEST::XClient x(qgetenv("DISPLAY").toStdString());
             ASSERT_TRUE(x.ok());
             x.askToClose(static_cast<uint32_t>(window->winId()));
         }},
        {"Escape", [](qvUI::FacebookWindow*) { QProcess::execute("xdotool", {"key", "Escape"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        qvUI::FacebookWindow* window = openSignIn();
        ASSERT_NE(window, nullptr) << "the sign-in window did not come up";
        c.close(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000)) << "the sign-in window stays";
        // The main window made way for the sign-in window; it comes back on the page it showed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "the main window went with it";
        QTest::qWait(300);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(rewardPage(), "free_reward_share_facebook");
    }
}

}  // namespace
