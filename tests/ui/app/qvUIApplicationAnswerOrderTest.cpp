// Answers that come back in another order than they were asked, as a person meets them: the real
// application object signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h),
// under Xvfb with trayer, the window open and its "Your usage" tab clicked while the timed poll's
// answer is held. An older answer is never drawn over a newer one, and the tray's "Upgrade now",
// which reads the usage report and the feature status, is decided again when either comes, and
// not before the feature status it depends on has come. Its own part: one application object at a
// time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

const int kDeadlineMs = 20000;
const char kUsagePath[] = "/v2/subscriber_usage";
const char kFeaturesPath[] = "/v2/subscriber_features";

// The stand-in's feature status with the plan's torrents on or off.
qvTEST::HttpReply featuresReply(bool torrents) {
    std::string data = qvTEST::accountRouteData(kFeaturesPath);
    const std::string on = R"("bittorrent", "description": "Torrents", "on": true)";
    if (!torrents) data.replace(data.find(on), on.size(), R"("bittorrent", "description": "Torrents", "on": false)");
    return qvTEST::accountReply(data);
}

class AnswerOrderTest : public qvUITest::SignedInClientFixture {
protected:
    // Records each usage report and feature status as the client presents them (after the tray
    // menu has: its connection came first).
    void watchAnswers() {
        QObject::connect(&app().bandwidth, &qvUI::BandwidthController::updateBandwidthStatus,
                         [this](const qvACC::BandwidthUsage& usage) {
                             presented.push_back(usage.planName());
                             upgradeAtUsage.push_back(entry(app().menu.menu(), "Upgrade now") != nullptr);
                         });
        QObject::connect(&app().features, &qvUI::FeatureController::updateFeatureStatus, [this] {
            featureStatuses.push_back({entry(app().menu.menu(), "Upgrade now") != nullptr,
                                       app().session.state().torrentAllowed()});
        });
    }
    // Signed in on the stand-in's free plan, connected, the window open.
    void signInAndOpenTheWindow() {
        server->clearRequests();  // the stand-in serves every test of the process
        watchAnswers();
        ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
        ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
        // Every usage request the client asked for answered: presented, or dropped as older.
        const auto answered = [&] {
            return presented.size() + olderUsageAnswersDropped() >= logged("Performing bandwidth request.");
        };
        ASSERT_TRUE(QTest::qWaitFor(answered, kDeadlineMs)) << trace();
    }
    size_t regionListsAsked() { return logged("===performGeoListRequest==="); }
    // The tray menu's entries as a right click on its icon shows them, beginning with `prefix`.
    Strings trayEntriesStarting(const std::string& prefix) {
        Strings found;
        for (const std::string& text : trayEntries()) {
            if (text.rfind(prefix, 0) == 0) found.push_back(text);
        }
        return found;
    }

    // At each feature status presented: whether "Upgrade now" shows, and torrents are allowed.
    struct FeatureStatus {
        bool upgradeShown;
        bool torrents;
    };
    Strings presented;  // the plans of the usage reports presented, in order
    std::vector<bool> upgradeAtUsage;  // at each of them: whether "Upgrade now" shows
    std::vector<FeatureStatus> featureStatuses;
};

// The timed poll asks first and its answer ("Unlimited") is held; "Your usage" asks next and its
// answer (the account's "Free") is drawn. The poll's answer, older, comes last: it is dropped, so
// the window and the tray still show "Free", and no region list is asked for a plan change.
TEST_F(AnswerOrderTest, AnOlderUsageAnswerIsNotDrawnOverANewerOne) {
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheWindow());
    Ui_qvUIMainMenu* form = app().mainMenu.ui;
    presented.clear();  // every answer so far came
    const size_t droppedBefore = olderUsageAnswersDropped();

    server->setReply(kUsagePath, qvTEST::held(qvUITest::usageOfPlan("Unlimited", 0)));
    const size_t asked = requestsTo(kUsagePath);
    app().bandwidth.onTimeOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(kUsagePath) > asked; }, kDeadlineMs)) << trace();

    server->setReply(kUsagePath, qvUITest::usageOfPlan("Free", 500));
    const size_t listsBefore = regionListsAsked();
    qvUITest::click(form->free_usage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presented.empty(); }, kDeadlineMs)) << trace();
    ASSERT_EQ(presented, Strings({"Free"}));

    server->releaseStalled();
    const auto olderCame = [&] { return olderUsageAnswersDropped() > droppedBefore || presented.size() > 1; };
    ASSERT_TRUE(QTest::qWaitFor(olderCame, kDeadlineMs)) << trace();
    EXPECT_EQ(presented, Strings({"Free"})) << "the older answer was presented";
    EXPECT_EQ(form->menu_planname->text().toStdString(), "Free");
    EXPECT_TRUE(form->free_usage->isVisible()) << "the free plan's tab bar";
    EXPECT_EQ(regionListsAsked(), listsBefore) << "no plan change: no region list asked";
    const Strings usageLines = trayEntriesStarting("Your usage:");
    ASSERT_EQ(usageLines.size(), 1u);
    EXPECT_EQ(usageLines[0].rfind("Your usage: 0 MB of 500 MB", 0), 0u) << usageLines[0];
}

