// The usage and feature polls: the schedule as a pure function, the outcome of a finished
// request, both controllers against the web API's stand-in, and the usage figures of a report.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStateMachine>
#include <QTest>

#include <atomic>
#include <memory>

#include "qvACCBandwidthRequest.h"
#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIBandwidthController.h"
#include "qvUIFakeTimer.h"
#include "qvUIFeatureController.h"
#include "qvUILoginStateMachine.h"
#include "qvUIUsageFigures.h"
#include "qvUIUsagePoll.h"

namespace {

using qvUI::UsagePoll;

// Each case gives a base interval in seconds, a draw r and the expected delay. Up to 142 s the
// delay is exactly base × 1000 whatever r, so 142 gives 142000 at both ends. From 143 s the draw
// spreads it: r = 0 gives the low end and r = 32767 the high end. So 143 s spans 138000 to 148000,
// and 3600 s spans 3475000 to 3725000.
TEST(UsagePollTest, DelayIsSpreadOnlyForLongIntervals) {
    const struct {
        int base;
        int r;
        int delayMs;
    } cases[] = {
        {60, 0, 60000},           {60, 32767, 60000},       {90, 16000, 90000},
        {142, 0, 142000},         {142, 32767, 142000},     {143, 0, 138000},
        {143, 32767, 148000},     {300, 0, 290000},         {300, 32767, 310000},
        {3600, 0, 3475000},       {3600, 32767, 3725000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsagePoll::delayMs(c.base, c.r), c.delayMs) << c.base << " s, r = " << c.r;
    }
    // Draws between the two ends are only required to stay inside the window, not to hit a
    // particular value.
    for (int r : {1, 5000, 16383, 32766}) {
        const int delay = UsagePoll::delayMs(3600, r);
        EXPECT_GE(delay, 3475000);
        EXPECT_LE(delay, 3725000);
    }
}

// refreshSeconds maps the server's value into 1 to 86400. Zero and negatives, INT64_MIN included,
// become 60, and anything above a day, such as 2^40, becomes 86400.
TEST(UsagePollTest, ServerIntervalIsMadeSafeForTheTimer) {
    const struct {
        int64_t fromServer;
        int seconds;
    } cases[] = {{120, 120}, {1, 1}, {0, 60}, {-5, 60}, {86400, 86400}, {86401, 86400},
                 {int64_t(1) << 40, 86400}, {INT64_MIN, 60}};
    for (const auto& c : cases) EXPECT_EQ(UsagePoll::refreshSeconds(c.fromServer), c.seconds) << c.fromServer;

    // The process-wide interval starts at 60, and its setter applies the same rule: 0 is stored as
    // 60 and 5 << 33 as 86400.
    EXPECT_EQ(qvUI::usageRefreshSeconds(), 60) << "the interval before any report";
    qvUI::setUsageRefreshSeconds(0);
    EXPECT_EQ(qvUI::usageRefreshSeconds(), 60);
    qvUI::setUsageRefreshSeconds(int64_t(5) << 33);
    EXPECT_EQ(qvUI::usageRefreshSeconds(), 86400);
    // Restores 60 because the value outlives this test and other tests in the process read it.
    qvUI::setUsageRefreshSeconds(60);
}

// The cases trace this order of precedence. A nonzero transfer code gives NetworkError even with a
// success status, and bad replies and HTTP errors are network errors too. An API error is a
// session error only when its first record has code 20, 21 or 3304. It is a plain APIError when
// that first record has another code or there is none.
TEST(UsagePollTest, OutcomeOfAFinishedRequest) {
    using O = UsagePoll::Outcome;
    const struct {
        const char* name;
        int networkCode;
        qvAPI::StatusCode status;
        std::vector<qvAPI::Error> errors;
        O outcome;
    } cases[] = {
        {"success", 0, qvAPI::kStatusSuccess, {}, O::Success},
        {"transfer failure", 7, qvAPI::kStatusNetworkError, {}, O::NetworkError},
        {"transfer code wins over status", 28, qvAPI::kStatusSuccess, {}, O::NetworkError},
        {"bad reply", 0, qvAPI::kStatusBadReply, {}, O::NetworkError},
        {"HTTP error", 0, qvAPI::kStatusHttpError, {}, O::NetworkError},
        {"session 20", 0, qvAPI::kStatusAPIError, {{20, "expired"}}, O::InvalidSession},
        {"session 21", 0, qvAPI::kStatusAPIError, {{21, "expired"}}, O::InvalidSession},
        {"session 3304", 0, qvAPI::kStatusAPIError, {{3304, "expired"}}, O::InvalidSession},
        {"other API error", 0, qvAPI::kStatusAPIError, {{1003, "no"}}, O::APIError},
        {"only the first error counts", 0, qvAPI::kStatusAPIError, {{1003, "no"}, {21, "x"}}, O::APIError},
        {"API error without a record", 0, qvAPI::kStatusAPIError, {}, O::APIError},
    };
    for (const auto& c : cases) EXPECT_EQ(UsagePoll::classify(c.networkCode, c.status, c.errors), c.outcome) << c.name;
}

// A poll with a fake timer and a fixed draw.
struct FakePoll {
    // The fake timer's ownership moves into the returned Seams while FakePoll keeps a raw pointer,
    // valid only as long as the poll holding the seams. Each call replaces that pointer, so each
    // poll needs its own FakePoll. The draw is fixed at 0 by default, which selects the low end of
    // every spread window.
    UsagePoll::Seams seams(int r = 0) {
        auto fake = std::make_unique<qvTEST::FakeOneShotTimer>();
        timer = fake.get();
        UsagePoll::Seams s;
        s.timer = std::move(fake);
        s.random = [r] { return r; };
        return s;
    }
    qvTEST::FakeOneShotTimer* timer = nullptr;
};

// The controllers against the HTTPS stand-in. The account machine sits in LoggedIn unless a
// test moves it.
class UsageControllerTest : public qvTEST::WebAPITest {
protected:
    // Each test starts with the account routes served, the account holding the token
    // "usage-token", and the login machine in LoggedIn.
    void SetUp() override {
        WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        account.setAPIToken(qvACC::APIToken("usage-token"));
        enter(logins.loggedInState());
    }

