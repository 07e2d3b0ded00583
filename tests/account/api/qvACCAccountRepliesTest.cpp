// Each call's own reply handling and form, against the HTTPS stand-in: the edge cases of
// features, counters, geo, rewards, sign-in, usage, toggles, torrent lists and the extras.
#include "qvACCAccountTestSupport.h"
#include "qvACCAutoLoginToken.h"
#include "qvACCBandwidthRequest.h"
#include "qvACCDeviceRegistrationRequest.h"
#include "qvACCEmailRequest.h"
#include "qvACCFeatureCounter.h"
#include "qvACCFeatureRequest.h"
#include "qvACCFeatureToggle.h"
#include "qvACCGeoRequest.h"
#include "qvACCReferralLink.h"
#include "qvACCRewardComplete.h"
#include "qvACCSMSDownloadLinks.h"
#include "qvACCSubscriberLoginRequest.h"
#include "qvACCSubscriberRegisterRequest.h"
#include "qvACCSubscriberRewardsRequest.h"
#include "qvACCTorrentClientListRequest.h"
#include "qvACCUpdateSubscriber.h"
#include "qvTESTLogCapture.h"

using namespace qvACCTest;
using qvAPI::kStatusBadReply;
using qvAPI::kStatusSuccess;

namespace {

// Built once from the support constants and passed to nearly every call below, so a test only
// names what differs in its own case.
const qvACC::APIToken kToken(kCallerToken);
const qvACC::DeviceID kId(kDeviceId);

// Adds one helper to the shared fixture, for tests that check the form a call sent rather than the
// reply it read.
class AccountReplies : public AccountStandInTest {
protected:
    // Returns the form fields of the most recent HTTPS request the server saw, or an empty list
    // when it saw none, so a call that sent nothing compares equal to an expected empty form.
    qvTEST::HeaderList sentFields() const {
        const auto seen = server->requests("https");
        return seen.empty() ? qvTEST::HeaderList() : seen.back().fields;
    }
};

// A reply merges into the request's map instead of replacing it: a later entry with the same id
// overwrites the earlier one, "on" is set only by the JSON boolean true (the string "true" leaves
// it false), and an entry without a feature_id adds nothing.
TEST_F(AccountReplies, FeaturesKeepTheLastOfAnIdAndOnlyTheLiteralTrue) {
    qvACC::FeatureRequest features(kToken, kId);
    // feature() hands back a writable entry, creating it when missing, so this value is in the map
    // before the run and must still be there afterwards.
    features.feature("data_compression").on = true;  // from an earlier reply: stays
    ASSERT_EQ(run(features, "/v2/subscriber_features",
                  R"({"features": [{"feature_id": "bittorrent", "description": "first", "on": true},
                                   {"feature_id": "ad_tracker_blocking", "on": "true"},
                                   {"feature_id": "bittorrent", "description": "second", "on": false},
                                   {"description": "no id"}]})"),
              kStatusSuccess);
    EXPECT_EQ(features.feature("bittorrent").description, "second");
    EXPECT_FALSE(features.feature("bittorrent").on);
    EXPECT_FALSE(features.feature("ad_tracker_blocking").on);
    EXPECT_EQ(features.feature("ad_tracker_blocking").description, "");
    EXPECT_TRUE(features.feature("data_compression").on);
    // This lookup adds "never_named" with its default, which is why the count below is 4:
    // data_compression, bittorrent, ad_tracker_blocking and never_named.
    EXPECT_FALSE(features.feature("never_named").on);
    EXPECT_EQ(features.features().size(), 4u);
}

