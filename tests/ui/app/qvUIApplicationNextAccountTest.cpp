// A sign-out and the next sign-in, as a person meets it: the real application object signed in
// against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with trayer, the
// window, its tabs, the tray menu and the sign-in page clicked and typed into. The previous
// account's requests still out when it signs out, and what it had drawn, never reach the next
// account's window or tray menu. Its own part: one application object at a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

const char kUsagePath[] = "/v2/subscriber_usage";
const char kRewardsPath[] = "/v3/subscriber_rewards";

qvTEST::HttpReply usageOfPlan(const std::string& name) { return qvUITest::usageOfPlan(name, 500); }

const char kFeaturesPath[] = "/v2/subscriber_features";
const char kCountersPath[] = "/v2/feature_counters";
const char kReferralPath[] = "/v2/subscriber_referral_link";

qvTEST::HttpReply referralLinkOf(const std::string& who) {
    return qvTEST::accountReply(R"({"referral_link": "https://accounts.quenvar.invalid/r/)" + who +
                                R"(", "referral_email_template": "Join )" + who + "\"}");
}

qvTEST::HttpReply rewardsTitled(const std::string& title) {
    return qvTEST::accountReply(R"({"rewards": [{"code": "add_device", "menu_title": ")" + title +
                                R"(", "reward_title": "Title", "reward_description": "Earn it", "completed": false}]})");
}

class NextAccountTest : public qvUITest::SignedInClientFixture {
protected:
    size_t logged(const std::string& message) {
        size_t count = 0;
        for (const std::string& line : log->messages("ui")) count += line == message;
        return count;
    }
    // What the window shows of an account: its plan, usage figures and ad-tracker lines.
    Strings accountLines() {
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        Strings lines;
        for (QLabel* label : {form->menu_planname, form->graph_usage_subtitle, form->graph_usage_monthly,
                              form->graph_usage_total, form->graph_usage_remaining, form->ad_tracker_text_value,
                              form->torrent_tracker_blocking_state}) {
            lines.push_back(label->objectName().toStdString() + ": " + label->text().toStdString());
        }
        return lines;
    }
    Strings rewardRows() {
        Strings rows;
        QListWidget* list = app().mainMenu.ui->free_reward_list;
        for (int row = 0; row < list->count(); ++row) rows.push_back(list->item(row)->text().toStdString());
        return rows;
    }
};

// The first account's usage poll and its Rewards tab are still waiting for their answers when it
// signs out from the tray menu; the next account signs in on the sign-in page and its usage is
// drawn. The first account's answers then arrive: neither its plan nor its rewards are drawn for
// the next account, whose Rewards tab shows its own once they come.
TEST_F(NextAccountTest, ThePreviousAccountsLateAnswersAreNotDrawnForTheNext) {
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
    Ui_qvUIMainMenu* form = app().mainMenu.ui;

    // The first account's answers, held.
    server->setReply(kUsagePath, qvTEST::held(usageOfPlan("First Plan")));
    server->setReply(kRewardsPath, qvTEST::held(rewardsTitled("First's task")));
    const size_t usageAsked = requestsTo(kUsagePath);
    const size_t rewardsAsked = requestsTo(kRewardsPath);
    app().bandwidth.performBandwidthRequest();  // the poll's next request
    qvUITest::click(form->free_rewards);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requestsTo(kUsagePath) > usageAsked && requestsTo(kRewardsPath) > rewardsAsked; }, 20000));

    ASSERT_NO_FATAL_FAILURE(clickTrayEntry({"Settings", "Sign out (alice@example.com)"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, 20000)) << trace();
    emit app().vpn.disconnected();  // as the VPN controller reports the stop

    // The next account's answers, at once.
    server->setReply(kUsagePath, usageOfPlan("Next Plan"));
    server->setReply(kRewardsPath, rewardsTitled("Next's task"));
    ASSERT_NO_FATAL_FAILURE(signInOnThePageAndConnect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->menu_planname->text() == "Next Plan"; }, 20000)) << trace();

    // What is handed to the window from now on: the usage reports' plans, the reward rows drawn.
    Strings plans;
    QObject::connect(&app().bandwidth, &qvUI::BandwidthController::updateBandwidthStatus,
                     [&plans](const qvACC::BandwidthUsage& usage) { plans.push_back(usage.planName()); });
    Strings drawn;
    QListWidget* list = form->free_reward_list;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&drawn, list](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) drawn.push_back(list->model()->index(row, 0).data().toString().toStdString());
    });
    const auto seen = [](const Strings& texts, const char* text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    const char* usageDropped = "An answer to a request sent before the polls stopped is dropped.";
    const char* rewardsDropped = "Rewards: the answer to an earlier request is dropped.";
    const size_t usageAnswersDropped = logged(usageDropped);
    const size_t rewardsAnswersDropped = logged(rewardsDropped);
    server->releaseStalled();  // the first account's answers arrive late
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (logged(usageDropped) > usageAnswersDropped || seen(plans, "First Plan")) &&
                   (logged(rewardsDropped) > rewardsAnswersDropped || seen(drawn, "First's task"));
        },
        20000))
        << trace();
    EXPECT_FALSE(seen(plans, "First Plan")) << "the first account's usage handed on";
    EXPECT_EQ(form->menu_planname->text().toStdString(), "Next Plan");
    EXPECT_FALSE(seen(drawn, "First's task")) << "the first account's rewards drawn";

    server->setReply(kRewardsPath, qvTEST::held(rewardsTitled("Next's task")));
    qvUITest::click(form->free_rewards);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 20000));
    EXPECT_FALSE(seen(rewardRows(), "First's task")) << "drawn at the visit";
    server->releaseStalled();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rewardRows() == Strings({"Next's task"}); }, 20000))
        << ::testing::PrintToString(rewardRows());
    EXPECT_FALSE(seen(drawn, "First's task"));
}

}  // namespace

