// The main window object: what construction leaves, hiding on deactivation, the event rules,
// the about page, placement, the request error check and the button reset.
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QValidator>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "qvACCReward.h"
#include "qvAPIRequest.h"
#include "qvAPIResponder.h"
#include "qvNETHttpPostRequest.h"
#include "qvTESTEventually.h"
#include "qvUIWindowTasks.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenuTestSupport.h"

namespace {

using qvUITest::MainMenuTest;

QStringList pageNames(QStackedWidget* stack) {
    QStringList names;
    for (int i = 0; i < stack->count(); ++i) names << stack->widget(i)->objectName();
    return names;
}

TEST_F(MainMenuTest, ConstructionLeavesAFramelessPanelOnItsMapPages) {
    EXPECT_EQ(menu->size(), QSize(346, 457));
    EXPECT_EQ(menu->minimumSize(), menu->maximumSize());
    EXPECT_EQ(menu->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_EQ(menu->windowTitle(), "Quenvar VPN");
    EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->free_map_page);
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_map_page);
    EXPECT_EQ(menu->map->parentWidget(), ui->free_map_page);
    EXPECT_EQ(menu->map->size(), QSize(339, 295));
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
    EXPECT_EQ(pageNames(ui->plan_menus).mid(ui->plan_menus->count() - 3),
              QStringList({"free_plans", "paid_plans", "no_internet_page"}));
    EXPECT_EQ(pageNames(ui->paid_stackedWidget).mid(ui->paid_stackedWidget->count() - 5),
              QStringList({"paid_graph_adtracker", "paid_map_page", "paid_loading_page", "torrent_within_region",
                           "torrent_without_region"}));
    EXPECT_EQ(pageNames(ui->free_reward_stackedWidget).mid(ui->free_reward_stackedWidget->count() - 6),
              QStringList({"free_reward_love", "free_reward_email", "free_reward_device", "free_reward_region",
                           "free_reward_twitter", "free_reward_use"}));
    ASSERT_NE(ui->connect_to_api_proxy_spinner->movie(), nullptr);
    EXPECT_EQ(ui->connect_to_api_proxy_spinner->movie()->state(), QMovie::Running);
    EXPECT_EQ(ui->free_reward_list->iconSize(), QSize(28, 28));
    EXPECT_TRUE(ui->version_label->text().startsWith("Quenvar VPN "));
}

TEST_F(MainMenuTest, ConstructionSetsTheFlagsAndRewardLabels) {
    EXPECT_FALSE(menu->freePlan);
    EXPECT_TRUE(menu->onboardingPending);
    EXPECT_TRUE(menu->menuActionFlag);
    EXPECT_FALSE(menu->firstUse);
    EXPECT_FALSE(menu->torrentRegion);
    EXPECT_FALSE(menu->registerFlowActive);
    EXPECT_FALSE(menu->loginFlowActive);
    EXPECT_FALSE(menu->homeSelected);
    EXPECT_FALSE(menu->regionSwitchInProgress);
    EXPECT_FALSE(menu->reconnectInProgress);
    EXPECT_FALSE(menu->updateWaiting);
    EXPECT_EQ(menu->usagePercent, 0);
    EXPECT_EQ(menu->bandwidthWarningCount, 0);
    EXPECT_EQ(menu->overBandwidthCount, 0);
    EXPECT_FALSE(menu->featureCounters.received());
    EXPECT_TRUE(menu->rewards.rewards().empty());

    EXPECT_EQ(menu->rewardTitleLabels.size(), 8u);
    EXPECT_EQ(menu->rewardDescriptionLabels.size(), 8u);
    EXPECT_EQ(menu->rewardTitleLabels.at(qvACC::kRewardAddDevice), ui->free_reward_add_device_v3_title);
    EXPECT_EQ(menu->rewardDescriptionLabels.at(qvACC::kRewardReferringSubscriber), ui->free_reward_love_description);
    EXPECT_EQ(menu->rewardTitleLabels.at(qvACC::kRewardConfirmedSubscriber), ui->free_reward_email_title);
    for (const char* none : {qvACC::kRewardTwitterFollow, qvACC::kRewardLoveQuenvar, qvACC::kRewardFacebookLike}) {
        EXPECT_EQ(menu->rewardTitleLabels.at(none), nullptr) << none;
        EXPECT_EQ(menu->rewardDescriptionLabels.at(none), nullptr) << none;
    }
}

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(menu.get()));
        QSignalSpy clicked(p.button, &QPushButton::clicked);
        QTest::keyClick(menu.get(), Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
    }
}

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
    EXPECT_NE(menu->lastEventType, QEvent::WindowDeactivate);
}

