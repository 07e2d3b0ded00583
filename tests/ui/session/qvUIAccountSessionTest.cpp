// The state of the account signed in: the one decision a usage report makes on the plan (what the
// window and the tray react to), and what a sign-in and a sign-out make of the state.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvUIAccountSession.h"
#include "qvUICannedReply.h"

namespace {

using qvUI::AccountSession;
using qvUI::PlanChange;
using qvUI::PlanKind;

qvACC::VPN::Account accountOf(const std::string& address, const std::string& region = "") {
    qvACC::VPN::Account account;
    account.setSubscriberID(qvACC::SubscriberID(address));
    account.setRegionCountryCode(qvACC::RegionCountryCode(region));
    return account;
}

// A usage report of a plan; "" names none (a reply the server got wrong), a limit of 0 is unlimited.
qvACC::BandwidthUsage usageOf(const std::string& plan, int64_t limit) {
    qvACC::BandwidthUsage usage;
    usage.setPlanName(plan);
    usage.setDataLimit(limit);
    usage.setDataLimitUnit("MB");
    return usage;
}

// What a change says, as one line: "-" for a report that was not taken.
std::string said(const PlanChange& change) {
    if (!change.taken) return "-";
    std::string line = change.first ? "first" : "same";
    if (change.otherPlan) line = "other plan";
    if (change.otherKind) line += ", other kind";
    return line;
}

struct Step {
    std::string plan;  // "sign-out": the account signs out and the next one signs in
    int64_t limit;
};

// Each sequence of usage reports an account meets, and what the last report changed: the window
// shows the other kind's pages on "other kind", the tray asks the region list again on "other plan".
TEST(PlanDecision, EachReportSaysWhatItChangedOfThePlan) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* lastSays;
        PlanKind kind;  // the plan kind the state holds afterwards
    } cases[] = {
        {"A -> A", {{"Free", 500}, {"Free", 500}}, "same", PlanKind::Limited},
        {"A -> B, same kind", {{"Free", 500}, {"Bonus", 1000}}, "other plan", PlanKind::Limited},
        {"A -> B, other kind", {{"Free", 500}, {"Unlimited", 0}}, "other plan, other kind", PlanKind::Unlimited},
        {"A -> A turned unlimited", {{"Free", 500}, {"Free", 0}}, "other plan, other kind", PlanKind::Unlimited},
        {"A -> empty", {{"Free", 500}, {"", 0}}, "-", PlanKind::Limited},
        {"A -> empty -> B", {{"Free", 500}, {"", 0}, {"Unlimited", 0}}, "other plan, other kind", PlanKind::Unlimited},
        {"A -> empty -> A", {{"Unlimited", 0}, {"", 500}, {"Unlimited", 0}}, "same", PlanKind::Unlimited},
        {"empty -> A", {{"", 0}, {"Unlimited", 0}}, "first", PlanKind::Unlimited},
        {"A", {{"Free", 500}}, "first", PlanKind::Limited},
        {"A, sign-out -> B", {{"Unlimited", 0}, {"sign-out", 0}, {"Free", 500}}, "first", PlanKind::Limited},
        {"A, sign-out -> A", {{"Free", 500}, {"sign-out", 0}, {"Free", 500}}, "first", PlanKind::Limited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountSession session;
        session.begin(accountOf("a@example.com"));
        std::string last;
        for (const Step& step : c.steps) {
            if (step.plan == "sign-out") {
                session.end();
                session.begin(accountOf("b@example.com"));
                continue;
            }
            last = said(session.takeUsage(usageOf(step.plan, step.limit)));
        }
        EXPECT_EQ(last, c.lastSays);
        EXPECT_EQ(session.state().planKind(), c.kind);
    }
}

