// The main window's web requests that a person starts with a click (the upgrade and account
// links, also from the tray menu; the Facebook post; both resend buttons; the social reward
// reports), clicked with xdotool under Xvfb while the HTTPS stand-in holds the request without
// an answer: the GUI thread keeps running (a timer of its own ticks while the request is under
// way), the button shows its busy state meanwhile and takes no second click (two more clicks
// send nothing), and once the stand-in lets the request go the window ends as after any failed
// request: a page opens once (unsigned), a resend button is back and its page says why. And a
// resend the server takes says "Confirmation email sent!" only then.
#include <QAction>
#include <QLabel>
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
#include "qvUIMainMenuProbe.h"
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
        QV_REQUIRE_CLICKS();
        MainMenuWebTest::SetUp();
        graph.set(server->httpsHost());
        qvUI::MainMenuProbe::setFreePlan(*menu, true);
        qvUI::MainMenuProbe::setFacebookAccessToken(*menu, "fb-token-1");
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
    QMenu* helpMenu() {
        for (QAction* action : trayMenu.menu()->actions()) {
            if (action->menu() && action->text() == "Help") return action->menu();
        }
        return nullptr;
    }
    // Opens the tray menu's Help submenu; the middle of its entry on the screen.
    QPoint onTrayHelpEntry(const QString& text) {
        QMenu* help = helpMenu();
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
    bool buttonSays(QPushButton* button, const QString& text, bool enabled) const {
        return button->text() == text && button->isEnabled() == enabled;
    }
    // Both resend buttons sending (whichever was clicked), and no reset pending.
    bool resendBusy() const {
        return buttonSays(ui->free_reward_add_device_v3_resend, "Sending...", false) &&
               buttonSays(ui->free_reward_email_resend, "Sending...", false) && !menu->buttonResetTimer.isActive();
    }
    // The held resend failed: both buttons back and both pages saying why.
    bool resendFailed() const {
        for (QPushButton* button : {ui->free_reward_add_device_v3_resend, ui->free_reward_email_resend}) {
            if (!buttonSays(button, "Resend Confirmation Email", true)) return false;
        }
        for (QLabel* status : {ui->free_reward_add_device_v3_status, ui->free_reward_email_status}) {
            if (!status->text().contains("Network Error: (NET")) return false;
        }
        return true;
    }

    // A held request gives up after this long at the latest (the test lets it go long before).
    qvTEST::ScopedEnvironment stallLimit{"QV_HTTP_STALL_SECONDS", "5"};
    qvTEST::ScopedEnvironment graph{"QV_FACEBOOK_GRAPH_HOST"};
    qvTEST::ScopedEnvironment twitter{"QV_TWITTER_HOST", "twitter.test.invalid"};
    qvUI::Settings settings;
    QMenu regions;
    qvUI::MenuController trayMenu{session, nullptr, &regions, account, settings, nullptr, nullptr};
};

