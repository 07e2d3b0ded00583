// The map's ad-tracker bubble across a plan change, as the user meets it: the real application
// object signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb
// with trayer, its window open. The feature poll answers shortly before the usage poll whose
// report changes the plan: the bubble then tells the new plan's line at once, not the old plan's
// until the next feature poll. Its own part: one application object at a time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <string>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

const int kDeadlineMs = 20000;
const char kUsagePath[] = "/v2/subscriber_usage";
const char kFeaturesPath[] = "/v2/subscriber_features";

// The stand-in's usage report with another plan: unlimited (no data limit) or the free one.
qvTEST::HttpReply usageReply(bool unlimited) {
    std::string data = qvTEST::accountRouteData(kUsagePath);
    if (unlimited) {
        const std::string free = R"("plan_name": "Free", "data_limit": 500, "data_limit_unit": "MB")";
        data.replace(data.find(free), free.size(), R"("plan_name": "Unlimited", "data_limit": 0, "data_limit_unit": "")");
    }
    return qvTEST::accountReply(data);
}

// The stand-in's feature status with ad tracker blocking on or off.
qvTEST::HttpReply featuresReply(bool adTrackerBlocking) {
    std::string data = qvTEST::accountRouteData(kFeaturesPath);
    const std::string off = R"("ad_tracker_blocking", "description": "Blocker", "on": false)";
    if (adTrackerBlocking) {
        data.replace(data.find(off), off.size(), R"("ad_tracker_blocking", "description": "Blocker", "on": true)");
    }
    return qvTEST::accountReply(data);
}

class AdTrackerBubbleTest : public qvUITest::SignedInClientFixture {
protected:
    QLabel* bubble() { return app().mainMenu.ui->ad_tracker_text_value; }
    QLabel* line() { return app().mainMenu.ui->ad_tracker_text; }
    // One poll of each, features first, each answer drawn before the next request: the order in
    // which the user saw them arrive.
    void featuresThenUsage(bool adTrackerBlocking, bool unlimited, const char* plan) {
        server->setReply(kFeaturesPath, featuresReply(adTrackerBlocking));
        QSignalSpy featureStatus(&app().features, &qvUI::FeatureController::updateFeatureStatus);
        app().features.performFeatureRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return featureStatus.count() == 1; }, kDeadlineMs)) << trace();
        server->setReply(kUsagePath, usageReply(unlimited));
        app().mainMenu.ui->menu_planname->setText("");
        app().bandwidth.performBandwidthRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.ui->menu_planname->text() == plan; }, kDeadlineMs))
            << trace();
    }
};

// Free, then unlimited, then free again; ad tracker blocking on, then off on the unlimited plan.
TEST_F(AdTrackerBubbleTest, APlanChangeJustAfterTheFeaturePollShowsTheNewPlansLine) {
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    ASSERT_NO_FATAL_FAILURE(showTheWindowOnTheFreePlan());
    const struct {
        const char* name;
        bool adTrackerBlocking;
        bool unlimited;
        const char* plan;
        const char* line;
        const char* bubble;
    } steps[] = {
        {"free to unlimited, blocking on", true, true, "Unlimited", "Ad tracker blocking is:", "Enabled"},
        {"unlimited to free", true, false, "Free", "For ad tracker blocking:", "Upgrade Now"},
        {"free to unlimited, blocking off", false, true, "Unlimited", "Ad tracker blocking is:", "Disabled"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(featuresThenUsage(step.adTrackerBlocking, step.unlimited, step.plan));
        EXPECT_EQ(line()->text().toStdString(), step.line);
        EXPECT_EQ(bubble()->text().toStdString(), step.bubble);
    }
}

}  // namespace