    // A running machine is stopped and given 10 ms before restarting in the requested state. The
    // ASSERT waits up to 2 s for that state to become active and on failure returns from enter
    // only.
    void enter(QAbstractState* state) {
        QStateMachine* machine = logins.machine();
        if (machine->isRunning()) {
            machine->stop();
            QTest::qWait(10);
        }
        machine->setInitialState(state);
        machine->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return machine->configuration().contains(state); }, 2000));
    }

    // A bandwidth controller over the account, on a fake timer.
    std::unique_ptr<qvUI::BandwidthController> bandwidthOn(FakePoll& fake) {
        auto controller = std::make_unique<qvUI::BandwidthController>(logins, fake.seams());
        controller->setAccount(account);
        return controller;
    }

    // Counts HTTPS requests whose path equals the given one exactly, over everything the server
    // has recorded so far.
    size_t sent(const std::string& path) const {
        size_t n = 0;
        for (const auto& request : server->requests("https")) n += request.path == path;
        return n;
    }

    qvACC::VPN::Account account;
    qvUI::LoginStateMachine logins;
    qvTEST::LogCapture log;
};

TEST_F(UsageControllerTest, AReportIsAnnouncedAndTheTimerFollowsTheInterval) {
    FakePoll fake;
    auto controller = bandwidthOn(fake);
    QSignalSpy reports(controller.get(), &qvUI::BandwidthController::updateBandwidthStatus);

    // 60 s lies below the 143 s threshold, so the first arm is exactly 60000 ms with no spread.
    controller->setInterval(60);
    controller->sendRequest();
    EXPECT_EQ(fake.timer->interval, 60000);
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Bandwidth usages - Random Start timer:60000"));
    ASSERT_TRUE(reports.wait(10000));
    const auto usage = reports.at(0).at(0).value<qvACC::BandwidthUsage>();
    EXPECT_EQ(usage.planName(), "Free");
    // The report's own refresh value, 120, comes from the served route data, while the timer still
    // follows the 60 s set on the controller.
    EXPECT_EQ(usage.usageRefresh(), 120);
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Performing bandwidth request."));

    // With r fixed at 0, the 3600 s interval arms the timer at the low end of its window, 3475000
    // ms.
    controller->setInterval(3600);
    fake.timer->fire();  // every timeout draws a new delay and asks again
    EXPECT_EQ(fake.timer->interval, 3475000);
    ASSERT_TRUE(reports.wait(10000));
    EXPECT_EQ(sent("/v2/subscriber_usage"), 2u);
    const auto seen = server->requests("https");
    // The latest HTTPS request carries the account's token as the api_session cookie.
    EXPECT_NE(seen.back().header("Cookie").find("api_session=usage-token"), std::string::npos);
}

