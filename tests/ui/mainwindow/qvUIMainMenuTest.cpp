// The main window object: what construction leaves, hiding on deactivation, the event rules,
// the about page, placement, the request error check and the button reset. (Its requests run
// through qvUI::WindowTasks, tested with ui/base.)
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QValidator>

#include "qvACCReward.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenuTestSupport.h"
#include "qvUIPageStatus.h"
#include "qvUIRewardsPanel.h"
#include "qvUIScriptedRequest.h"

namespace {

using qvUITest::MainMenuTest;

// Collects the object names of a stack's pages in index order. The tests below compare only the
// last few names, via mid(count - n), so pages the form placed earlier in each stack do not affect
// the check.
QStringList pageNames(QStackedWidget* stack) {
    QStringList names;
    for (int i = 0; i < stack->count(); ++i) names << stack->widget(i)->objectName();
    return names;
}

// Checks the window as built: a fixed size, frameless, with both plan stacks on their map pages
// and the map widget parented to the free map page.
TEST_F(MainMenuTest, ConstructionLeavesAFramelessPanelOnItsMapPages) {
    EXPECT_EQ(menu->size(), QSize(346, 457));
    // A minimum size equal to the maximum size means the window cannot be resized.
    EXPECT_EQ(menu->minimumSize(), menu->maximumSize());
    EXPECT_EQ(menu->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_EQ(menu->windowTitle(), "Quenvar VPN");
    EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->free_map_page);
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_map_page);
    EXPECT_EQ(menu->map->parentWidget(), ui->free_map_page);
    EXPECT_EQ(menu->map->size(), QSize(339, 295));
    // Each pointer is cast to QWidget* so the braced list has a single element type for the
    // range-for loop.
    for (QWidget* hidden : {static_cast<QWidget*>(menu->map), static_cast<QWidget*>(ui->map_overlay_page),
                            static_cast<QWidget*>(ui->in_app_notification), static_cast<QWidget*>(ui->regions),
                            static_cast<QWidget*>(ui->region_arrow), static_cast<QWidget*>(ui->top_arrow),
                            static_cast<QWidget*>(ui->bottom_arrow)}) {
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    }
    // The header moved 10 pixels up; settings became a direct child of the window.
    EXPECT_EQ(ui->settings->parentWidget(), menu.get());
    // Every page added again ends its stack in the order added.
    EXPECT_EQ(pageNames(ui->stackedWidget).mid(ui->stackedWidget->count() - 5),
              QStringList({"loginPage", "welcomePage", "registerPage", "aboutPage", "menuPage"}));
    // Pages added again go to the end of their stack, so the tail of each stack lists them in the
    // order they were added.
    EXPECT_EQ(pageNames(ui->plan_menus).mid(ui->plan_menus->count() - 3),
              QStringList({"free_plans", "paid_plans", "no_internet_page"}));
    EXPECT_EQ(pageNames(ui->paid_stackedWidget).mid(ui->paid_stackedWidget->count() - 5),
              QStringList({"paid_graph_adtracker", "paid_map_page", "paid_loading_page", "torrent_within_region",
                           "torrent_without_region"}));
    EXPECT_EQ(pageNames(ui->free_reward_stackedWidget).mid(ui->free_reward_stackedWidget->count() - 6),
              QStringList({"free_reward_love", "free_reward_email", "free_reward_device", "free_reward_region",
                           "free_reward_twitter", "free_reward_use"}));
    // ASSERT stops the test here, so a null movie is never dereferenced on the next line.
    ASSERT_NE(ui->connect_to_api_proxy_spinner->movie(), nullptr);
    EXPECT_EQ(ui->connect_to_api_proxy_spinner->movie()->state(), QMovie::Running);
    EXPECT_EQ(ui->free_reward_list->iconSize(), QSize(28, 28));
    EXPECT_TRUE(ui->version_label->text().startsWith("Quenvar VPN "));
}