TEST_F(MainMenuTest, EnterAfterAStatusTipIsSwallowedUntilAnotherEventPasses) {
    QStatusTipEvent tip("tip");
    QApplication::sendEvent(menu.get(), &tip);
    EXPECT_EQ(menu->lastEventType, QEvent::StatusTip);
    for (int i = 0; i < 2; ++i) {
        QEvent enter(QEvent::Enter);
        EXPECT_TRUE(QApplication::sendEvent(menu.get(), &enter));
        EXPECT_EQ(menu->lastEventType, QEvent::StatusTip);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu.get(), &leave);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(menu.get(), &enter);
    EXPECT_EQ(menu->lastEventType, QEvent::Enter);
}

TEST_F(MainMenuTest, HoveringForgotPasswordShowsAPointingHand) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(ui->forgot_btn, &enter);
    EXPECT_TRUE(menu->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(menu->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui->forgot_btn, &leave);
    EXPECT_EQ(menu->cursor().shape(), Qt::ArrowCursor);
}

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

TEST_F(MainMenuTest, ClosingAboutOverTheWelcomePageHandsOverToOnboarding) {
    ui->stackedWidget->setCurrentWidget(ui->welcomePage);
    menu->about();
    QSignalSpy started(menu.get(), &qvUI::MainMenu::onboardingStarted);
    menu->on_closeButton_clicked();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(started.count(), 1) << "onboarding is pending: the dialog starts loading";
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->welcomePage);
}

TEST_F(MainMenuTest, SetLocationIgnoresItsArguments) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (QPoint asked : {QPoint(0, 0), QPoint(500, 500)}) {
        menu->setLocation(asked.x(), asked.y());
        EXPECT_EQ(menu->geometry(), QRect(available.x() + available.width() - 20 - 346,
                                          available.y() + available.height() - 20 - 457, 346, 457));
    }
}

// A request whose reply the test makes: status, API errors and transfer result.
class ScriptedRequest : public qvAPI::Request, public qvAPI::Responder {
public:
    ScriptedRequest(int network, int http, std::string body) : network_(network), http_(http), body_(std::move(body)) {}
    qvAPI::EndpointPtr endpoint() const override { return qvAPI::Endpoint::forVersion(3)->append("scripted"); }
    std::string name() const override { return "Scripted"; }
    qvNET::HttpRequestPtr buildHttpRequest() override { return std::make_shared<qvNET::HttpPostRequest>(); }
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr&) override {
        if (gate.valid()) gate.wait();
        auto response = std::make_shared<qvNET::HttpResponse>();
        response->setNetworkCode(network_);
        response->setHttpStatus(http_);
        response->onBodyData(body_.data(), body_.size());
        response->finish();
        return response;
    }

    // The request answers itself; not owning, so it is no cycle.
    std::shared_ptr<qvAPI::Responder> asResponder() { return std::shared_ptr<qvAPI::Responder>(std::shared_ptr<void>(), this); }

    std::shared_future<void> gate;  // when set, the reply waits for it

private:
    int network_, http_;
    std::string body_;
};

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
        {"HTTP error is not a failure here", 0, 500, "", false, nullptr},
        {"bad reply is not a failure here", 0, 200, "not json", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<ScriptedRequest>(c.network, c.http, c.body);
        request->setResponder(request->asResponder());
        request->perform();
        QSignalSpy session(menu.get(), &qvUI::MainMenu::invalidAPISession);
        EXPECT_EQ(menu->checkForRequestErrors(request->networkCode(), *request), c.failed);
        ASSERT_EQ(session.count(), c.sessionMessage != nullptr ? 1 : 0);
        if (c.sessionMessage != nullptr) {
            EXPECT_EQ(session.at(0).at(0).toString(), c.sessionMessage);
        }
    }
}