TEST_F(UsageControllerTest, ANetworkErrorBacksOffNinetySecondsWithoutAskingAtOnce) {
    // Every usage request now fails with an HTTP error, which classify counts as a network error.
    server->setReply("/v2/subscriber_usage", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    FakePoll fake;
    auto controller = bandwidthOn(fake);
    QSignalSpy errors(controller.get(), &qvUI::BandwidthController::networkErrorOccurred);
    controller->setInterval(60);
    controller->sendRequest();
    ASSERT_TRUE(errors.wait(10000));
    // The queued self-connection has re-armed the timer on the 90 s base and sent nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.timer->interval == 90000; }, 30000));
    // After a further 100 ms only the first request has gone out, and the poll's networkError()
    // reads false.
    QTest::qWait(100);
    EXPECT_EQ(sent("/v2/subscriber_usage"), 1u);
    EXPECT_FALSE(controller->poll().networkError());

    // The route is served normally again before the next timeout.
    server->setReply("/v2/subscriber_usage", qvTEST::accountReply(qvTEST::accountRouteData("/v2/subscriber_usage")));
    QSignalSpy reports(controller.get(), &qvUI::BandwidthController::updateBandwidthStatus);
    fake.timer->fire();  // the next timeout asks again and returns to the interval
    // After the back-off the timer returns to the 60 s interval.
    EXPECT_EQ(fake.timer->interval, 60000);
    ASSERT_TRUE(reports.wait(10000));
    EXPECT_EQ(sent("/v2/subscriber_usage"), 2u);
}

TEST_F(UsageControllerTest, IntervalsBelowOneKeepTheTimerStopped) {
    FakePoll fake;
    auto controller = bandwidthOn(fake);
    QSignalSpy reports(controller.get(), &qvUI::BandwidthController::updateBandwidthStatus);
    // Before any setInterval the poll arms at 60000 ms.
    controller->sendRequest();
    EXPECT_EQ(fake.timer->interval, 60000) << "a poller starts at 60 s";
    // For -5 and 0, setInterval stops the timer, and a sendRequest sends but leaves it stopped.
    // That makes three requests: one before the loop and one per interval.
    for (int interval : {-5, 0}) {
        controller->setInterval(interval);
        EXPECT_FALSE(fake.timer->isActive());
        controller->sendRequest();  // sends once, but never polls without pause
        EXPECT_FALSE(fake.timer->isActive()) << interval;
    }
    // Three requests, each answered: presented, or dropped when a later one's answer came first.
    const auto answered = [&] {
        int dropped = 0;
        for (const std::string& line : log.messages("ui")) {
            dropped += line == "An older usage answer than the one shown is dropped.";
        }
        return reports.count() + dropped == 3;
    };
    ASSERT_TRUE(QTest::qWaitFor(answered, 10000));
    EXPECT_EQ(sent("/v2/subscriber_usage"), 3u);
}

TEST_F(UsageControllerTest, SignedOutTheBandwidthPollSendsNothingButTheFeaturePollDoes) {
    // Moves the shared login machine to LoggedOut before either controller is built.
    enter(logins.loggedOutState());
    FakePoll bandwidthTimer, featureTimer;
    qvUI::BandwidthController bandwidth(logins, bandwidthTimer.seams());
    qvUI::FeatureController features(featureTimer.seams());
    bandwidth.setAccount(account);
    features.setAccount(account);
    QSignalSpy featureReports(&features, &qvUI::FeatureController::updateFeatureStatus);
    bandwidth.sendRequest();
    features.sendRequest();
    // Signed out, the bandwidth timer is still armed although no usage request goes out.
    EXPECT_TRUE(bandwidthTimer.timer->isActive());
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Feature stats - Random Start timer:60000"));
    ASSERT_TRUE(featureReports.wait(10000));
    const auto request = featureReports.at(0).at(0).value<qvACC::FeatureRequest>();
    // The feature report holds the two features of the served route data.
    EXPECT_EQ(request.features().size(), 2u);
    QTest::qWait(100);
    EXPECT_EQ(sent("/v2/subscriber_usage"), 0u);

    // A refresh the window asks for goes out whatever the state, and leaves the timers alone.
    QSignalSpy reports(&bandwidth, &qvUI::BandwidthController::updateBandwidthStatus);
    bandwidth.performBandwidthRequest();
    ASSERT_TRUE(reports.wait(10000));
    // performBandwidthRequest sends regardless of login state and leaves the timer alone: starts
    // stays at the single arm from sendRequest.
    EXPECT_EQ(bandwidthTimer.timer->starts, 1);
}

// How each controller answers API errors: a session error is passed on, another code is
// ignored by the bandwidth poll and backs the feature poll off.
TEST_F(UsageControllerTest, APIErrorsByController) {
    // Each case serves one body on both routes. Codes 3304 and 21 give one invalidAPISession per
    // controller and nothing else. Code 1003 gives the feature controller one networkErrorOccurred
    // and the bandwidth controller no signal at all.
    const struct {
        const char* name;
        const char* body;
        int bandwidthSessions, bandwidthErrors, featureSessions, featureErrors;
    } cases[] = {
        {"session ended", R"({"return_code": {"3304": "Session ended"}})", 1, 0, 1, 0},
        {"invalid session", R"({"return_code": {"21": "Session ended"}})", 1, 0, 1, 0},
        {"another API error", R"({"return_code": {"1003": "Nope"}})", 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvTEST::HttpReply reply = qvTEST::accountReply("{}");
        reply.body = c.body;
        server->setReply("/v2/subscriber_usage", reply);
        server->setReply("/v2/subscriber_features", reply);
        FakePoll bandwidthTimer, featureTimer;
        qvUI::BandwidthController bandwidth(logins, bandwidthTimer.seams());
        qvUI::FeatureController features(featureTimer.seams());
        bandwidth.setAccount(account);
        features.setAccount(account);
        QSignalSpy bandwidthSessions(&bandwidth, &qvUI::BandwidthController::invalidAPISession);
        QSignalSpy bandwidthErrors(&bandwidth, &qvUI::BandwidthController::networkErrorOccurred);
        QSignalSpy featureSessions(&features, &qvUI::FeatureController::invalidAPISession);
        QSignalSpy featureErrors(&features, &qvUI::FeatureController::networkErrorOccurred);
        // Cleared so that waitForRequests counts only this case's two requests.
        server->clearRequests();
        bandwidth.performBandwidthRequest();
        features.performFeatureRequest();
        ASSERT_TRUE(server->waitForRequests(2, "https"));
        // Waits until each controller has emitted at least the signals the case expects. The 300
        // ms pause after it lets any extra signal show up in the exact counts.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return bandwidthSessions.count() + bandwidthErrors.count() >= c.bandwidthSessions + c.bandwidthErrors &&
                       featureSessions.count() + featureErrors.count() >= c.featureSessions + c.featureErrors;
            },
            10000));
        QTest::qWait(300);  // and nothing more arrives
        EXPECT_EQ(bandwidthSessions.count(), c.bandwidthSessions);
        EXPECT_EQ(bandwidthErrors.count(), c.bandwidthErrors);
        EXPECT_EQ(featureSessions.count(), c.featureSessions);
        EXPECT_EQ(featureErrors.count(), c.featureErrors);
        if (c.bandwidthSessions) {
            // The session signal carries the message of the error record, "Session ended".
            EXPECT_EQ(bandwidthSessions.at(0).at(0).toString(), "Session ended");
        }
        if (c.featureErrors) {
            // Only the API error arms the feature timer, on the 90 s back-off base; in the session
            // cases performFeatureRequest never starts it.
            EXPECT_EQ(featureTimer.timer->interval, 90000) << "the feature poll backs off";
        }
        if (!c.featureErrors) {
            EXPECT_EQ(featureTimer.timer->starts, 0);
        }
    }
}

