// The tray menu controller's usage presentation: what each usage report does to the main window,
// the tray menu, the pop-ups and the data allowance's two queries.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <vector>

#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvUIFakeTimer.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUISettings.h"
#include "qvUIUsagePoll.h"
#include "ui_qvUIMainMenu.h"

namespace {

// Builds a report with every field the presentation reads, and always sets it upgradable, so cases
// that need a plan that cannot upgrade clear the flag afterwards. The used figure is in bytes:
// 420000000 against a 500 MB limit reads as 420 MB, 84%. A limit of 0 with an empty unit is how
// these tests give an unlimited plan.
qvACC::BandwidthUsage report(int64_t limit, const char* unit, int64_t used, bool enforced = false,
                             const char* plan = "Free") {
    qvACC::BandwidthUsage usage;
    usage.setPlanName(plan);
    usage.setDataLimit(limit);
    usage.setDataLimitUnit(unit);
    usage.setCycleDown(used);
    usage.setEnforceEdgeAccess(enforced);
    usage.setIsUpgradable(true);
    return usage;
}

// Wires one main window and one menu controller to a shared session, account, settings and
// notification manager, and starts in the signed-in layout.
class UsagePresentationTest : public ::testing::Test {
protected:
    // Order matters here: the manager exists before the controller that takes its raw pointer, and
    // the window exists before it is set as mainMenu, which happens before setupMenu builds the
    // tray menu. The onboarding variable is set before the window is built.
    UsagePresentationTest() {
        qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
        // The manager takes ownership of the fake timer, and no test here fires it.
        auto timer = std::make_unique<qvTEST::FakeOneShotTimer>();
        notifications = std::make_unique<qvUI::NotificationManager>(std::move(timer));
        window = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        // Aliases the window's generated form, so it stays valid only while window lives.
        ui = window->ui;
        menu = std::make_unique<qvUI::MenuController>(session, nullptr, nullptr, account, settings, notifications.get(),
                                                     nullptr);
        menu->mainMenu = window.get();
        menu->setupMenu();
        menu->setSignedInLayout(true);
    }
    // Lifts suppression and cancels pop-ups first. It then destroys the controller before the
    // window it points at. Usage reports change the process-wide refresh interval, so it is put
    // back to 60 s here to keep it out of later tests.
    ~UsagePresentationTest() override {
        notifications->setSuppressed(false);
        notifications->cancelAll();
        menu.reset();
        window.reset();
        qvUI::setUsageRefreshSeconds(60);
    }

    // Returns the first tray action whose text starts with prefix, or nullptr. A prefix match is
    // used because the usage line carries changing numbers.
    QAction* entry(const QString& prefix) const {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text().startsWith(prefix)) return action;
        }
        return nullptr;
    }
    // Returns an empty string when the tray has no usage line.
    QString usageLine() const {
        QAction* action = entry("Your usage:");
        return action ? action->text() : QString();
    }
    // Whether the tray menu offers "Upgrade now".
    bool upgradeShown() const {
        // An entry that exists but is hidden counts as not shown.
        QAction* upgrade = entry("Upgrade now");
        return upgrade != nullptr && upgrade->isVisible();
    }
    // The plan pages' state as before the account's first report: no warning or lock shown yet.
    void startPlanOver() {
        // Clears what the window uses to decide whether a warning or lock page was already shown.
        // The next report then counts as the account's first.
        qvUI::AccountState& state = session.state();
        state.usage.reset();
        state.homeSelected = false;
        state.bandwidthWarningCount = 0;
        state.overBandwidthCount = 0;
    }
    // True when an action pop-up went up since the last call (it holds the manager suppressed).
    bool popupShown() {
        // Treats suppression as the sign that an action pop-up went up, then clears it and cancels
        // everything. A second call in a row therefore returns false unless another report came in
        // between.
        const bool shown = notifications->isSuppressed();
        notifications->setSuppressed(false);
        notifications->cancelAll();
        return shown;
    }

    // Members are destroyed in reverse order, so account, session and settings outlive the window
    // and controller built from them.
    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    qvUI::Settings settings;
    std::unique_ptr<qvUI::NotificationManager> notifications;
    std::unique_ptr<qvUI::MainMenu> window;
    Ui_qvUIMainMenu* ui = nullptr;
    std::unique_ptr<qvUI::MenuController> menu;
    // Captures log lines for the whole test, so the log checks see what the reports wrote.
    qvTEST::LogCapture log;
};