// The window's requests: a completion runs while the window lives and never after it closed them.
TEST(WindowTasks, CompletionsRunOnlyWhileOpen) {
    qvUI::WindowTasks tasks;
    std::atomic<int> handled{0};
    auto handler = [&handled](ScriptedRequest&) { ++handled; };
    auto done = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    done->setResponder(done->asResponder());
    ASSERT_TRUE(tasks.start(done, handler));
    ASSERT_TRUE(qvTEST::eventually([&] { return handled == 1; }));

    std::promise<void> release;
    auto late = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    late->gate = release.get_future().share();
    late->setResponder(late->asResponder());
    ASSERT_TRUE(tasks.start(late, handler));
    ASSERT_TRUE(qvTEST::eventually([&] { return late->task()->isRunning(); }));
    const qvCOR::AsyncTaskPtr running = late->task()->shared_from_this();
    tasks.close();  // the window goes away while the request still runs
    EXPECT_TRUE(running->isCancelled());
    release.set_value();
    running->waitForCompletion();
    EXPECT_EQ(handled, 1) << "the late completion was dropped";
    EXPECT_FALSE(tasks.start(done, handler)) << "closed: nothing starts";
}

// A request started to run to its end is not cancelled by close(); only its handler is dropped.
TEST(WindowTasks, ARequestStartedToRunToItsEndOutlivesCloseUnheard) {
    qvUI::WindowTasks tasks;
    std::atomic<int> handled{0};
    std::promise<void> release;
    auto request = std::make_shared<ScriptedRequest>(0, 200, R"({"return_code": {"0": "ok"}})");
    request->gate = release.get_future().share();
    request->setResponder(request->asResponder());
    ASSERT_TRUE(tasks.start(request, [&handled](ScriptedRequest&) { ++handled; },
                            qvUI::WindowTasks::OnClose::RunToEnd));
    ASSERT_TRUE(qvTEST::eventually([&] { return request->task()->isRunning(); }));
    const qvCOR::AsyncTaskPtr running = request->task()->shared_from_this();
    tasks.close();
    EXPECT_FALSE(running->isCancelled());
    release.set_value();
    running->waitForCompletion();
    EXPECT_EQ(handled, 0);
}

// Work another thread (the service link, a watcher) hands in through whileOpen: close() waits
// for the work running at that moment, so the owner's members stay valid while it runs, and
// nothing runs after it.
TEST(WindowTasks, CloseWaitsForWorkRunningElsewhereAndDropsWhatComesLater) {
    qvUI::WindowTasks tasks;
    std::atomic<int> runs{0};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const auto report = tasks.whileOpen([&](int times) {
        if (runs.fetch_add(times) == 0) {
            entered.set_value();
            gate.wait();
        }
    });
    std::thread reporter([&] { report(1); });
    entered.get_future().wait();
    auto closed = std::async(std::launch::async, [&] { tasks.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "close() returned while the work still ran";
    release.set_value();
    closed.get();
    reporter.join();
    EXPECT_FALSE(tasks.isOpen());
    std::thread([&] { report(5); }).join();
    report(5);
    EXPECT_EQ(runs, 1) << "nothing runs after close()";
}

// post() carries work to the GUI thread in posting order, also from work on another thread,
// and drops what is still queued when the tasks close.
TEST(WindowTasks, PostedWorkRunsOnTheGuiThreadInOrderOnlyWhileOpen) {
    qvUI::WindowTasks tasks;
    std::vector<std::pair<int, bool>> ran;  // (order, on the GUI thread)
    const std::thread::id gui = std::this_thread::get_id();
    const auto reported = tasks.whileOpen([&] {
        for (int i = 1; i <= 3; ++i) tasks.post([&, i] { ran.emplace_back(i, std::this_thread::get_id() == gui); });
    });
    std::thread(reported).join();
    EXPECT_TRUE(ran.empty()) << "posted work never runs inside post()";
    ASSERT_TRUE(qvTEST::eventually([&] {
        QCoreApplication::processEvents();
        return ran.size() == 3;
    }));
    EXPECT_EQ(ran, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}}));

    tasks.post([&] { ran.emplace_back(4, true); });
    tasks.close();
    QCoreApplication::processEvents();
    tasks.post([&] { ran.emplace_back(5, true); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3u) << "work queued before close() and posted after it is dropped";
}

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
    const char* texts[] = {"Email me the download links", "Copy && Paste the link", "Resend Confirmation Email",
                           "Resend Confirmation Email"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->text(), texts[i]);
        EXPECT_TRUE(buttons[i]->isEnabled());
        EXPECT_EQ(buttons[i]->styleSheet(), qvUI::kButtonNormalStyle);
    }
}

TEST_F(MainMenuTest, MenusAttachToTheHeaderButtons) {
    QMenu settings, regions;
    menu->installSettingsMenu(&settings);
    menu->installRegionMenu(&regions);
    EXPECT_EQ(ui->settings->menu(), &settings);
    EXPECT_EQ(ui->regions->menu(), &regions);
}

}  // namespace