// Checks the session flags and counters right after construction: onboarding is pending,
// everything else is off or zero, and no feature counters or rewards have been received yet.
TEST_F(MainMenuTest, ConstructionSetsTheFlagsAndRewardLabels) {
    EXPECT_FALSE(menu->freePlan());
    EXPECT_TRUE(menu->onboardingPending());
    EXPECT_FALSE(menu->firstUse());
    EXPECT_FALSE(menu->torrentRegion());
    EXPECT_FALSE(menu->homeSelected());
    EXPECT_FALSE(menu->regionSwitchInProgress());
    EXPECT_FALSE(menu->updateWaiting());
    EXPECT_EQ(menu->usagePercent(), 0);
    EXPECT_EQ(menu->bandwidthWarningCount(), 0);
    EXPECT_EQ(menu->overBandwidthCount(), 0);
    EXPECT_FALSE(menu->session().state().featureCounters.received());
    EXPECT_TRUE(menu->session().state().rewards.rewards().empty());

    // The panel maps reward ids to their title and description labels. Both maps hold eight
    // entries, and some ids point at specific form labels.
    const auto& titles = menu->rewardsPanel().rewardTitleLabels();
    const auto& descriptions = menu->rewardsPanel().rewardDescriptionLabels();
    EXPECT_EQ(titles.size(), 8u);
    EXPECT_EQ(descriptions.size(), 8u);
    EXPECT_EQ(titles.at(qvACC::kRewardAddDevice), ui->free_reward_add_device_v3_title);
    EXPECT_EQ(descriptions.at(qvACC::kRewardReferringSubscriber), ui->free_reward_love_description);
    EXPECT_EQ(titles.at(qvACC::kRewardConfirmedSubscriber), ui->free_reward_email_title);
    // These three reward ids have no labels: both lookups return null.
    for (const char* none : {qvACC::kRewardTwitterFollow, qvACC::kRewardLoveQuenvar, qvACC::kRewardFacebookLike}) {
        EXPECT_EQ(titles.at(none), nullptr) << none;
        EXPECT_EQ(descriptions.at(none), nullptr) << none;
    }
}

// Each text goes through both validators, and only the exact QValidator::Acceptable result counts
// as accepted. For example, "+49 30 1234567" must pass the phone validator and fail the email one.
TEST_F(MainMenuTest, ValidatorsAcceptAddressesAndPhoneNumbers) {
    const struct {
        const char* text;
        bool email, phone;
    } cases[] = {
        {"someone@example.org", true, false},
        {"someone@example", false, false},
        {"1 (415) 555-0123", false, true},
        {"415-555-0123 x12", false, true},
        {"+49 30 1234567", false, true},
        {"0049-30-1234", false, true},
        {"123", false, false},
    };
    // The same text and position variables go to both validate() calls, which take them by
    // reference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(ui->free_reward_update_email_address->validator()->validate(text, position) == QValidator::Acceptable,
                  c.email);
        EXPECT_EQ(ui->free_reward_send_sms_phone->validator()->validate(text, position) == QValidator::Acceptable,
                  c.phone);
    }
}

// Pressing Return on the login or register page must click that page's own button exactly once.
TEST_F(MainMenuTest, ReturnOnTheSignInAndAccountPagesClicksTheirButtons) {
    const struct {
        QWidget* page;
        QPushButton* button;
    } pages[] = {{ui->loginPage, ui->login_signin_btn}, {ui->registerPage, ui->register_signup_btn}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page->objectName().toStdString());
        ui->stackedWidget->setCurrentWidget(p.page);
        showWindow();
        menu->activateWindow();
        // The key click reaches the window only once it is active, so the test waits for
        // activation before pressing Return.
        ASSERT_TRUE(QTest::qWaitForWindowActive(menu.get()));
        // The spy is created after showing and activating the window, so it counts only the click
        // caused by the key press.
        QSignalSpy clicked(p.button, &QPushButton::clicked);
        QTest::keyClick(menu.get(), Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
    }
}