// The account moves to a paid plan that cannot be upgraded and permits torrents. "Your usage" asks
// for both answers; the usage report comes first, while the stored feature status still says
// torrents are off, so "Upgrade now" shows; the feature status, held, comes after it and hides the
// entry at once, not at the next usage report.
TEST_F(AnswerOrderTest, AFeatureStatusAfterTheUsageReportHidesUpgradeNowOnAPaidPlan) {
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheWindow());
    Ui_qvUIMainMenu* form = app().mainMenu.ui;

    // Torrents off in the stored feature status, as the last poll left it.
    // (A feature status the sign-in asked for earlier is dropped when it comes after this one.)
    server->setReply(kFeaturesPath, featuresReply(false));
    const size_t statusesAsked = featureStatuses.size();
    app().features.performFeatureRequest();
    const auto torrentsOff = [&] { return featureStatuses.size() > statusesAsked && !featureStatuses.back().torrents; };
    ASSERT_TRUE(QTest::qWaitFor(torrentsOff, kDeadlineMs)) << trace();

    server->setReply(kFeaturesPath, qvTEST::held(featuresReply(true)));
    server->setReply(kUsagePath, qvUITest::usageOfPlan("Unlimited", 0, /*upgradable=*/false));
    presented.clear();
    const size_t statusesBefore = featureStatuses.size();
    qvUITest::click(form->free_usage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presented.empty() && presented.back() == "Unlimited"; }, kDeadlineMs))
        << trace();
    ASSERT_EQ(featureStatuses.size(), statusesBefore) << "the feature status came before the usage report";
    EXPECT_EQ(trayEntriesStarting("Upgrade now"), Strings({"Upgrade now"})) << "torrents are off as stored";

    server->releaseStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return featureStatuses.size() > statusesBefore; }, kDeadlineMs)) << trace();
    EXPECT_FALSE(featureStatuses[statusesBefore].upgradeShown) << "\"Upgrade now\" still showed once the feature status came";
    EXPECT_EQ(trayEntriesStarting("Upgrade now"), Strings());
}

// A paid account (plan "Unlimited", not upgradable) signs in and its feature status, held, comes
// long after its usage report. Until it comes nothing is known of the plan's torrents: the tray
// never offers "Upgrade now" (at the report, nor on a right click on its icon) and the window's
// ad-tracker line says "Loading...". Once it comes, the tray offers the upgrade as it says: with
// torrents on, never; with them off, "Upgrade now".
TEST_F(AnswerOrderTest, APaidPlansUpgradeWaitsForAFeatureStatusThatComesLate) {
    const struct {
        const char* name;
        bool torrents;
    } cases[] = {{"torrents on", true}, {"torrents off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newStart();
        presented.clear();
        upgradeAtUsage.clear();
        featureStatuses.clear();
        watchAnswers();
        server->setReply(kUsagePath, qvUITest::usageOfPlan("Unlimited", 0, /*upgradable=*/false));
        server->setReply(kFeaturesPath, qvTEST::held(featuresReply(c.torrents)));
        qvACC::VPN::AccountsContainer saved;
        saved.setLatestLoggedIn(qvUITest::savedAccount("alice@example.com", "stored-session", "DEV-7", "DE"));
        emit app().reachability.connectionAvailable();
        app().onAccountsRestored(saved);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, kDeadlineMs)) << trace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !presented.empty() && requestsTo(kFeaturesPath) > 0; }, kDeadlineMs))
            << trace();
        ASSERT_TRUE(featureStatuses.empty()) << "the feature status came before the usage report";

        EXPECT_EQ(upgradeAtUsage, std::vector<bool>(upgradeAtUsage.size(), false)) << "offered at the usage report";
        EXPECT_EQ(trayEntriesStarting("Upgrade now"), Strings()) << "on a right click before the feature status";
        ASSERT_TRUE(area->clickIcon(qvUITest::kLeftButton, [&] { return app().mainMenu.isVisible(); }));
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->paid_adtracker->isVisible(); }, kDeadlineMs)) << trace();
        EXPECT_EQ(form->ad_tracker_text_value->text().toStdString(), "Loading...");
        app().mainMenu.hide();

        server->releaseStalled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !featureStatuses.empty(); }, kDeadlineMs)) << trace();
        EXPECT_EQ(featureStatuses.front().upgradeShown, !c.torrents) << "at the feature status";
        EXPECT_EQ(trayEntriesStarting("Upgrade now"), c.torrents ? Strings() : Strings({"Upgrade now"}));
    }
}

}  // namespace