// A bandwidth controller whose completions are counted where the count outlives it.
class CountingBandwidthController : public qvUI::BandwidthController {
public:
    // The counter is shared, so it survives the controller and can be read after destruction.
    CountingBandwidthController(const qvUI::LoginStatus& logins, UsagePoll::Seams seams,
                                std::shared_ptr<std::atomic<int>> completions)
        : BandwidthController(logins, std::move(seams)), completions_(std::move(completions)) {}

protected:
    void perform() override {
        // The completion captures the shared counter by value, not this, and increments it once
        // per finished request.
        start<qvACC::BandwidthRequest>([completions = completions_](qvACC::BandwidthRequest&) { ++*completions; });
    }

private:
    std::shared_ptr<std::atomic<int>> completions_;
};

// Two controllers ask at once for the same slowly sent report; one is destroyed while its
// request runs. The other's completion shows when the report has arrived; the destroyed one's
// never runs.
TEST_F(UsageControllerTest, ACompletionAfterTheControllerIsGoneIsDropped) {
    // The report is sent in two chunks 300 ms apart, the first 10 bytes then the rest. body is
    // cleared so only the chunks are sent.
    qvTEST::HttpReply slow = qvTEST::accountReply(qvTEST::accountRouteData("/v2/subscriber_usage"));
    slow.chunks = {slow.body.substr(0, 10), slow.body.substr(10)};
    slow.chunkDelayMs = 300;
    slow.body.clear();
    server->setReply("/v2/subscriber_usage", slow);
    const auto kept = std::make_shared<std::atomic<int>>(0);
    const auto gone = std::make_shared<std::atomic<int>>(0);
    FakePoll keptPoll, gonePoll;
    CountingBandwidthController keptController(logins, keptPoll.seams(), kept);
    keptController.setAccount(account);
    {
        // goneController lives only in this block. Both requests reach the server before it ends,
        // so the controller is destroyed while its reply is still arriving.
        CountingBandwidthController goneController(logins, gonePoll.seams(), gone);
        goneController.setAccount(account);
        goneController.performBandwidthRequest();
        keptController.performBandwidthRequest();
        ASSERT_TRUE(server->waitForRequests(2, "https"));
    }
    // kept reaching 1 means the slow report has fully arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept->load() == 1; }, 10000)) << "the report arrives";
    // Allows another 300 ms for the destroyed controller's completion, which must never run.
    QTest::qWait(300);  // and the destroyed controller's would have by now
    EXPECT_EQ(gone->load(), 0);
}