namespace {

// The first account, on the free plan with ad tracker blocking on, has its usage, rewards and
// referral link drawn (the Usage and Rewards tabs clicked); it signs out from the tray menu. The
// next account types its address and password over the first's and clicks SIGN IN while the web
// API holds every answer for it: until they come, neither the window (plan, usage figures,
// ad-tracker lines, rewards, referral link) nor the tray menu (usage line, upgrade and feature
// entries) shows anything of the first account; then the next account's own are drawn.
TEST_F(NextAccountTest, NothingTheFirstAccountDrewIsShownForTheNext) {
    server->setReply(kUsagePath, usageOfPlan("First Plan"));
    server->setReply(kRewardsPath, rewardsTitled("First's task"));
    server->setReply(kReferralPath, referralLinkOf("first"));
    std::string features = qvTEST::accountRouteData(kFeaturesPath);
    const std::string off = R"("ad_tracker_blocking", "description": "Blocker", "on": false)";
    features.replace(features.find(off), off.size(), R"("ad_tracker_blocking", "description": "Blocker", "on": true)");
    server->setReply(kFeaturesPath, qvTEST::accountReply(features));
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
    Ui_qvUIMainMenu* form = app().mainMenu.ui;
    qvUITest::click(form->free_usage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->graph_usage_total->isVisible(); }, 20000));
    qvUITest::click(form->free_rewards);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rewardRows() == Strings({"First's task"}) && !app().session.state().referralLink.empty(); }, 20000))
        << trace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().menu.isTorrentAllowed() && form->torrent_tracker_blocking_state->text() == "Enabled"; }, 20000));
    const Strings firstLines = accountLines();
    const Strings firstEntries = trayEntries(false);

    ASSERT_NO_FATAL_FAILURE(clickTrayEntry({"Settings", "Sign out (alice@example.com)"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, 20000)) << trace();
    emit app().vpn.disconnected();

    // Every answer for the next account held.
    for (const char* path : {kUsagePath, kRewardsPath, kReferralPath, kFeaturesPath, kCountersPath}) {
        server->setReply(path, qvTEST::held(qvTEST::accountReply(qvTEST::accountRouteData(path))));
    }
    server->setReply(kUsagePath, qvTEST::held(usageOfPlan("Next Plan")));
    server->setReply(kRewardsPath, qvTEST::held(rewardsTitled("Next's task")));
    server->setReply(kReferralPath, qvTEST::held(referralLinkOf("next")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->login_signin_btn->isVisible(); }, 20000));
    ASSERT_TRUE(qvUITest::typeInto(form->email_edit, "bob@example.com"));
    ASSERT_TRUE(qvUITest::typeInto(form->password_edit, "bob's secret"));
    qvUITest::click(form->login_signin_btn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, 20000)) << trace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(kUsagePath) > 0 && requestsTo(kFeaturesPath) > 0; }, 20000));

    const auto anyOf = [](const Strings& shown, const Strings& first) {
        Strings both;
        for (const std::string& text : shown) {
            if (std::find(first.begin(), first.end(), text) != first.end()) both.push_back(text);
        }
        return both;
    };
    EXPECT_EQ(anyOf(accountLines(), firstLines), Strings()) << "the window";
    const Strings entries = trayEntries(true);
    const Strings firstOnly = [&] {
        Strings kept;  // the entries every signed-in account has
        for (const std::string& text : anyOf(entries, firstEntries)) {
            if (text.find("usage") != std::string::npos || text.find("Ad tracker") != std::string::npos ||
                text.find("Upgrade") != std::string::npos || text.find("compression") != std::string::npos) {
                kept.push_back(text);
            }
        }
        return kept;
    }();
    EXPECT_EQ(firstOnly, Strings()) << "the tray menu: " << ::testing::PrintToString(entries);
    EXPECT_TRUE(rewardRows().empty()) << ::testing::PrintToString(rewardRows());
    EXPECT_EQ(app().session.state().referralLink, "");

    server->releaseStalled();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->menu_planname->text() == "Next Plan"; }, 20000)) << trace();
}

}  // namespace