// The copy is moved from and then destroyed before the run, so the reply is read correctly only if
// the moved object owns its request state and does not point back at the copy or at the original.
TEST_F(AccountReplies, AFeatureRequestCopyWritesIntoItselfNotTheOriginal) {
    qvACC::FeatureRequest original(kToken, kId);
    original.feature("kept").on = true;
    auto copy = std::make_unique<qvACC::FeatureRequest>(original);
    qvACC::FeatureRequest moved(std::move(*copy));
    copy.reset();
    ASSERT_EQ(run(moved, "/v2/subscriber_features", R"({"features": [{"feature_id": "bittorrent", "on": true}]})"),
              kStatusSuccess);
    EXPECT_TRUE(moved.feature("bittorrent").on);
    EXPECT_TRUE(moved.feature("kept").on);
    // The original still holds only "kept": the reply reached the moved object alone.
    EXPECT_EQ(original.features().size(), 1u);
    // Each object owns a separate request, not a shared one.
    EXPECT_NE(&moved.request(), &original.request());

    // Assignment must give the same independence as copying: the reply read into assigned adds "x"
    // there, and moved is checked with count(), which, unlike feature(), does not create the entry
    // it looks up.
    qvACC::FeatureRequest assigned;
    assigned = moved;
    EXPECT_TRUE(assigned.feature("bittorrent").on);
    EXPECT_EQ(run(assigned, "/v2/subscriber_features", R"({"features": [{"feature_id": "x", "on": true}]})"),
              kStatusSuccess);
    EXPECT_TRUE(assigned.feature("x").on);
    EXPECT_EQ(moved.features().count("x"), 0u);
}

TEST_F(AccountReplies, FeatureCountersFillThirtySlots) {
    // Builds a JSON array of count objects whose values run from 1 upwards; for example,
    // elements(2, "blocked") gives [{"blocked": 1},{"blocked": 2}].
    auto elements = [](size_t count, const char* key) {
        std::string list = "[";
        for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::string("{\"") + key + "\": " + std::to_string(i + 1) + "}";
        return list + "]";
    };
    // A default-built record has not been received, and both of its series compare equal to a
    // value-initialised Series, that is, all zeros.
    const qvACC::FeatureCounter record;
    EXPECT_FALSE(record.received());
    EXPECT_EQ(record.totalBytes(), qvACC::FeatureCounter::Series{});
    EXPECT_EQ(record.blocked(), qvACC::FeatureCounter::Series{});

    struct Case {
        size_t usage;
        size_t blocked;  // 0: no "ad_tracker_blocking" array
    };
    // The first case sends fewer usage elements than there are slots and more blocked elements
    // than slots. The second sends more usage elements and no blocked array, so every blocked slot
    // must stay zero.
    for (const Case c : {Case{7, 40}, Case{40, 0}}) {
        qvACC::FeatureCounter counter(kToken, kId, 1700000000, 1702505600);
        std::string data = "{\"usage\": " + elements(c.usage, "total_bytes");
        if (c.blocked > 0) data += ", \"ad_tracker_blocking\": " + elements(c.blocked, "blocked");
        ASSERT_EQ(run(counter, "/v2/feature_counters", data + "}"), kStatusSuccess);
        const qvACC::FeatureCounter result = counter.usage();  // the record is copied whole
        EXPECT_TRUE(result.received());
        EXPECT_EQ(result.startDate(), 1700000000);
        // Slot i holds i + 1 while the reply had an element for it and 0 after that. Elements
        // beyond kDays have no slot to land in.
        for (size_t i = 0; i < qvACC::FeatureCounter::kDays; ++i) {
            EXPECT_EQ(result.totalBytes()[i], i < c.usage ? int64_t(i + 1) : 0) << i;
            EXPECT_EQ(result.blocked()[i], i < c.blocked ? int64_t(i + 1) : 0) << i;
        }
    }
}