// A sign-out drops the account's state in one step, whatever its replies wrote: the state right
// after end() is a blank one (the window draws the region flag from it until the next sign-in),
// and the next account begins with its own region (none: the automatic choice) and nothing else.
TEST(AccountSessionTest, ASignOutLeavesNothingOfTheAccountForTheNext) {
    AccountSession session;
    QSignalSpy began(&session, &AccountSession::began);
    QSignalSpy ended(&session, &AccountSession::ended);
    session.begin(accountOf("a@example.com", "JP"));
    ASSERT_TRUE(session.active());
    qvUI::AccountState& state = session.state();
    EXPECT_EQ(state.region, "JP");
    session.takeUsage(usageOf("Free", 500));
    state.homeSelected = true;
    state.bandwidthWarningCount = 2;
    state.overBandwidthCount = 1;
    qvACC::FeatureRequest features;
    features.feature(qvUI::kTorrentFeature).on = true;
    state.features = features;
    qvACC::FeatureCounter counters(qvACC::APIToken("a"), qvACC::DeviceID("a"), 0, 0);
    qvUITest::answer(counters, qvTEST::accountRouteData("/v2/feature_counters"));
    state.featureCounters = counters.usage();
    qvUITest::answer(state.rewards, qvTEST::accountRouteData("/v3/subscriber_rewards"));
    ASSERT_TRUE(state.featureCounters.received());
    ASSERT_FALSE(state.rewards.rewards().empty());
    state.referralLink = "https://accounts.quenvar.invalid/r/a";
    state.referralEmailTemplate = "Join a";
    state.facebookAccessToken = "a's token";
    state.connectedRegionCode = "JP";
    state.useAccountRegion = false;
    ASSERT_TRUE(state.freePlan());
    ASSERT_TRUE(state.torrentAllowed());

    const auto expectBlank = [](const qvUI::AccountState& blank, const std::string& subscriber) {
        EXPECT_EQ(blank.subscriber, subscriber);
        EXPECT_FALSE(blank.usage.has_value());
        EXPECT_EQ(blank.planKind(), PlanKind::None);
        EXPECT_FALSE(blank.freePlan());
        EXPECT_FALSE(blank.homeSelected);
        EXPECT_EQ(blank.bandwidthWarningCount, 0);
        EXPECT_EQ(blank.overBandwidthCount, 0);
        EXPECT_FALSE(blank.features.has_value());
        EXPECT_FALSE(blank.torrentAllowed());
        EXPECT_FALSE(blank.featureCounters.received());
        EXPECT_TRUE(blank.rewards.rewards().empty());
        EXPECT_EQ(blank.referralLink, "");
        EXPECT_EQ(blank.referralEmailTemplate, "");
        EXPECT_TRUE(blank.facebookAccessToken.isEmpty());
        EXPECT_EQ(blank.region, "") << "no account's region: the automatic one";
        EXPECT_EQ(blank.connectedRegionCode, "");
        EXPECT_TRUE(blank.useAccountRegion);
    };
    session.end();
    EXPECT_FALSE(session.active());
    EXPECT_EQ(ended.count(), 1);
    {
        SCOPED_TRACE("between the sign-out and the next sign-in");
        expectBlank(session.state(), "");
    }
    session.begin(accountOf("b@example.com"));
    {
        SCOPED_TRACE("the next account");
        expectBlank(session.state(), "b@example.com");
    }
    EXPECT_EQ(began.count(), 2);
}

// An answer belongs to the state it was asked in: after a sign-out, and after another account's
// sign-in, it is not current; the same account's sign-in repeated keeps the state and its answers.
TEST(AccountSessionTest, AnAnswerCountsOnlyForTheStateItWasAskedIn) {
    AccountSession session;
    const AccountSession::Ticket beforeSignIn = session.ticket();
    session.begin(accountOf("a@example.com"));
    EXPECT_FALSE(session.isCurrent(beforeSignIn));
    const AccountSession::Ticket asked = session.ticket();
    session.takeUsage(usageOf("Free", 500));
    session.begin(accountOf("a@example.com"));
    EXPECT_TRUE(session.isCurrent(asked)) << "the same sign-in again";
    EXPECT_EQ(session.state().planKind(), PlanKind::Limited);
    session.begin(accountOf("b@example.com"));
    EXPECT_FALSE(session.isCurrent(asked)) << "another account signed in without a sign-out";
    EXPECT_EQ(session.state().planKind(), PlanKind::None);
    const AccountSession::Ticket bobs = session.ticket();
    session.end();
    EXPECT_FALSE(session.isCurrent(bobs));
}

}  // namespace
