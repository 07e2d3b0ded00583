// The shape every account call shares, over all nineteen calls against the HTTPS stand-in:
// path and version, name, sorted form fields, the session cookie, the device-id digest, the
// reply token, the data checks, the failure statuses, a stalled server and the log.
#include <functional>
#include <regex>

#include "qvACCAccountTestSupport.h"
#include "qvACCAutoLoginToken.h"
#include "qvACCBandwidthRequest.h"
#include "qvACCDeviceFingerprint.h"
#include "qvACCDeviceGeneratePasswordRequest.h"
#include "qvACCDeviceLoginRequest.h"
#include "qvACCDeviceRegistrationRequest.h"
#include "qvACCEmailRequest.h"
#include "qvACCFeatureCounter.h"
#include "qvACCFeatureRequest.h"
#include "qvACCFeatureToggle.h"
#include "qvACCGeoRequest.h"
#include "qvACCReferralLink.h"
#include "qvACCRequestDownloadLinkEmail.h"
#include "qvACCRewardComplete.h"
#include "qvACCSMSDownloadLinks.h"
#include "qvACCSubscriberLoginRequest.h"
#include "qvACCSubscriberRegisterRequest.h"
#include "qvACCSubscriberRewardsRequest.h"
#include "qvACCTorrentClientListRequest.h"
#include "qvACCUpdateSubscriber.h"
#include "qvAPIRequestTask.h"
#include "qvTESTLogCapture.h"

using namespace qvACCTest;
using qvACC::DataCheck;
using qvTEST::AccountFault;

