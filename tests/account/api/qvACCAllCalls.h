/*
 * Lists the account calls as one table of Call rows, each giving a route path, a call name, a
 * cookie flag, how the reply data is checked, a factory that builds the request from fixed test
 * inputs, and the fields the request must send. The helpers token, deviceId and device supply the
 * inputs shared by most rows. make stores its constructor arguments by value, so each invocation
 * of a row's factory builds a new request from the same saved inputs. allCalls builds the whole
 * table anew on each call and computes the device fingerprint once, so every row that sends a
 * device_hash expects that same value.
 */
#pragma once
// The nineteen account calls, each with the inputs these tests give it and what it must send:
// one table for the shape test and the fuzz target.
#include <functional>
#include <memory>
#include <vector>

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
#include "qvTESTHttpStandIn.h"

namespace qvACCTest {

// "abc" and its SHA-1 digest, the device id every call of these tests sends.
const char kDeviceId[] = "abc";
const char kDeviceIdDigest[] = "A9993E364706816ABA3E25717850C26C9CD0D89D";
// Reaches every row through token(), except the two subscriber rows, which are built from a
// Subscriber instead.
const char kCallerToken[] = "caller-token-51";
const char kPasswordDigest[] = "F3F19E06E0FF2F5CAB2FF2599A9E3F4F40531F7C";  // SHA-1 of "hunter2"

using qvACC::DataCheck;
using Make = std::function<std::shared_ptr<qvACC::AccountRequestHandle>()>;

// One row of the table: make must return a new request each time it is called, because a row may
// be run many times, as the fuzz target does once per input.
struct Call {
    const char* path;
    const char* name;
    bool cookie;
    DataCheck check;
    Make make;
    qvTEST::HeaderList fields;  // as they must reach the wire: sorted by name
};

// Each call builds a new token from kCallerToken, so rows never share one token object.
inline qvACC::APIToken token() { return qvACC::APIToken(kCallerToken); }
inline qvACC::DeviceID deviceId() { return qvACC::DeviceID(kDeviceId); }
// The device password goes out as plain text: the DeviceLoginRequest row expects "device-pw-3" in
// its password field. ReferralLink takes the same device but sends only the id digest.
inline qvACC::Device device() { return qvACC::Device(deviceId(), qvACC::Password("device-pw-3")); }

// The lambda captures inputs by copy ([=]), so the values outlive this function and each
// invocation builds T from them in the given order. T must be constructible from A... as written.
template <class T, class... A>
Make make(A... inputs) {
    return [=] { return std::make_shared<T>(inputs...); };
}

// Rows whose request gets the raw device id "abc" expect its digest d in the device_id field,
// never the raw id. The FeatureCounter times are cast to int64_t so the stored arguments have that
// type. Their expected fields spell them as decimal text, listed end_date before start_date
// because the list is sorted by name.
inline std::vector<Call> allCalls() {
    using namespace qvACC;
    // Computed once per table, so the DeviceRegistrationRequest and DeviceLoginRequest rows expect
    // the same device_hash. The rows agree only if the fingerprint is stable within a run.
    const std::string fingerprint = deviceFingerprint();
    // The password handed over is already the digest, and both subscriber rows expect exactly that
    // digest in their password field.
    const Subscriber subscriber("me@example.invalid", kPasswordDigest);
    // Held as a std::string so the row initialisers can pair it with string field names.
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

}  // namespace qvACCTest
