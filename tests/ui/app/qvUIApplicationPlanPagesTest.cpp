// The page the window shows after a plan change, as a person meets it: the real application
// object signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h) and
// connected, under Xvfb with trayer, the window's tabs clicked with xdotool, the next usage poll
// bringing the other plan. What the person sees is read from the screen: the map's four bubbles
// and its pin lie over the plan pages, and are seen on the map's page alone. Its own part: one
// application object a process.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

constexpr int kStepMs = 20000;          // for one thing a step waits for, on a busy machine
// Of a picture's own pixels, the share the screen shows where it stands when it is drawn there:
// the map's pictures show 0.4 to 0.75 (the texts over them cover the rest), under 0.01 when not.
constexpr double kSeen = 0.25;
const char kMapDrawn[] = "the map's bubbles and pin";
const char kNothingOver[] = "nothing over it";

struct Plan {
    const char* name;
    int dataLimit;  // MB; 0: unlimited
};
const Plan kFree{"Free", 500};
const Plan kFreePlus{"Free Plus", 1000};
const Plan kUnlimited{"Unlimited", 0};
const Plan kUnlimitedPlus{"Unlimited Plus", 0};

qvTEST::HttpReply usageOfPlan(const Plan& plan) { return qvUITest::usageOfPlan(plan.name, plan.dataLimit); }

class PlanPagesTest : public qvUITest::SignedInClientFixture {
protected:
    Ui_qvUIMainMenu* form() { return app().mainMenu.ui; }

    int afterSignInSteps() {
        int count = 0;
        for (const std::string& line : log->messages("ui")) count += line == "===onVPNAfterLogin===";
        return count;
    }
    // The next usage poll answers with the plan: once its report has come (polls run side by
    // side, and one still out would bring its plan after the next), the window names it (and, for
    // a new name, once the plan's region list has been applied, which goes over the window's look
    // again).
    void pollBrings(const Plan& plan) {
        server->setReply("/v2/subscriber_usage", usageOfPlan(plan));
        const bool named = form()->menu_planname->text() == plan.name;
        const int before = afterSignInSteps();
        QSignalSpy reports(&app().bandwidth, &qvUI::BandwidthController::updateBandwidthStatus);
        app().bandwidth.performBandwidthRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, kStepMs)) << trace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form()->menu_planname->text() == plan.name; }, kStepMs)) << trace();
        if (!named) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return afterSignInSteps() > before; }, kStepMs)) << trace();
        }
    }

    // The pictures of the map's overlay that are seen on the screen where they stand.
    std::string mapPicturesSeen(std::string* shares) {
        int seen = 0;
        const std::vector<QWidget*> pictures = {form()->bubble_top_left_image, form()->bubble_top_right_image,
                                                form()->bubble_bottom_left_image, form()->bubble_bottom_right_image,
                                                form()->map_pin_image};
        for (QWidget* picture : pictures) {
            const double share = qvUITest::seenOnScreen(picture);
            seen += share >= kSeen;
            *shares += picture->objectName().toStdString() + " " + std::to_string(share) + " ";
        }
        if (seen == static_cast<int>(pictures.size())) return kMapDrawn;
        if (seen == 0) return kNothingOver;
        return std::to_string(seen) + " of the map's pictures";
    }
    // What the window shows: its plan stack's page, the tab underlined, and what of the map is seen.
    std::string shows(std::string* shares) {
        const bool free = form()->plan_menus->currentWidget() == form()->free_plans;
        QStackedWidget* stack = free ? form()->free_stackedWidget : form()->paid_stackedWidget;
        std::string tabs;
        const std::vector<QPushButton*> freeTabs = {form()->free_home, form()->free_usage, form()->free_rewards,
                                                    form()->free_upgrade};
        const std::vector<QPushButton*> paidTabs = {form()->paid_home, form()->paid_adtracker};
        for (QPushButton* tab : free ? freeTabs : paidTabs) {
            if (tab->styleSheet().contains("underline")) tabs += (tabs.empty() ? "" : "+") + tab->objectName().toStdString();
        }
        std::string shown = stack->currentWidget()->objectName().toStdString() + ", tab " + tabs + ", " +
                            mapPicturesSeen(shares);
        // The map's ad-tracker line, where the map shows.
        if (stack->currentWidget() == (free ? form()->free_map_page : form()->paid_map_page)) {
            shown += ", \"" + (form()->ad_tracker_text->text() + " " + form()->ad_tracker_text_value->text()).toStdString() +
                     "\"";
        }
        return shown;
    }
    // Waits until the window shows that, as the screen shows it.
    void expectShown(const std::string& expected) {
        std::string shares;
        const bool shown = QTest::qWaitFor(
            [&] {
                shares.clear();
                return shows(&shares) == expected;
            },
            kStepMs);
        shares.clear();
        EXPECT_TRUE(shown) << "shows: " << shows(&shares) << "\nseen: " << shares;
    }
};

