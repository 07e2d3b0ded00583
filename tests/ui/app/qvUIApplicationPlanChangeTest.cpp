// A plan change while the window is open, as a person meets it: the real application object
// signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with
// trayer, the window and its switch clicked with xdotool. The usage answer changes the plan, which
// brings a new region list and the client's after-sign-in step again. Its own part: one
// application object a process.
#include <gtest/gtest.h>

#include <QLabel>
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

// The usage answer of a plan: "data_limit" 0 is unlimited.
qvTEST::HttpReply usageOfPlan(const std::string& name, int dataLimit) {
    return qvTEST::accountReply(
        R"({"cycle_start": "2026-12-01", "cycle_end": "2026-12-31", "cycle_up": 1000, "cycle_down": 5000,
            "lifetime_up": 7000, "lifetime_down": 90000,
            "plan_summary": {"plan_name": ")" + name + R"(", "data_limit": )" + std::to_string(dataLimit) +
        R"(, "data_limit_unit": "MB"}, "subscriber_usage_refresh": 120, "is_rewardable": true,
            "is_upgradable": true, "is_marketable": false, "has_recurring_data": true, "enforce_edge_access": false})");
}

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