TEST_F(HeldRequestTest, TheWindowKeepsRunningWhileARequestIsHeld) {
    const struct {
        const char* name;
        const char* path;      // the request the stand-in holds
        const char* finished;  // logged once the request is over
        std::function<QPoint()> open;  // shows what is clicked; where it is on the screen
        std::function<bool()> busy;    // true while the request runs
        std::function<bool()> done;    // true once it has ended, as a failed request ends
        std::function<QPoint()> again;  // where a second click goes while it runs (none: not tried)
        int opens;                      // pages handed to the browser in the end
    } cases[] = {
        {"upgrade button", "/v2/get_auto_login_token", "/v2/get_auto_login_token ==> ",
         [this] { return onFreePage(ui->free_upgrade_page, ui->upgrade_btn); },
         [this] { return qvTEST::openedUrls().isEmpty() && buttonSays(ui->upgrade_btn, "Opening...", false); },
         [this] {
             return lastOpened() == QString(kAccounts) + "/upgrade" && buttonSays(ui->upgrade_btn, "UPGRADE NOW", true);
         },
         [this] { return ui->upgrade_btn->mapToGlobal(ui->upgrade_btn->rect().center()); }, 1},
        {"tray menu's accounts entry", "/v2/get_auto_login_token", "/v2/get_auto_login_token ==> ",
         [this] { return onTrayHelpEntry("Accounts"); },
         [this] { return qvTEST::openedUrls().isEmpty() && menu->isOpeningAccountLink(); },
         [this] { return lastOpened() == QString(kAccounts) + "/"; },
         [this] { return onTrayHelpEntry("Opening..."); }, 1},
        {"Facebook post", "/v2.5/me/feed", "post status",
         [this] {
             ui->free_reward_share_facebook_status->setPlainText("Private at last");
             return onFreePage(ui->free_reward_share_facebook, ui->free_reward_share_facebook_post);
         },
         [this] { return !ui->free_reward_share_facebook_post->isEnabled(); },
         [this] {
             return rewardPage() == "free_reward_share_facebook" && ui->free_reward_share_facebook_post->isEnabled();
         },
         [this] {
             return ui->free_reward_share_facebook_post->mapToGlobal(ui->free_reward_share_facebook_post->rect().center());
         },
         0},
        {"add-device resend", "/v2/request_confirmation_email", "/v2/request_confirmation_email ==> ",
         [this] { return onFreePage(ui->free_reward_add_device_v3, ui->free_reward_add_device_v3_resend); },
         [this] { return resendBusy(); }, [this] { return resendFailed(); },
         [this] {
             return ui->free_reward_add_device_v3_resend->mapToGlobal(ui->free_reward_add_device_v3_resend->rect().center());
         },
         0},
        {"e-mail page resend", "/v2/request_confirmation_email", "/v2/request_confirmation_email ==> ",
         [this] { return onFreePage(ui->free_reward_email, ui->free_reward_email_resend); },
         [this] { return resendBusy(); }, [this] { return resendFailed(); },
         [this] { return ui->free_reward_email_resend->mapToGlobal(ui->free_reward_email_resend->rect().center()); }, 0},
        {"Twitter follow reward", "/v2/subscriber_reward_completed", "/v2/subscriber_reward_completed ==> ",
         [this] { return onFreePage(ui->free_reward_twitter, ui->free_reward_twitter_follow); },
         [this] { return lastOpened() == "https://twitter.test.invalid/intent/follow?screen_name=QuenvarInc"; },
         [] { return true; }, nullptr, 1},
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
        if (c.again) {
            for (int click = 0; click < 2; ++click) qvUITest::clickAt(c.again());
            QTest::qWait(300);
            EXPECT_TRUE(c.busy()) << "busy after more clicks";
        }

        server->releaseStalled();
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.anyMessageContains(c.finished); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor(c.done, 30000));
        QTest::qWait(300);
        EXPECT_EQ(requestsTo(c.path).size(), 1u) << "one click, one request";
        EXPECT_EQ(qvTEST::openedUrls().size(), c.opens) << "pages handed to the browser";
        for (QMenu* open : {trayMenu.menu(), helpMenu()}) {
            if (open != nullptr) open->hide();
        }
    }
}

// The server takes the request: only then does the button say the mail went, until the reset.
TEST_F(HeldRequestTest, AResendTheServerTookSaysSentThenComesBack) {
    menu->timerDone();
    menu->buttonResetTimer.stop();
    QApplication::processEvents();
    server->clearRequests();
    qvUITest::clickAt(onFreePage(ui->free_reward_email, ui->free_reward_email_resend));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return buttonSays(ui->free_reward_email_resend, "Confirmation email sent!", false); }, 20000));
    EXPECT_EQ(requestsTo("/v2/request_confirmation_email").size(), 1u);
    EXPECT_TRUE(ui->free_reward_email_status->text().isEmpty());
    EXPECT_TRUE(menu->buttonResetTimer.isActive());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return buttonSays(ui->free_reward_email_resend, "Resend Confirmation Email", true); }, 10000));
}

}  // namespace
