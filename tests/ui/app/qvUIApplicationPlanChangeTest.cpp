// A plan change while the window is open, as a person meets it: the real application object
// signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with
// trayer, the window and its switch clicked with xdotool. The usage answer changes the plan, which
// brings a new region list and the client's after-sign-in step again. Its own part: one
// application object a process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

using qvUITest::usageOfPlan;

class PlanChangeTest : public qvUITest::SignedInClientFixture {
protected:

    int afterSignInSteps() {
        int count = 0;
        for (const std::string& line : log->messages("ui")) count += line == "===onVPNAfterLogin===";
        return count;
    }
    // What the window's switch and connection line show.
    std::string shown() {
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        return form->menu_vpn_status_on->text().toStdString() + "|" + form->menu_vpn_status_off->text().toStdString() +
               "|" + form->connection_text_value->text().toStdString();
    }
};

// Connected, or switched off, with the window open: the usage answer changes the plan (to
// unlimited and back to the 500 MB plan) when "Your usage" is clicked or the poll asks. Once the
// new plan's region list is in, the window still shows the connection as it is, nothing was
// started or stopped, and a click on the switch does what the switch shows.
TEST_F(PlanChangeTest, AfterAPlanChangeTheWindowShowsTheConnectionAndTheSwitchDoesWhatItShows) {
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
    Ui_qvUIMainMenu* form = app().mainMenu.ui;

    const std::function<void()> clickYourUsage = [&] { qvUITest::click(form->free_usage); };
    const std::function<void()> nextPoll = [&] { app().bandwidth.performBandwidthRequest(); };
    const struct {
        const char* name;
        const char* plan;
        int dataLimit;
        const std::function<void()>& ask;
        bool connected;
        const char* shows;   // the switch's ON and OFF labels and the connection line
        Strings click;       // what a click on the switch then does
    } cases[] = {
        {"connected, to unlimited by Your usage", "Unlimited", 0, clickYourUsage, true, "ON||Secure", {"stop"}},
        {"switched off, back to the 500 MB plan", "Free", 500, nextPoll, false, "|OFF|Not secure", {"start DE last"}},
        {"connected, to unlimited by the poll", "Unlimited", 0, nextPoll, true, "ON||Secure", {"stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.connected, app().connections.isConnected());
        server->setReply("/v2/subscriber_usage", usageOfPlan(c.plan, c.dataLimit));
        const int before = afterSignInSteps();
        c.ask();
        ASSERT_TRUE(QTest::qWaitFor([&] { return afterSignInSteps() > before; }, 20000))
            << "the new plan's region list was applied\n" << trace();
        EXPECT_EQ(form->menu_planname->text().toStdString(), c.plan);
        EXPECT_EQ(shown(), c.shows);
        EXPECT_EQ(calls, Strings()) << "nothing started or stopped";

        qvUITest::click(form->menu_vpn_btn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 20000));
        EXPECT_EQ(calls, c.click);
        if (c.connected) {
            emit app().vpn.disconnected();  // as the controller reports the stop
        } else {
            emit app().vpn.connected();
        }
        calls.clear();
    }
}

}  // namespace