// Connected, the window open on one plan's page, clicked to it; the next usage poll brings the
// other plan. The window then shows one page, whole: the one the user was on where the new plan
// has it, the new plan's home page otherwise (the home tab is the only page both plans have),
// with the map's bubbles and pin on the map's page and nowhere else.
TEST_F(PlanPagesTest, AfterAPlanChangeTheWindowShowsThePageTheUserWasOnOrHome) {
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
    const std::string freeHome =
        std::string("free_map_page, tab free_home, ") + kMapDrawn + ", \"For ad tracker blocking: Upgrade Now\"";
    const std::string paidHome =
        std::string("paid_map_page, tab paid_home, ") + kMapDrawn + ", \"Ad tracker blocking is: Disabled\"";
    const auto page = [](const char* page, const char* tab) {
        return std::string(page) + ", tab " + tab + ", " + kNothingOver;
    };

    const struct {
        const char* name;
        Plan from;
        QPushButton* tab;     // clicked on the first plan
        std::string before;   // what the window shows then
        Plan to;
        std::string after;    // what it shows once the poll brought the plan
    } cases[] = {
        // In this order, each plan's stack keeps the page the case before left it on: the free
        // plan's usage page, then its rewards page, lie under the next change to the free plan.
        {"free home, to the paid plan", kFree, form()->free_home, freeHome, kUnlimited, paidHome},
        {"free usage, to the paid plan", kFree, form()->free_usage, page("free_graph_usage_page", "free_usage"),
         kUnlimited, paidHome},
        {"paid home, to the free plan", kUnlimited, form()->paid_home, paidHome, kFree, freeHome},
        {"free rewards, to the paid plan", kFree, form()->free_rewards, page("free_reward_page", "free_rewards"),
         kUnlimited, paidHome},
        {"paid ad trackers, to the free plan", kUnlimited, form()->paid_adtracker,
         page("paid_graph_adtracker", "paid_adtracker"), kFree, freeHome},
        {"free upgrade, to the paid plan", kFree, form()->free_upgrade, page("free_upgrade_page", "free_upgrade"),
         kUnlimited, paidHome},
        {"free usage, to another free plan: the page stays", kFree, form()->free_usage,
         page("free_graph_usage_page", "free_usage"), kFreePlus, page("free_graph_usage_page", "free_usage")},
        {"paid ad trackers, to another paid plan: the page stays", kUnlimited, form()->paid_adtracker,
         page("paid_graph_adtracker", "paid_adtracker"), kUnlimitedPlus,
         page("paid_graph_adtracker", "paid_adtracker")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(pollBrings(c.from));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.tab->isVisible() && c.tab->isEnabled(); }, kStepMs));
        // The click has come before the poll: a tab whose page already shows changes nothing, and
        // a click still on its way would meet the other plan's tab bar where the tab stood.
        QSignalSpy clicked(c.tab, &QPushButton::clicked);
        qvUITest::click(c.tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.isEmpty(); }, kStepMs)) << trace();
        expectShown(c.before);

        ASSERT_NO_FATAL_FAILURE(pollBrings(c.to));
        EXPECT_EQ(form()->menu_planname->text().toStdString(), c.to.name);
        expectShown(c.after);
        EXPECT_TRUE(app().mainMenu.isVisible());
    }
    EXPECT_EQ(calls, Strings()) << "the connection left as it is";
}

}  // namespace