// 420000000 bytes of 500 MB is 84%, which leaves 80 MB. The first report brings the warning page
// and one pop-up. The second counts as the second warning and has no pop-up. A third report leaves
// both the page and the count alone.
TEST_F(UsagePresentationTest, EightyPercentWarnsOnTheFirstTwoReportsAndPopsUpOnce) {
    const qvACC::BandwidthUsage usage = report(500, "MB", 420000000);
    menu->onUpdateBandwidthStatus(usage);
    EXPECT_EQ(usageLine(), "Your usage: 420 MB of 500 MB (84%)");
    EXPECT_EQ(menu->usagePercent(), 84);
    EXPECT_EQ(window->usagePercent(), 84);
    EXPECT_TRUE(window->freePlan());
    EXPECT_EQ(ui->plan_menus->currentWidget(), ui->free_plans);
    EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->free_bandwidth_warning_page);
    EXPECT_EQ(ui->bandwidth_warning_title->text(), "You've used <html><b>84</b></html>% of your data");
    EXPECT_TRUE(ui->bandwidth_warning_msg->text().contains("<html><b>500 MB </b></html>"));
    EXPECT_EQ(ui->graph_usage_subtitle->text(), "Your Pellin VPN includes <b>500 MB</b>");
    EXPECT_EQ(ui->graph_usage_monthly->text(), "500 MB");
    EXPECT_EQ(ui->graph_usage_total->text(), "420 MB");
    EXPECT_EQ(ui->graph_usage_remaining->text(), "80 MB");
    EXPECT_EQ(ui->ad_tracker_text->text(), "For ad tracker blocking:");
    EXPECT_EQ(ui->menu_planname->text(), "Free");
    EXPECT_EQ(ui->menu_planname->styleSheet(), "QLabel{ color: #777777; font: bold 24px;}");
    EXPECT_TRUE(popupShown());
    // The pending action the pop-up's button will run; the test checks the value as it stands.
    EXPECT_EQ(menu->pendingAction, 2);
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Bandwidth Usage: 84% of 500 MB used"));

    menu->onUpdateBandwidthStatus(usage);
    EXPECT_EQ(window->bandwidthWarningCount(), 2);
    EXPECT_FALSE(popupShown()) << "the pop-up comes with the first warning only";

    // Moving away from the warning page shows whether a third report would bring it back.
    ui->free_stackedWidget->setCurrentWidget(ui->free_map_page);
    menu->onUpdateBandwidthStatus(usage);
    EXPECT_EQ(window->bandwidthWarningCount(), 2);
    EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->free_map_page) << "no third warning";
    EXPECT_FALSE(popupShown());
    EXPECT_FALSE(menu->isOverBandwidth());
}

// The unit is accepted in lower case. 1600000000 bytes shows as 1 GB, so the 1.6 is cut down to
// whole gigabytes, and the remainder also reads 1 GB. 80% is still enough for the warning page.
TEST_F(UsagePresentationTest, GigabytePlansCountInWholeGigabytes) {
    menu->onUpdateBandwidthStatus(report(2, "gb", 1600000000));
    EXPECT_EQ(usageLine(), "Your usage: 1 GB of 2 GB (80%)");
    EXPECT_EQ(ui->graph_usage_total->text(), "1 GB");
    EXPECT_EQ(ui->graph_usage_remaining->text(), "1 GB");
    EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->free_bandwidth_warning_page);
}