namespace {

using Make = std::function<std::shared_ptr<qvACC::AccountRequestHandle>()>;

struct Case {
    const char* path;
    const char* name;
    bool cookie;
    DataCheck check;
    Make make;
    qvTEST::HeaderList fields;  // as they must reach the wire: sorted by name
};

qvACC::APIToken token() { return qvACC::APIToken(kCallerToken); }
qvACC::DeviceID deviceId() { return qvACC::DeviceID(kDeviceId); }
qvACC::Device device() { return qvACC::Device(deviceId(), qvACC::Password("device-pw-3")); }
const char kPasswordDigest[] = "F3BBBD66A63D4BF1747940578EC3D0103530E21D";  // SHA-1 of "hunter2"

template <class T, class... A>
Make make(A... inputs) {
    return [=] { return std::make_shared<T>(inputs...); };
}

std::vector<Case> cases() {
    using namespace qvACC;
    const std::string fingerprint = deviceFingerprint();
    const Subscriber subscriber("me@example.invalid", kPasswordDigest);
    const std::string d = kDeviceIdDigest;
    return {
        {"/v2/subscriber_features", "FeatureRequest", true, DataCheck::NonEmpty, make<FeatureRequest>(token(), deviceId()),
         {{"device_id", d}}},
        {"/v2/geo_lookup", "GeoRequest", true, DataCheck::NonEmpty, make<GeoRequest>(token()), {}},
        {"/v2/feature_counters", "FeatureCounter", true, DataCheck::NonEmpty,
         make<FeatureCounter>(token(), deviceId(), int64_t(1700000000), int64_t(1702505600)),
         {{"device_id", d}, {"end_date", "1702505600"}, {"start_date", "1700000000"}}},
        {"/v3/subscriber_rewards", "SubscriberRewards", true, DataCheck::NonEmpty, make<SubscriberRewardsRequest>(token()), {}},
        {"/v2/register_device", "DeviceRegistrationRequest", true, DataCheck::NonEmpty,
         make<DeviceRegistrationRequest>(token(), std::string("my-pc")),
         {{"client_type", "qv0211"}, {"device_hash", fingerprint}, {"device_name", "my-pc"}}},
        {"/v2/device_generate_password", "DeviceGeneratePasswordRequest", true, DataCheck::NonEmpty,
         make<DeviceGeneratePasswordRequest>(token(), deviceId()), {{"device_id", d}}},
        {"/v2/device_login", "DeviceLoginRequest", true, DataCheck::Present, make<DeviceLoginRequest>(token(), device()),
         {{"device_hash", fingerprint}, {"device_id", d}, {"password", "device-pw-3"}}},
        {"/v2/subscriber_login", "SubscriberLoginRequest", false, DataCheck::Ignored, make<SubscriberLoginRequest>(subscriber),
         {{"login", "me@example.invalid"}, {"password", kPasswordDigest}}},
        {"/v2/register_subscriber", "SubscriberRegisterRequest", false, DataCheck::Ignored,
         make<SubscriberRegisterRequest>(subscriber, std::string("Me"), std::string("aff-1")),
         {{"affiliate_id", "aff-1"}, {"display_name", "Me"}, {"email", "me@example.invalid"},
          {"password", kPasswordDigest}, {"redemption_code", "QVDESKTOP"}}},
        {"/v2/subscriber_usage", "BandwidthRequest", true, DataCheck::NonEmpty, make<BandwidthRequest>(token(), deviceId()),
         {{"device_id", d}, {"plan_summary", "true"}}},
        {"/v2/feature_configure", "FeatureToggle", true, DataCheck::NonEmpty,
         make<FeatureToggle>(token(), deviceId(), std::string("bittorrent"), std::string("false")),
         {{"device_id", d}, {"feature_id", "bittorrent"}, {"on", "false"}}},
        {"/v2/torrent_client_list", "RequestTorrentList", true, DataCheck::NonEmpty, make<TorrentRequest>(token()), {}},
        {"/v2/get_auto_login_token", "AutoLoginToken", true, DataCheck::Present, make<AutoLoginToken>(token()), {}},
        {"/v2/request_confirmation_email", "RequestConfirmationEmail", true, DataCheck::Ignored, make<EmailRequest>(token()), {}},
        {"/v2/subscriber_reward_completed", "SubscriberRewardCompleted", true, DataCheck::Ignored,
         make<RewardComplete>(token(), std::string("add_device")), {{"code", "add_device"}}},
        {"/v2/update_subscriber", "UpdateSubscriber", true, DataCheck::Present,
         make<UpdateSubscriber>(token(), std::string("Me"), std::string("new@example.invalid"), std::string(kPasswordDigest)),
         {{"display_name", "Me"}, {"email", "new@example.invalid"}, {"password", kPasswordDigest}}},
        {"/v2/subscriber_referral_link", "SubscriberReferralLink", true, DataCheck::Present,
         make<ReferralLink>(token(), device()), {{"device_id", d}}},
        {"/v2/send_sms", "SendSMS", true, DataCheck::Present, make<SMSDownloadLinks>(token(), std::string("+15550100")),
         {{"locale", "en"}, {"phone_number", "+15550100"}}},
        {"/v2/request_download_link_email", "RequestDownloadLinkEmail", true, DataCheck::Present,
         make<RequestDownloadLinkEmail>(token(), std::string("qv0211"), std::string("me@example.invalid")),
         {{"client_type", "qv0211"}, {"email", "me@example.invalid"}}},
    };
}

class AccountRequestShape : public AccountStandInTest {};

TEST_F(AccountRequestShape, EveryCallSendsItsShapeAndTakesTheReplyToken) {
    const auto all = cases();
    ASSERT_EQ(all.size(), 19u);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        const auto call = c.make();
        EXPECT_EQ(call->request().name(), c.name);
        EXPECT_TRUE(call->replyToken().text().empty());
        call->perform();
        EXPECT_EQ(call->request().statusCode(), qvAPI::kStatusSuccess) << call->request().networkErrorText();
        EXPECT_EQ(call->replyToken().text(), qvTEST::kReplyToken);

        const auto seen = server->requests("https");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].path, c.path);
        EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
        EXPECT_EQ(seen[0].header("Accept"), "application/json");
        EXPECT_EQ(seen[0].header("Cookie"), c.cookie ? std::string("api_session=") + kCallerToken : std::string());
        EXPECT_EQ(seen[0].fields, c.fields);
        for (const auto& field : seen[0].fields) {
            if (field.first != "device_id") continue;
            EXPECT_TRUE(std::regex_match(field.second, std::regex("[0-9A-F]{40}"))) << field.second;
        }
    }
}

TEST_F(AccountRequestShape, AnEmptyTokenIsStillSentAsTheCookie) {
    qvACC::GeoRequest call{qvACC::APIToken()};
    call.perform();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[0].header("Cookie"), "api_session=");
}

