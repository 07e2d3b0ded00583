// The main window's web requests that a person starts with a click (the upgrade and account
// links, also from the tray menu; the Facebook post; both resend buttons; the social reward
// reports), clicked with xdotool under Xvfb while the HTTPS stand-in holds the request without
// an answer: the GUI thread keeps running (a timer of its own ticks while the request is under
// way), the button shows its busy state meanwhile, and once the stand-in lets the request go
// the window ends as after any failed request.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <string>

#include "qvNETCertificateManager.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIMenuController.h"
#include "qvUIRealClicks.h"
#include "qvUISettings.h"

namespace {

const char kAccounts[] = "https://accounts.quenvar.invalid";

class HeldRequestTest : public qvUITest::MainMenuWebTest {
protected:
    static void SetUpTestSuite() {
        MainMenuWebTest::SetUpTestSuite();
        static const bool trusted = [] {
            qvNET::CertificateManager::instance().add("cacert", server->caFile());  // the Graph API's stand-in
            return true;
        }();
        (void)trusted;
    }
    void SetUp() override {
        if (!qvUITest::clicksMissing().empty()) GTEST_SKIP() << qvUITest::clicksMissing();
        MainMenuWebTest::SetUp();
        graph.set(server->httpsHost());
        menu->freePlan = true;
        menu->facebookAccessToken = "fb-token-1";
        trayMenu.setupMenu();
        trayMenu.mainMenu = menu.get();
    }

    // Shows a page of the free plan (a rewards page, or one of its own), scrolled to the button;
    // the button's middle on the screen.
    QPoint onFreePage(QWidget* page, QPushButton* button) {
        if (ui->free_reward_stackedWidget->indexOf(page) >= 0) {
            ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
            ui->free_reward_stackedWidget->setCurrentWidget(page);
        } else {
            ui->free_stackedWidget->setCurrentWidget(page);
        }
        button->show();
        if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(button);
        QApplication::processEvents();
        return button->mapToGlobal(button->rect().center());
    }
    // Opens the tray menu's Help submenu; the middle of its entry on the screen.
    QPoint onTrayHelpEntry(const QString& text) {
        QMenu* help = nullptr;
        for (QAction* action : trayMenu.menu()->actions()) {
            if (action->menu() && action->text() == "Help") help = action->menu();
        }
        EXPECT_NE(help, nullptr);
        if (help == nullptr) return QPoint();
        help->popup(QPoint(40, 40));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
        for (QAction* action : help->actions()) {
            if (action->text() == text) return help->mapToGlobal(help->actionGeometry(action).center());
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return QPoint();
    }
    QString lastOpened() const {
        const QList<QUrl> opened = qvTEST::openedUrls();
        return opened.isEmpty() ? QString() : opened.last().toString();
    }
    bool resendShowsSent(QPushButton* button) const {
        return button->text() == "Confirmation email sent!" && !button->isEnabled();
    }

    // A held request gives up after this long at the latest (the test lets it go long before).
    qvTEST::ScopedEnvironment stallLimit{"QV_HTTP_STALL_SECONDS", "5"};
    qvTEST::ScopedEnvironment graph{"QV_FACEBOOK_GRAPH_HOST"};
    qvTEST::ScopedEnvironment twitter{"QV_TWITTER_HOST", "twitter.test.invalid"};
    qvUI::Settings settings;
    QMenu regions;
    qvUI::MenuController trayMenu{nullptr, &regions, account, settings, nullptr, nullptr};
};

TEST_F(HeldRequestTest, TheWindowKeepsRunningWhileARequestIsHeld) {
    const struct {
        const char* name;
        const char* path;      // the request the stand-in holds
        const char* finished;  // logged once the request is over
        std::function<QPoint()> open;  // shows what is clicked; where it is on the screen
        std::function<bool()> busy;    // true while the request runs
        std::function<bool()> done;    // true once it has ended, as a failed request ends
    } cases[] = {
        {"upgrade button", "/v2/get_auto_login_token", "/v2/get_auto_login_token ==> ",
         [this] { return onFreePage(ui->free_upgrade_page, ui->upgrade_btn); },
         [] { return qvTEST::openedUrls().isEmpty(); },
         [this] { return lastOpened() == QString(kAccounts) + "/upgrade"; }},
        {"tray menu's accounts entry", "/v2/get_auto_login_token", "/v2/get_auto_login_token ==> ",
         [this] { return onTrayHelpEntry("Accounts"); },
         [] { return qvTEST::openedUrls().isEmpty(); },
         [this] { return lastOpened() == QString(kAccounts) + "/"; }},
        {"Facebook post", "/v2.5/me/feed", "post status",
         [this] {
             ui->free_reward_share_facebook_status->setPlainText("Private at last");
             return onFreePage(ui->free_reward_share_facebook, ui->free_reward_share_facebook_post);
         },
         [this] { return !ui->free_reward_share_facebook_post->isEnabled(); },
         [this] {
             return rewardPage() == "free_reward_share_facebook" && ui->free_reward_share_facebook_post->isEnabled();
         }},
        {"add-device resend", "/v2/request_confirmation_email", "/v2/request_confirmation_email ==> ",
         [this] { return onFreePage(ui->free_reward_add_device_v3, ui->free_reward_add_device_v3_resend); },
         [this] { return resendShowsSent(ui->free_reward_add_device_v3_resend) && !menu->buttonResetTimer.isActive(); },
         [this] { return resendShowsSent(ui->free_reward_add_device_v3_resend) && menu->buttonResetTimer.isActive(); }},
        {"e-mail page resend", "/v2/request_confirmation_email", "/v2/request_confirmation_email ==> ",
         [this] { return onFreePage(ui->free_reward_email, ui->free_reward_email_resend); },
         [this] { return resendShowsSent(ui->free_reward_email_resend) && !menu->buttonResetTimer.isActive(); },
         [this] { return resendShowsSent(ui->free_reward_email_resend) && menu->buttonResetTimer.isActive(); }},
        {"Twitter follow reward", "/v2/subscriber_reward_completed", "/v2/subscriber_reward_completed ==> ",
         [this] { return onFreePage(ui->free_reward_twitter, ui->free_reward_twitter_follow); },
         [this] { return lastOpened() == "https://twitter.test.invalid/intent/follow?screen_name=QuenvarInc"; },
         [] { return true; }},
    };
    qvTEST::HttpReply held;
    held.action = qvTEST::HttpReply::Action::Stall;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->timerDone();  // every button back to normal
        menu->buttonResetTimer.stop();
        QApplication::processEvents();
        server->setReply(c.path, held);
        server->clearRequests();
        qvTEST::clearOpenedUrls();
        qvTEST::LogCapture log;
        const QPoint where = c.open();

        bool ticked = false, busy = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (ticked || requestsTo(c.path).empty() || log.anyMessageContains(c.finished)) return;
            ticked = true;
            busy = c.busy();
        });
        ticker.start(20);
        qvUITest::clickAt(where);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticked || log.anyMessageContains(c.finished); }, 20000));
        EXPECT_TRUE(ticked) << "the GUI thread stood still while the request was held";
        EXPECT_TRUE(busy);

        server->releaseStalled();
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.anyMessageContains(c.finished); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor(c.done, 5000));
        EXPECT_EQ(requestsTo(c.path).size(), 1u) << "one click, one request";
    }
}

}  // namespace
