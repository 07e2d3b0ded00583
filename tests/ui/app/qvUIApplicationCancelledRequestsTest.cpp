// What a change of the tunnel cancels is asked again once it has settled, as a person meets it: the real
// application object signed in by itself against the web API's HTTPS stand-in
// (qvUISignedInClientFixture.h), under Xvfb with trayer, its window opened from the tray icon. The
// web API is slower than the saved device's connect: the usage counters, the rewards and the
// referral link the sign-in asked for are still out when the VPN connects, and the connect cancels
// every running task of the pool (as the VPN connection controller does: "Cancelling all pending
// tasks due to VPN connected."); so does a stop ("... due to VPN stopping."). Its own part: one
// application object at a time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <string>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

const int kDeadlineMs = 20000;
const char kCountersPath[] = "/v2/feature_counters";
const char kRewardsPath[] = "/v3/subscriber_rewards";
const char kReferralPath[] = "/v2/subscriber_referral_link";
const char* const kCancelledPaths[] = {kCountersPath, kRewardsPath, kReferralPath};

class CancelledRequestsTest : public qvUITest::SignedInClientFixture {
protected:
    size_t cancelledAnswers() {
        size_t count = 0;
        for (const std::string& line : log->messages("ui")) count += line.find("failed with error code: 42") != std::string::npos;
        return count;
    }
};

// The tunnel comes up before the cancelled answers are back, or after: either way the three are
// asked again once it is up, and the usage graph, the rewards and the referral link are drawn.
// The same when the tunnel stops while they are out: they are asked again once it is down.
TEST_F(CancelledRequestsTest, WhatAChangeOfTheTunnelCancelledIsAskedAgainOnceItHasSettled) {
    const struct {
        const char* name;
        bool settledBeforeTheCancelledAnswers;
        bool stop;  // the tunnel, up already, stops (else it comes up)
    } cases[] = {
        {"connected first", true, false},
        {"the cancelled answers first", false, false},
        {"stopped", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newStart();
        for (const char* path : kCancelledPaths) {
            server->setReply(path, qvTEST::held(qvTEST::accountReply(qvTEST::accountRouteData(path))));
        }
        qvACC::VPN::AccountsContainer saved;
        saved.setLatestLoggedIn(qvUITest::savedAccount("alice@example.com", "stored-session", "DEV-7", "DE"));
        emit app().reachability.connectionAvailable();
        app().onAccountsRestored(saved);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, kDeadlineMs)) << trace();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const char* path : kCancelledPaths) {
                    if (requestsTo(path) == 0) return false;
                }
                return true;
            },
            kDeadlineMs))
            << trace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().regions.findRegion("DE") != nullptr; }, kDeadlineMs));

        // The device connects (or, connected, stops); the change cancels what runs.
        for (const char* path : kCancelledPaths) server->setReply(path, qvTEST::accountReply(qvTEST::accountRouteData(path)));
        if (c.stop) connectNow();
        const size_t cancelled = cancelledAnswers();
        if (c.stop) {
            app().stopVPN();
        } else {
            app().startVPN();
        }
        qvCOR::AsyncTask::cancelAllTasks();
        if (!c.settledBeforeTheCancelledAnswers) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return cancelledAnswers() >= cancelled + 3; }, kDeadlineMs)) << trace();
        }
        if (c.stop) {
            emit app().vpn.disconnected();
            ASSERT_TRUE(app().connections.isDisconnected());
        } else {
            emit app().vpn.connected();
            ASSERT_TRUE(app().connections.isConnected());
        }
        server->releaseStalled();  // the stand-in lets the cancelled requests go too

        for (const char* path : kCancelledPaths) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo(path) >= 2; }, kDeadlineMs)) << path << "\n" << trace();
        }
        ASSERT_TRUE(area->waitForIcon());
        ASSERT_TRUE(area->clickIcon(qvUITest::kLeftButton, [&] { return app().mainMenu.isVisible(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.ui->free_usage->isVisible(); }, kDeadlineMs));
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        qvUITest::click(form->free_usage);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->graph_usage_max_scale->text() != "0 GB"; }, kDeadlineMs))
            << "the usage graph drawn: " << form->graph_usage_max_scale->text().toStdString();
        qvUITest::click(form->free_rewards);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->free_reward_list->count() == 1; }, kDeadlineMs));
        EXPECT_FALSE(form->free_reward_intro_status->isVisible()) << form->free_reward_intro_status->text().toStdString();
        EXPECT_EQ(app().session.state().referralLink, "https://accounts.quenvar.invalid/r/77");
    }
}

}  // namespace