namespace {

// The plan as the usage answers bring it, as the window and the tray show it, and whether the
// region list was asked for again: one decision for both, a reply without a plan name changes
// nothing, and an account's first plan (after a sign-in, also after another account's sign-out)
// is no change. Each report comes by the usage poll (after a sign-in, by the sign-in's own
// request, held until the step) with the window open; what it brought is read from the screen
// and from the tray menu a right click on the icon opens.
TEST_F(PlanChangeTest, OneDecisionOnThePlanForTheWindowAndTheTray) {
    struct Step {
        const char* plan;  // "sign-out": the account signs out and signs in again on the sign-in page
        int dataLimit;
        const char* pages;     // "free", "unlimited": which plan's tab bar the window shows ("none")
        bool regionListAsked;  // by this report
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"A -> A", {{"Free", 500, "free", false}}},
        {"A -> B", {{"Unlimited", 0, "unlimited", true}}},
        {"A -> empty -> B", {{"", 0, "free", false}, {"Unlimited", 0, "unlimited", true}}},
        {"A -> empty -> A", {{"", 0, "free", false}, {"Free", 500, "free", false}}},
        {"sign-out -> B", {{"sign-out", 0, "", false}, {"Unlimited", 0, "unlimited", false}}},
        {"sign-out -> empty -> A", {{"sign-out", 0, "", false}, {"", 0, "none", false}, {"Free", 500, "free", false}}},
    };
    const auto listsAsked = [this] {
        int count = 0;
        for (const std::string& line : log->messages("ui")) count += line == "===performGeoListRequest===";
        return count;
    };
    // Which plan's tab bar the window shows (the right click on the tray icon may have put the
    // window away: as it shows when it comes back).
    const auto pagesShown = [this]() -> std::string {
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        QWidget* window = &app().mainMenu;
        const bool free = form->free_usage->isVisibleTo(window);
        const bool paid = form->paid_adtracker->isVisibleTo(window);
        return free && !paid ? "free" : paid && !free ? "unlimited" : free ? "both" : "none";
    };
    const auto usageLine = [this]() -> std::string {
        QMenu* trayMenu = app().menu.menu();
        EXPECT_TRUE(area->waitForIcon());
        EXPECT_TRUE(area->clickIcon(qvUITest::kRightButton, [trayMenu] { return trayMenu->isVisible(); }));
        std::string line;
        for (QAction* action : trayMenu->actions()) {
            if (action->isVisible() && action->text().startsWith("Your usage:")) line = action->text().toStdString();
        }
        trayMenu->hide();
        return line;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newStart();
        std::vector<std::string> presented;  // the plans of the reports presented, in order
        QObject::connect(&app().bandwidth, &qvUI::BandwidthController::updateBandwidthStatus,
                         [&presented](const qvACC::BandwidthUsage& usage) { presented.push_back(usage.planName()); });
        ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());  // the stand-in's 500 MB plan "Free": A
        // Every usage request of the sign-in and the connect answered (or dropped, older than one drawn).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return presented.size() + olderUsageAnswersDropped() >= requestsTo("/v2/subscriber_usage"); }, 20000))
            << trace();
        bool held = false;  // the step's report is the sign-in's own, held
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.plan);
            if (std::string(step.plan) == "sign-out") {
                ASSERT_NO_FATAL_FAILURE(clickTrayEntry({"Settings", "Sign out (alice@example.com)"}));
                ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, 20000)) << trace();
                emit app().vpn.disconnected();
                server->setReply("/v2/subscriber_usage", qvTEST::held(usageOfPlan(c.steps[1].plan, c.steps[1].dataLimit)));
                Ui_qvUIMainMenu* form = app().mainMenu.ui;
                const int afterSignIn = afterSignInSteps();
                ASSERT_TRUE(QTest::qWaitFor([&] { return form->login_signin_btn->isVisible(); }, 20000));
                form->password_edit->clear();
                QTest::keyClicks(form->password_edit, "secret");
                qvUITest::click(form->login_signin_btn);
                ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, 20000)) << trace();
                ASSERT_TRUE(QTest::qWaitFor([&] { return afterSignInSteps() > afterSignIn; }, 20000))
                    << "the sign-in's own region list applied\n" << trace();
                held = true;
                continue;
            }
            const size_t before = presented.size();
            const int asked = listsAsked();
            if (held) {
                server->releaseStalled();
                held = false;
            } else {
                server->setReply("/v2/subscriber_usage", usageOfPlan(step.plan, step.dataLimit));
                app().bandwidth.performBandwidthRequest();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return presented.size() > before && presented.back() == step.plan; }, 20000))
                << trace();
            EXPECT_EQ(listsAsked() > asked, step.regionListAsked);
            EXPECT_TRUE(QTest::qWaitFor([&] { return pagesShown() == step.pages; }, 20000)) << pagesShown();
            const std::string line = usageLine();
            if (std::string(step.pages) == "unlimited") {
                EXPECT_EQ(line, "Your usage: unlimited");
            } else if (std::string(step.pages) == "none") {
                EXPECT_EQ(line, "Your usage: loading...");
            } else {
                EXPECT_EQ(line.rfind("Your usage: 0 MB of 500 MB", 0), 0u) << line;
            }
        }
    }
}

}  // namespace