// Deactivation hides the window only after the event handler returns. sendEvent comes back with
// the window still visible, and the next processEvents hides it and emits hideMenu once.
TEST_F(MainMenuTest, DeactivationHidesAfterTheEventAndSignalsOnce) {
    showWindow();
    QSignalSpy hidden(menu.get(), &qvUI::MainMenu::hideMenu);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(menu.get(), &deactivate);
    EXPECT_TRUE(menu->isVisible()) << "still shown while the event is handled";
    EXPECT_EQ(hidden.count(), 0);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_NE(menu->lastEventType(), QEvent::WindowDeactivate);
}

// After a StatusTip event, Enter events are consumed: sendEvent returns true and the recorded last
// event type stays StatusTip, however many Enters arrive. A Leave in between lifts this, so the
// next Enter is recorded.
TEST_F(MainMenuTest, EnterAfterAStatusTipIsSwallowedUntilAnotherEventPasses) {
    QStatusTipEvent tip("tip");
    QApplication::sendEvent(menu.get(), &tip);
    EXPECT_EQ(menu->lastEventType(), QEvent::StatusTip);
    for (int i = 0; i < 2; ++i) {
        QEvent enter(QEvent::Enter);
        EXPECT_TRUE(QApplication::sendEvent(menu.get(), &enter));
        EXPECT_EQ(menu->lastEventType(), QEvent::StatusTip);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu.get(), &leave);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(menu.get(), &enter);
    EXPECT_EQ(menu->lastEventType(), QEvent::Enter);
}

// Hovering the forgot-password button sets a pointing-hand cursor on the window itself, not on the
// button. Leaving the button restores the arrow cursor.
TEST_F(MainMenuTest, HoveringForgotPasswordShowsAPointingHand) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(ui->forgot_btn, &enter);
    EXPECT_TRUE(menu->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(menu->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui->forgot_btn, &leave);
    EXPECT_EQ(menu->cursor().shape(), Qt::ArrowCursor);
}

// With no page remembered, the first close leaves the stack where it is. about() remembers the
// current page, and calling it a second time while already on About must not overwrite that with
// aboutPage; otherwise closing would return to About instead of the login page.
TEST_F(MainMenuTest, AboutRemembersThePageItReplaces) {
    ui->stackedWidget->setCurrentWidget(ui->loginPage);
    menu->on_closeButton_clicked();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->loginPage) << "nothing remembered: the stack stays";

    menu->about();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->aboutPage);
    menu->about();  // again on the about page: the earlier page stays remembered
    menu->on_closeButton_clicked();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->loginPage);
    EXPECT_TRUE(menu->isVisible());
}

// The welcome page's buttons are the way to sign in: closing About over it keeps the window there
// (onboarding pending or not) and starts no onboarding.
TEST_F(MainMenuTest, ClosingAboutOverTheWelcomePageStaysThere) {
    ui->stackedWidget->setCurrentWidget(ui->welcomePage);
    menu->about();
    QSignalSpy started(menu.get(), &qvUI::MainMenu::onboardingStarted);
    menu->on_closeButton_clicked();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->welcomePage);
}

// The window is placed at the bottom-right of the primary screen's available area, 20 pixels in
// from each edge, whatever the arguments are. On a 1920x1080 area at the origin it lands at (1554,
// 603) with size 346x457.
TEST_F(MainMenuTest, SetLocationIgnoresItsArguments) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (QPoint asked : {QPoint(0, 0), QPoint(500, 500)}) {
        menu->setLocation(asked.x(), asked.y());
        EXPECT_EQ(menu->geometry(), QRect(available.x() + available.width() - 20 - 346,
                                          available.y() + available.height() - 20 - 457, 346, 457));
    }
}