// Each case sends 2100000000 bytes on a 2 GB plan, which is 105%, and the line shows it capped at
// 100%. Enforced cases go to the lock page, emit overbandwidth once, disable the VPN button and
// count one over-bandwidth. The case that is not enforced keeps the button and shows the plain
// over-allowance page. A pop-up appears only while connected.
TEST_F(UsagePresentationTest, TheEndOfTheAllowance) {
    const struct {
        const char* name;
        bool connected;
        bool enforced;
        // A pointer to a member of the generated form, so each case names its expected page; it is
        // applied with ->* to the live form.
        QWidget* Ui_qvUIMainMenu::*page;
        bool popup;
        bool stopped;
    } cases[] = {
        {"connected, enforced", true, true, &Ui_qvUIMainMenu::free_oxbel_over_bandwidth_page, true, true},
        {"connected, not enforced", true, false, &Ui_qvUIMainMenu::free_over_bandwidth_page, true, false},
        {"disconnected, enforced", false, true, &Ui_qvUIMainMenu::free_oxbel_over_bandwidth_page, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startPlanOver();  // each case locks as the first of the run
        // An enforced case disables the button, so it is enabled again for each case to be checked
        // from the same start.
        ui->menu_vpn_btn->setEnabled(true);
        if (c.connected) {
            menu->connected();
        } else {
            menu->disconnected();
        }
        // Created after the connection change, so it counts only what this report emits.
        QSignalSpy stops(menu.get(), &qvUI::MenuController::overbandwidth);
        menu->onUpdateBandwidthStatus(report(2, "gb", 2100000000, c.enforced));
        EXPECT_EQ(usageLine(), "Your usage: 2 GB of 2 GB (100%)");
        EXPECT_EQ(ui->graph_usage_remaining->text(), "0 MB") << "0 MB even for a plan in gigabytes";
        EXPECT_EQ(ui->free_stackedWidget->currentWidget(), ui->*(c.page));
        EXPECT_EQ(popupShown(), c.popup);
        EXPECT_EQ(stops.count(), c.stopped ? 1 : 0);
        EXPECT_EQ(menu->isOverBandwidth(), c.enforced);
        EXPECT_EQ(ui->menu_vpn_btn->isEnabled(), !c.enforced);
        EXPECT_EQ(window->overBandwidthCount(), c.enforced ? 1 : 0);
    }
}

// An unlimited report switches to the paid pages, moves the map into the paid map page and sets
// the usage percent to 0. The map overlay is shown on the first unlimited report and on an
// unlimited report after a limited one, but not when unlimited follows unlimited.
TEST_F(UsagePresentationTest, UnlimitedPlansShowThePaidPages) {
    qvACC::BandwidthUsage unlimited = report(0, "", 90000000000);
    unlimited.setIsUpgradable(false);
    menu->onUpdateBandwidthStatus(unlimited);
    EXPECT_EQ(usageLine(), "Your usage: unlimited");
    EXPECT_FALSE(window->freePlan());
    EXPECT_TRUE(window->homeSelected());
    EXPECT_EQ(ui->plan_menus->currentWidget(), ui->paid_plans);
    EXPECT_EQ(window->map->parentWidget(), ui->paid_map_page);
    EXPECT_EQ(ui->ad_tracker_text->text(), "Ad tracker blocking is:");
    EXPECT_EQ(window->usagePercent(), 0);
    EXPECT_FALSE(ui->map_overlay_page->isHidden()) << "the first unlimited report shows the map";
    EXPECT_FALSE(menu->isOverBandwidth());
    EXPECT_FALSE(upgradeShown()) << "no feature status yet (TheUpgradeEntryWaitsForWhatItDependsOn)";

    // The overlay is hidden by hand so the next step shows whether the report shows it again.
    ui->map_overlay_page->hide();
    menu->onUpdateBandwidthStatus(unlimited);
    EXPECT_TRUE(ui->map_overlay_page->isHidden()) << "unlimited after unlimited: no showMap";

    menu->onUpdateBandwidthStatus(report(500, "MB", 1000000));
    EXPECT_TRUE(window->freePlan());
    menu->onUpdateBandwidthStatus(unlimited);
    EXPECT_FALSE(ui->map_overlay_page->isHidden()) << "unlimited after limited shows the map";
}

// The usage and feature polls refresh the window in either order. On the free plan the ad
// tracker line ("For ad tracker blocking:") keeps offering the upgrade, whatever the feature
// status says; on an unlimited plan it tells the feature's state.
TEST_F(UsagePresentationTest, TheAdTrackerLineStaysThePlansFromOneRefreshToTheNext) {
    qvACC::FeatureRequest off;
    off.feature("ad_tracker_blocking").on = false;
    qvACC::FeatureRequest on;
    on.feature("ad_tracker_blocking").on = true;
    const struct {
        const char* name;
        qvACC::BandwidthUsage usage;
        const qvACC::FeatureRequest& features;
        const char* label;
        const char* value;
    } cases[] = {
        {"free plan, blocking off", report(500, "MB", 1000000), off, "For ad tracker blocking:", "Upgrade Now"},
        {"free plan, blocking on", report(500, "MB", 1000000), on, "For ad tracker blocking:", "Upgrade Now"},
        {"unlimited, blocking off", report(0, "", 1000000, false, "Unlimited"), off, "Ad tracker blocking is:",
         "Disabled"},
        {"unlimited, blocking on", report(0, "", 1000000, false, "Unlimited"), on, "Ad tracker blocking is:",
         "Enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two refreshes in both orders, so that neither the previous case nor this case's first
        // refresh can leave the expected value behind.
        for (int refresh = 0; refresh < 2; ++refresh) {
            menu->onUpdateBandwidthStatus(c.usage);
            menu->onUpdateFeatureStatus(c.features);
            EXPECT_EQ(ui->ad_tracker_text_value->text().toStdString(), c.value) << "usage, then features";
            menu->onUpdateFeatureStatus(c.features);
            menu->onUpdateBandwidthStatus(c.usage);
            EXPECT_EQ(ui->ad_tracker_text_value->text().toStdString(), c.value) << "features, then usage";
        }
        // The label depends on the plan alone; the feature status only changes the value next to
        // it.
        EXPECT_EQ(ui->ad_tracker_text->text().toStdString(), c.label);
    }
}

// The tray's "Upgrade now" and the window's ad-tracker line after the account's answers so far,
// in the order they came (AccountState::upgradeOffered and AccountState::feature). A paid plan
// that cannot be upgraded is offered the torrent upgrade only once its feature status says
// torrents are off: until the status has come, nothing is known of its torrents, so the tray
// offers nothing and the window says "Loading...".
TEST_F(UsagePresentationTest, TheUpgradeEntryWaitsForWhatItDependsOn) {
    qvACC::BandwidthUsage paid = report(0, "", 1000000, false, "Unlimited");
    paid.setIsUpgradable(false);
    qvACC::BandwidthUsage upgradablePaid = report(0, "", 1000000, false, "Unlimited");
    const qvACC::BandwidthUsage free = report(500, "MB", 1000000);
    qvACC::FeatureRequest torrentsOn;
    torrentsOn.feature("bittorrent").on = true;
    qvACC::FeatureRequest torrentsOff;
    torrentsOff.feature("bittorrent").on = false;
    // One answer: a usage report or a feature status.
    struct Answer {
        const qvACC::BandwidthUsage* usage;
        const qvACC::FeatureRequest* features;
    };
    const Answer freeUsage{&free, nullptr}, paidUsage{&paid, nullptr}, upgradableUsage{&upgradablePaid, nullptr};
    const Answer on{nullptr, &torrentsOn}, off{nullptr, &torrentsOff};
    const struct {
        const char* name;
        std::vector<Answer> answers;
        bool upgrade;
        const char* adTrackerValue;
    } cases[] = {
        {"paid, usage first, no features yet", {paidUsage}, false, "Loading..."},
        {"paid, usage, then torrents on", {paidUsage, on}, false, "Disabled"},
        {"paid, usage, then torrents off", {paidUsage, off}, true, "Disabled"},
        {"paid, torrents on, then usage", {on, paidUsage}, false, "Disabled"},
        {"paid, torrents off, then usage", {off, paidUsage}, true, "Disabled"},
        {"free, then paid, no features yet", {freeUsage, paidUsage}, false, "Loading..."},
        {"free, usage first, no features yet", {freeUsage}, true, "Upgrade Now"},
        {"free, torrents on", {freeUsage, on}, true, "Upgrade Now"},
        {"paid that can upgrade, no features yet", {upgradableUsage}, true, "Loading..."},
        {"paid that can upgrade, torrents on", {upgradableUsage, on}, true, "Disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's session so that each case starts with no report and no feature
        // status.
        session.end();  // a new account: no report, no feature status
        for (const Answer& answer : c.answers) {
            if (answer.usage != nullptr) menu->onUpdateBandwidthStatus(*answer.usage);
            if (answer.features != nullptr) menu->onUpdateFeatureStatus(*answer.features);
        }
        EXPECT_EQ(upgradeShown(), c.upgrade);
        EXPECT_EQ(ui->ad_tracker_text_value->text().toStdString(), c.adTrackerValue);
    }
    // With a feature status and no usage report yet, the entry stays hidden even though torrents
    // are off.
    session.end();
    menu->onUpdateFeatureStatus(torrentsOff);
    EXPECT_FALSE(upgradeShown()) << "features first, no usage yet: the entry says \"Loading...\"";
}

// A report with an empty plan name is logged and dropped. The earlier 20% report stays on show,
// and the broken report's 300 s refresh is not taken, so the interval stays at 60.
TEST_F(UsagePresentationTest, AReportWithoutAPlanNameChangesNothing) {
    menu->onUpdateBandwidthStatus(report(500, "MB", 100000000));
    qvACC::BandwidthUsage broken = report(500, "MB", 480000000, false, "");
    broken.setUsageRefresh(300);
    menu->onUpdateBandwidthStatus(broken);
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Bad server response. Keep stale values..."));
    EXPECT_EQ(menu->usagePercent(), 20);
    EXPECT_EQ(usageLine(), "Your usage: 100 MB of 500 MB (20%)");
    EXPECT_EQ(qvUI::usageRefreshSeconds(), 60);
}

// The server's interval is clamped: 120 is kept, zero and negative values fall back to 60, and
// 2^40 is capped at 86400 s, one day.
TEST_F(UsagePresentationTest, TheReportSetsTheRefreshIntervalSafely) {
    const struct {
        int64_t fromServer;
        int seconds;
    } cases[] = {{120, 120}, {0, 60}, {-1, 60}, {int64_t(1) << 40, 86400}};
    for (const auto& c : cases) {
        qvACC::BandwidthUsage usage = report(500, "MB", 1000000);
        usage.setUsageRefresh(c.fromServer);
        menu->onUpdateBandwidthStatus(usage);
        EXPECT_EQ(qvUI::usageRefreshSeconds(), c.seconds) << c.fromServer;
    }
}

// The pop-up that tells an account's usage and offers it the upgrade goes with the account: a
// sign-out closes it, and the pop-ups it held back may show again. One that went before stays gone.
TEST_F(UsagePresentationTest, ASignOutClosesTheAccountsUsagePopUp) {
    qvACC::VPN::Account alice;
    alice.setSubscriberID(qvACC::SubscriberID("alice@example.com"));
    session.begin(alice);
    menu->onUpdateBandwidthStatus(report(500, "MB", 420000000));
    ASSERT_TRUE(notifications->isSuppressed());
    // Looks for a visible top-level window that has a push button and a header label with that
    // object name. qWaitFor keeps processing events until this holds or the wait times out.
    const auto usagePopUp = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->findChild<QPushButton*>() != nullptr &&
                window->findChild<QLabel*>("m_headerLabel") != nullptr) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(usagePopUp));
    // Ending the session lifts the suppression the pop-up held and closes the pop-up.
    session.end();
    EXPECT_FALSE(notifications->isSuppressed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !usagePopUp(); }));
}

// A cancelAll leaves the action pop-up and its suppression in place. Only its button ends them:
// with pending action 1 the click emits turnOnVPN once and lifts suppression. A fresh warning
// while the window is on screen brings no pop-up.
TEST_F(UsagePresentationTest, TheActionPopUpWaitsForItsButton) {
    menu->onUpdateBandwidthStatus(report(500, "MB", 420000000));
    ASSERT_TRUE(notifications->isSuppressed());
    notifications->cancelAll();  // anybody else's: the pop-up stays
    EXPECT_TRUE(notifications->isSuppressed());

    QSignalSpy connects(menu.get(), &qvUI::MenuController::turnOnVPN);
    menu->pendingAction = 1;
    menu->onActionGrowlClicked();
    EXPECT_FALSE(notifications->isSuppressed());
    EXPECT_EQ(connects.count(), 1);

    // The window must be exposed, not just shown, before the next report is judged against it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    startPlanOver();  // the warning page may show again
    menu->onUpdateBandwidthStatus(report(500, "MB", 420000000));
    EXPECT_FALSE(notifications->isSuppressed()) << "no pop-up while the window shows the same";
}

}  // namespace