// Each geo field is taken only when its JSON type fits: city_name given as a number leaves "", the
// integer 52 is read as latitude 52.0, and a missing longitude keeps the default of 0.0.
TEST_F(AccountReplies, GeoKeepsWhatTheReplyLeavesOut) {
    qvACC::GeoRequest geo(kToken);
    EXPECT_EQ(geo.geo().latitude, 0.0);
    ASSERT_EQ(run(geo, "/v2/geo_lookup", R"({"geo": {"country_code": "DE", "city_name": 7, "latitude": 52}})"),
              kStatusSuccess);
    EXPECT_EQ(geo.geo().countryCode, "DE");
    EXPECT_EQ(geo.geo().cityName, "");
    EXPECT_EQ(geo.geo().latitude, 52.0);
    EXPECT_EQ(geo.geo().longitude, 0.0);

    qvTEST::LogCapture log;
    qvACC::GeoRequest empty(kToken);
    // An empty geo object counts as no geo at all: the call fails as a bad reply and logs the
    // error checked below.
    EXPECT_EQ(run(empty, "/v2/geo_lookup", R"({"geo": {}})"), kStatusBadReply);
    EXPECT_TRUE(log.contains("ERROR", "account", "Invalid response. Geo object could not be found or is empty."));
}

// An empty rewards array fails the call and logs an error. The route's canned data holds one
// record, and each of its fields is checked, the booleans included.
TEST_F(AccountReplies, RewardsNeedANonEmptyListAndReadEachRecord) {
    qvTEST::LogCapture log;
    qvACC::SubscriberRewardsRequest none(kToken);
    EXPECT_EQ(run(none, "/v3/subscriber_rewards", R"({"rewards": []})"), kStatusBadReply);
    EXPECT_TRUE(log.contains("ERROR", "account", "Available Rewards: Invalid response."));
    qvACC::SubscriberRewardsRequest rewards(kToken);
    ASSERT_EQ(run(rewards, "/v3/subscriber_rewards", qvTEST::accountRouteData("/v3/subscriber_rewards")), kStatusSuccess);
    ASSERT_EQ(rewards.rewards().size(), 1u);
    const qvACC::Reward& r = rewards.rewards()[0];
    EXPECT_EQ(r.code, qvACC::kRewardAddDevice);
    EXPECT_EQ(r.menuTitle, "Add a device");
    EXPECT_EQ(r.rewardDescription, "Sign in elsewhere");
    EXPECT_TRUE(r.renewable);
    EXPECT_FALSE(r.reusable);
    EXPECT_TRUE(r.completed);
}