// The usage figures of limited and unlimited reports.
qvACC::BandwidthUsage report(int64_t limit, const char* unit, int64_t down, int64_t up = 0, bool enforced = false) {
    // The limit is in the given unit, and down and up are byte counts read in decimal units:
    // report(500, "MB", 400000000, 20000000) uses 420 MB of 500 MB. up defaults to 0 and
    // enforcement to off.
    qvACC::BandwidthUsage usage;
    usage.setPlanName("Free");
    usage.setDataLimit(limit);
    usage.setDataLimitUnit(unit);
    usage.setCycleDown(down);
    usage.setCycleUp(up);
    usage.setEnforceEdgeAccess(enforced);
    return usage;
}

// rawPercent is uncapped and rounded half away from zero: 995000000 of 1000 MB is 99.5 and gives
// 100, while 994000000 is 99.4 and gives 99. 650000000 of 500 MB gives 130, and the figures cap
// that at 500 MB used, 0 MB left and 100%. Units match regardless of case and are shown in
// capitals, and a full GB plan shows its remainder as "0 MB".
TEST(UsageFiguresTest, LimitedPlans) {
    const struct {
        const char* name;
        qvACC::BandwidthUsage usage;
        int rawPercent;
        const char* used;
        const char* remaining;
        const char* line;
    } cases[] = {
        {"500 MB, 84 %", report(500, "MB", 400000000, 20000000), 84, "420 MB", "80 MB",
         "Your usage: 420 MB of 500 MB (84%)"},
        {"2 gb, 80 %", report(2, "gb", 1600000000), 80, "1 GB", "1 GB", "Your usage: 1 GB of 2 GB (80%)"},
        {"full: 0 MB left even in GB", report(2, "gb", 2000000000), 100, "2 GB", "0 MB",
         "Your usage: 2 GB of 2 GB (100%)"},
        {"over: capped at 100", report(500, "mb", 650000000), 130, "500 MB", "0 MB",
         "Your usage: 500 MB of 500 MB (100%)"},
        {"rounds half away from zero", report(1000, "MB", 995000000), 100, "1000 MB", "0 MB",
         "Your usage: 1000 MB of 1000 MB (100%)"},
        {"99.4 % stays 99", report(1000, "MB", 994000000), 99, "994 MB", "6 MB", "Your usage: 994 MB of 1000 MB (99%)"},
        {"nothing used", report(500, "MB", 0), 0, "0 MB", "500 MB", "Your usage: 0 MB of 500 MB (0%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto figures = qvUI::UsageFigures::of(c.usage);
        EXPECT_EQ(qvUI::UsageFigures::usagePercent(c.usage), c.rawPercent);
        EXPECT_EQ(figures.used, c.used);
        EXPECT_EQ(figures.remaining, c.remaining);
        EXPECT_EQ(figures.usageLine, c.line);
    }
}

// Being over the allowance needs enforcement and a full allowance: 500 of 500 MB enforced is over,
// while 495 of 500 MB, 99 %, is not. A limit of 0 is unlimited, which is never over and reports 0
// % however much is used, as does an empty report.
TEST(UsageFiguresTest, OverTheAllowanceOnlyWhenEnforcedAndLimited) {
    EXPECT_TRUE(qvUI::UsageFigures::isOverBandwidth(report(500, "MB", 500000000, 0, true)));
    EXPECT_FALSE(qvUI::UsageFigures::isOverBandwidth(report(500, "MB", 500000000, 0, false))) << "not enforced";
    EXPECT_FALSE(qvUI::UsageFigures::isOverBandwidth(report(500, "MB", 495000000, 0, true))) << "99 %";
    qvACC::BandwidthUsage unlimited = report(0, "MB", 900000000000, 0, true);
    EXPECT_TRUE(unlimited.isUnlimited());
    EXPECT_FALSE(qvUI::UsageFigures::isOverBandwidth(unlimited));
    EXPECT_EQ(qvUI::UsageFigures::usagePercent(unlimited), 0);
    EXPECT_EQ(qvUI::UsageFigures::usagePercent(qvACC::BandwidthUsage()), 0) << "an empty report";
}

}  // namespace