TEST_F(AccountRequestShape, FailedRepliesEndWithTheirStatusAndNoToken) {
    struct Fault {
        AccountFault fault;
        qvAPI::StatusCode status;
    };
    const Fault faults[] = {
        {AccountFault::MissingCookie, qvAPI::kStatusBadReply},
        {AccountFault::APIError, qvAPI::kStatusAPIError},
        {AccountFault::BadJSON, qvAPI::kStatusBadReply},
        {AccountFault::HttpError, qvAPI::kStatusHttpError},
    };
    for (const Fault& f : faults) {
        qvTEST::serveAccountRoutes(*server, f.fault);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(static_cast<int>(f.fault)));
            qvTEST::LogCapture log;
            const auto call = c.make();
            call->perform();
            EXPECT_EQ(call->request().statusCode(), f.status);
            EXPECT_TRUE(call->replyToken().text().empty());
            if (f.fault == AccountFault::APIError) {
                ASSERT_EQ(call->request().errors().size(), 1u);
                EXPECT_EQ(call->request().errors()[0].code, 1003);
                EXPECT_EQ(call->request().errors()[0].message, "Invalid session");
            }
            EXPECT_EQ(log.contains("WARN", "account", "Could not find session cookie in response"),
                      f.fault == AccountFault::MissingCookie);
        }
    }
}

TEST_F(AccountRequestShape, DataChecksAcceptOnlyTheirShapes) {
    // Whether each check passes: [] "x" null {}.
    const char* shapes[] = {"[]", "\"x\"", "null", "{}"};
    for (const Case& c : cases()) {
        for (const char* shape : shapes) {
            SCOPED_TRACE(std::string(c.name) + " data " + shape);
            const bool object = std::string(shape) == "{}";
            const bool passes = c.check == DataCheck::Ignored || (c.check == DataCheck::Present && object);
            const auto call = c.make();
            EXPECT_EQ(run(*call, c.path, shape), passes ? qvAPI::kStatusSuccess : qvAPI::kStatusBadReply);
        }
    }
}

TEST_F(AccountRequestShape, TheHostHeaderNamesTheDefaultHostAtAFallbackAddress) {
    qvAPI::setCurrentHost("127.0.0.1:" + std::to_string(server->httpsPort()));
    qvACC::EmailRequest call(token());
    call.perform();
    EXPECT_EQ(call.request().statusCode(), qvAPI::kStatusSuccess) << call.request().networkErrorText();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
}

TEST_F(AccountRequestShape, AStalledServerEndsTheCallAsANetworkErrorAndTheTaskCompletes) {
    setenv("QV_HTTP_STALL_SECONDS", "1", 1);
    server->setReply("/v2/subscriber_usage", qvTEST::accountReply("{}", AccountFault::Stall));
    auto task = std::make_shared<qvAPI::RequestTask<qvACC::BandwidthRequest>>(
        std::make_shared<qvACC::BandwidthRequest>(token(), deviceId()));
    int finished = 0;
    task->finished.connect([&](qvACC::BandwidthRequest&) { ++finished; });
    task->start();
    task->waitForCompletion();
    unsetenv("QV_HTTP_STALL_SECONDS");
    server->releaseStalled();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(task->request()->request().statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_EQ(task->request()->networkCode(), 28);
}

TEST_F(AccountRequestShape, AFullSignInLogsNoSecret) {
    qvTEST::LogCapture log;
    qvACC::SubscriberLoginRequest login(qvACC::Subscriber("me@example.invalid", qvACC::hashPassword("hunter2")));
    login.perform();
    qvACC::DeviceRegistrationRequest registration(login.apiToken(), "my-pc");
    registration.perform();
    qvACC::DeviceLoginRequest deviceLogin(registration.apiToken(),
                                          qvACC::Device(registration.deviceID(), registration.devicePassword()));
    deviceLogin.perform();
    qvACC::AutoLoginToken autoLogin(deviceLogin.apiToken());
    autoLogin.perform();
    ASSERT_EQ(autoLogin.request().statusCode(), qvAPI::kStatusSuccess);
    ASSERT_TRUE(deviceLogin.isLoggedIn());
    EXPECT_EQ(autoLogin.token(), "auto-secret-9");
    EXPECT_FALSE(log.records().empty());
    for (const char* secret : {"hunter2", kPasswordDigest, "dev-secret-1", "DEV-0001", "auto-secret-9",
                               qvTEST::kReplyToken}) {
        EXPECT_FALSE(log.anyMessageContains(secret)) << secret;
    }
}

}  // namespace