// For each reply the call fails, and the device password ends empty even when "p" was sent. The id
// is kept when the password alone is missing. An empty string id draws no warning, while an id of
// the wrong type draws the device_id warning.
TEST_F(AccountReplies, DeviceRegistrationNeedsBothCredentials) {
    struct Case {
        const char* data;
        const char* id;
        const char* warning;  // "" for no log line
    };
    const Case cases[] = {
        {R"({"device_id": "DEV-1"})", "DEV-1", "DeviceRegistrationRequest: Could not find device_password"},
        {R"({"device_id": "", "device_password": "p"})", "", ""},
        {R"({"device_id": 5, "device_password": "p"})", "", "DeviceRegistrationRequest: Could not find device_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        qvTEST::LogCapture log;
        qvACC::DeviceRegistrationRequest registration(kToken, "pc");
        EXPECT_EQ(run(registration, "/v2/register_device", c.data), kStatusBadReply);
        EXPECT_EQ(registration.deviceID().text(), c.id);
        EXPECT_TRUE(registration.devicePassword().text().empty());
        // Exactly one WARN line when a warning is expected and none otherwise, so a case that logs
        // both messages would fail here.
        EXPECT_EQ(log.messages("account", "WARN").size(), *c.warning ? 1u : 0u);
        if (*c.warning) EXPECT_TRUE(log.contains("WARN", "account", c.warning));
    }
}

// Only the session cookie is missing. The device id and password read from the body stay on the
// object even though the call ends as a bad reply, and the API token stays empty.
TEST_F(AccountReplies, AReplyWithoutTheCookieFailsButKeepsWhatWasRead) {
    qvACC::DeviceRegistrationRequest registration(kToken, "pc");
    EXPECT_EQ(run(registration, "/v2/register_device", qvTEST::accountRouteData("/v2/register_device"),
                  qvTEST::AccountFault::MissingCookie),
              kStatusBadReply);
    EXPECT_EQ(registration.deviceID().text(), "DEV-0001");
    EXPECT_EQ(registration.devicePassword().text(), "dev-secret-1");
    EXPECT_TRUE(registration.apiToken().text().empty());
}

// Each case builds a fresh call, performs it and compares the whole form it sent. Empty inputs
// leave out their fields, but fields the call always sends still appear: the redemption code at
// its fixed value, and the locale even when it is empty.
TEST_F(AccountReplies, SubscriberFormsLeaveOutEmptyTexts) {
    struct Case {
        std::function<std::shared_ptr<qvACC::AccountRequestHandle>()> make;
        const char* path;
        qvTEST::HeaderList fields;
    };
    using qvACC::Subscriber;
    const Case cases[] = {
        {[] { return std::make_shared<qvACC::SubscriberLoginRequest>(Subscriber("me@x.invalid", qvACC::hashPassword(""))); },
         "/v2/subscriber_login", {{"login", "me@x.invalid"}}},
        {[] { return std::make_shared<qvACC::SubscriberLoginRequest>(Subscriber()); }, "/v2/subscriber_login", {}},
        {[] { return std::make_shared<qvACC::SubscriberRegisterRequest>(Subscriber("me@x.invalid", "D1"), "", ""); },
         "/v2/register_subscriber", {{"email", "me@x.invalid"}, {"password", "D1"}, {"redemption_code", "QVDESKTOP"}}},
        {[] { return std::make_shared<qvACC::UpdateSubscriber>(kToken, "", "new@x.invalid", ""); }, "/v2/update_subscriber",
         {{"email", "new@x.invalid"}}},
        {[] { return std::make_shared<qvACC::SMSDownloadLinks>(kToken, "+15550100"); }, "/v2/send_sms",
         {{"locale", ""}, {"phone_number", "+15550100"}}},
    };
    // The locale is set to empty before the loop, so the send_sms case shows that the locale field
    // is sent even with an empty value.
    qvAPI::setClientLocale("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Clears what earlier cases sent, so sentFields() sees only this case's request.
        server->clearRequests();
        c.make()->perform();
        EXPECT_EQ(sentFields(), c.fields);
    }
    EXPECT_EQ(qvACC::hashPassword(""), "");
    EXPECT_EQ(qvACC::hashPassword("abc"), kDeviceIdDigest);
}

// The canned reply fills every field. The cases after it send partial bodies that still succeed,
// and show what each field falls back to when its key is missing or has the wrong type.
TEST_F(AccountReplies, UsageFieldsFollowTheirKeys) {
    qvACC::BandwidthRequest full(kToken, kId);
    ASSERT_EQ(run(full, "/v2/subscriber_usage", qvTEST::accountRouteData("/v2/subscriber_usage")), kStatusSuccess);
    const qvACC::BandwidthUsage u = full.usage();
    EXPECT_EQ(u.cycleStart(), "2026-12-01");
    EXPECT_EQ(u.cycleDown(), 5000);
    EXPECT_EQ(u.lifetimeDown(), 90000);
    EXPECT_EQ(u.dataLimit(), 500);
    EXPECT_FALSE(u.isUnlimited());
    EXPECT_EQ(u.dataLimitUnit(), "MB");
    EXPECT_EQ(u.planName(), "Free");
    EXPECT_EQ(u.usageRefresh(), 120);
    EXPECT_TRUE(u.isUpgradable());
    EXPECT_FALSE(u.isMarketable());

    struct Case {
        const char* data;
        int64_t refresh;
        int64_t limit;
        bool unlimited;
        bool upgradable;
    };
    // A missing usage refresh gives 60, while an explicit 0 is kept. is_upgradable counts only as
    // a JSON boolean. A plan named "Unlimited", or a data_limit of 0, marks the plan unlimited,
    // and no plan summary leaves it limited.
    const Case cases[] = {
        {R"({"cycle_up": 1})", 60, 0, false, false},
        {R"({"subscriber_usage_refresh": 0, "is_upgradable": "true"})", 0, 0, false, false},
        {R"({"plan_summary": {"plan_name": "Unlimited"}, "is_upgradable": false})", 60, 0, true, false},
        {R"({"plan_summary": {"data_limit": 0}, "is_upgradable": true})", 60, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        qvACC::BandwidthRequest usage(kToken, kId);
        ASSERT_EQ(run(usage, "/v2/subscriber_usage", c.data), kStatusSuccess);
        EXPECT_EQ(usage.usage().usageRefresh(), c.refresh);
        EXPECT_EQ(usage.usage().dataLimit(), c.limit);
        EXPECT_EQ(usage.usage().isUnlimited(), c.unlimited);
        EXPECT_EQ(usage.usage().isUpgradable(), c.upgradable);
    }
}

// The toggle is built asking for "true", and feature().on is the text echoed back: "true", or
// "false" when the reply leaves out "on". An empty or missing feature object fails the call with
// on left "", and logs both the ERROR and the DEBUG line, which appear only on failure.
TEST_F(AccountReplies, AToggleEchoesTheFeatureOrFails) {
    struct Case {
        const char* data;
        qvAPI::StatusCode status;
        const char* on;
    };
    const Case cases[] = {
        {R"({"feature": {"feature_id": "bittorrent", "on": true}})", kStatusSuccess, "true"},
        {R"({"feature": {"feature_id": "bittorrent"}})", kStatusSuccess, "false"},
        {R"({"feature": {}})", kStatusBadReply, ""},
        {R"({"other": 1})", kStatusBadReply, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        qvTEST::LogCapture log;
        qvACC::FeatureToggle toggle(kToken, kId, "bittorrent", "true");
        EXPECT_EQ(run(toggle, "/v2/feature_configure", c.data), c.status);
        EXPECT_EQ(toggle.feature().on, c.on);
        EXPECT_EQ(log.contains("ERROR", "account", "FeatureToggle: Invalid response."), c.status != kStatusSuccess);
        EXPECT_EQ(log.contains("DEBUG", "account", "FeatureToggle::Impl::handleJSONBody failed"), c.status != kStatusSuccess);
    }
}

// Only the entry under "qv0211" is read; "other" is skipped. list_refresh 12.5 is cut to 12. Each
// pair is stored in reverse order, duplicates are kept, an element that is not an array is
// dropped, a one-element array fills the second slot, and a non-string item becomes "".
TEST_F(AccountReplies, TorrentListsReadOurEntryInPairs) {
    qvACC::TorrentRequest list(kToken);
    ASSERT_EQ(run(list, "/v2/torrent_client_list",
                  R"({"list_refresh": 12.5, "clients": {"other": {"exe_name": [["z", "z"]]},
                      "qv0211": {"exe_name": [["a", "b"], ["a", "b"], "x", ["only"]], "window_name": [[1, "w"]]}}})"),
              kStatusSuccess);
    EXPECT_EQ(list.clients().listRefresh, 12);
    const qvACC::TorrentClientList::Pairs exe{{"b", "a"}, {"b", "a"}, {"", "only"}};
    const qvACC::TorrentClientList::Pairs window{{"w", ""}};
    EXPECT_EQ(list.clients().exeNames, exe);
    EXPECT_EQ(list.clients().windowNames, window);

    // Without the "qv0211" entry the call fails, but list_refresh, read first, keeps 3600.
    qvACC::TorrentRequest notOurs(kToken);
    EXPECT_EQ(run(notOurs, "/v2/torrent_client_list", R"({"list_refresh": 3600, "clients": {"other": {"a": 1}}})"),
              kStatusBadReply);
    EXPECT_EQ(notOurs.clients().listRefresh, 3600);
}

// An empty object succeeds with no token and expiry 0. A negative whole number is accepted. A
// fraction such as 1.5e3, or a number too large for int64_t, fails the call and leaves expiry at
// 0, while a token that was present is still kept.
TEST_F(AccountReplies, AutoLoginExpiryIsAWholeNumberOrTheCallFails) {
    struct Case {
        const char* data;
        qvAPI::StatusCode status;
        const char* token;
        int64_t expiry;
    };
    const Case cases[] = {
        {"{}", kStatusSuccess, "", 0},
        {R"({"auto_login_token": "t1", "expiry": 1700000000})", kStatusSuccess, "t1", 1700000000},
        {R"({"auto_login_token": "t2", "expiry": -5})", kStatusSuccess, "t2", -5},
        {R"({"auto_login_token": "t3", "expiry": 1.5e3})", kStatusBadReply, "t3", 0},
        {R"({"expiry": 99999999999999999999})", kStatusBadReply, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        qvACC::AutoLoginToken autoLogin(kToken);
        EXPECT_EQ(run(autoLogin, "/v2/get_auto_login_token", c.data), c.status);
        EXPECT_EQ(autoLogin.token(), c.token);
        EXPECT_EQ(autoLogin.expiry(), c.expiry);
    }
}

TEST_F(AccountReplies, ExtrasReadTheirTextsAndIgnoredDataMayBeMissing) {
    // A referral link given as a number reads as "" without failing the call; the template text is
    // still read.
    qvACC::ReferralLink referral(kToken, qvACC::Device(kId, qvACC::Password("p")));
    EXPECT_EQ(run(referral, "/v2/subscriber_referral_link", R"({"referral_link": 5, "referral_email_template": "Hi"})"),
              kStatusSuccess);
    EXPECT_EQ(referral.referralLink(), "");
    EXPECT_EQ(referral.referralEmailTemplate(), "Hi");

    // The reply is built normally and then its body is replaced with one that has no data key. The
    // email and reward-completed calls ignore their data, so both must still succeed.
    qvTEST::HttpReply noData = qvTEST::accountReply("{}");
    noData.body = R"({"return_code": {"0": "OK"}})";
    server->setReply("/v2/request_confirmation_email", noData);
    server->setReply("/v2/subscriber_reward_completed", noData);
    qvACC::EmailRequest email(kToken);
    email.perform();
    qvACC::RewardComplete reward(kToken, qvACC::kRewardTwitterFollow);
    reward.perform();
    EXPECT_EQ(email.request().statusCode(), kStatusSuccess);
    EXPECT_EQ(reward.request().statusCode(), kStatusSuccess);
}

// Each call fails on a missing cookie and logs a DEBUG parse error under a fixed class name. For
// three of the four calls, that name is not the call's own class: FeatureCounter logs as
// FeatureRequest, and RewardComplete and SubscriberRewardsRequest log as FeatureToggle.
TEST_F(AccountReplies, DebugTextsNameTheClassTheOperatorsKnow) {
    struct Case {
        std::shared_ptr<qvACC::AccountRequestHandle> call;
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {std::make_shared<qvACC::FeatureCounter>(kToken, kId, 0, 0), "/v2/feature_counters", "FeatureRequest::Impl::handleJSONBody"},
        {std::make_shared<qvACC::RewardComplete>(kToken, "c"), "/v2/subscriber_reward_completed", "FeatureToggle::Impl::handleJSONBody"},
        {std::make_shared<qvACC::SubscriberRewardsRequest>(kToken), "/v3/subscriber_rewards", "FeatureToggle::Impl::handleJSONBody"},
        {std::make_shared<qvACC::EmailRequest>(kToken), "/v2/request_confirmation_email", "EmailRequest::Impl::handleJSONBody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        qvTEST::LogCapture log;
        EXPECT_EQ(run(*c.call, c.path, qvTEST::accountRouteData(c.path), qvTEST::AccountFault::MissingCookie), kStatusBadReply);
        EXPECT_TRUE(log.contains("DEBUG", "account", std::string(c.text) + " ParseError"));
    }
}

}  // namespace