// A nonzero network code fails on its own. Otherwise a non-200 status, a body that is not JSON, or
// a body with no return code fails. Return codes 20, 21 and 3304 also emit invalidAPISession with
// the code's message, while other nonzero codes fail without a signal.
TEST_F(MainMenuTest, CheckForRequestErrors) {
    const struct {
        const char* name;
        int network, http;
        const char* body;
        bool failed;
        const char* sessionMessage;  // null: no invalidAPISession
    } cases[] = {
        {"transfer failed", 7, 0, "", true, nullptr},
        {"success", 0, 200, R"({"return_code": {"0": "ok"}})", false, nullptr},
        {"session expired (20)", 0, 200, R"({"return_code": {"20": "Session expired"}})", true, "Session expired"},
        {"session invalid (21)", 0, 200, R"({"return_code": {"21": "Not signed in"}})", true, "Not signed in"},
        {"session gone (3304)", 0, 200, R"({"return_code": {"3304": "Gone"}})", true, "Gone"},
        {"other API error", 0, 200, R"({"return_code": {"22": "Other"}})", true, nullptr},
        {"HTTP error", 0, 500, "", true, nullptr},
        {"an answer that is no JSON", 0, 200, "not json", true, nullptr},
        {"an answer without a return code", 0, 200, R"({"data": {}})", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted request answers itself. The check follows perform() directly, with no
        // waiting, so its codes and body must already be set when perform() returns.
        auto request = std::make_shared<qvUITest::ScriptedRequest>(c.network, c.http, c.body);
        request->setResponder(request->asResponder());
        request->perform();
        // The spy is created after perform(), so it counts only signals raised by
        // checkForRequestErrors.
        QSignalSpy session(menu.get(), &qvUI::MainMenu::invalidAPISession);
        EXPECT_EQ(menu->checkForRequestErrors(request->networkCode(), *request), c.failed);
        // ASSERT stops this case before session.at(0) could be read from an empty spy.
        ASSERT_EQ(session.count(), c.sessionMessage != nullptr ? 1 : 0);
        if (c.sessionMessage != nullptr) {
            EXPECT_EQ(session.at(0).at(0).toString(), c.sessionMessage);
        }
    }
}

// timerDone() only schedules the reset: the buttons still read "Copied" until processEvents runs
// it. After that, each of the four buttons has its own text back, is enabled again and uses the
// normal style.
TEST_F(MainMenuTest, TheResetTimerRestoresTheRewardButtons) {
    QPushButton* buttons[] = {ui->free_reward_add_device_v3_email, ui->free_reward_love_copy_and_paste,
                              ui->free_reward_email_resend, ui->free_reward_add_device_v3_resend};
    for (QPushButton* button : buttons) {
        button->setText("Copied");
        button->setEnabled(false);
        button->setStyleSheet("QPushButton{ background-color: #777777; }");
    }
    menu->timerDone();
    EXPECT_EQ(ui->free_reward_email_resend->text(), "Copied") << "the reset runs on a later turn";
    QApplication::processEvents();
    // In a button text, "&&" shows a single ampersand, because a lone "&" would mark a keyboard
    // mnemonic.
    const char* texts[] = {"Email me the download links", "Copy && Paste the link", "Resend Confirmation Email",
                           "Resend Confirmation Email"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->text(), texts[i]);
        EXPECT_TRUE(buttons[i]->isEnabled());
        EXPECT_EQ(buttons[i]->styleSheet(), qvUI::kButtonNormalStyle);
    }
}

// Each installed menu ends up on its header button: settings on the settings button, regions on
// the regions button.
TEST_F(MainMenuTest, MenusAttachToTheHeaderButtons) {
    QMenu settings, regions;
    menu->installSettingsMenu(&settings);
    menu->installRegionMenu(&regions);
    EXPECT_EQ(ui->settings->menu(), &settings);
    EXPECT_EQ(ui->regions->menu(), &regions);
}

}  // namespace
