/*
 * Defines the program-wide reward code texts and runs "subscriber_rewards". Each object element of
 * the reply's "rewards" array becomes a Reward appended to the Impl's list, which rewards()
 * returns.
 */
#include "qvACCSubscriberRewardsRequest.h"

#include "qvCORLog.h"

namespace qvACC {

// These definitions give storage to the extern reward-code constants declared in the reward
// header.
const char kRewardReferringSubscriber[] = "referring_subscriber";
const char kRewardAddDevice[] = "add_device";
const char kRewardUseFor5Days[] = "use_for_5_days";
const char kRewardDifferentRegion[] = "different_region";
const char kRewardTwitterFollow[] = "twitter_follow";
const char kRewardConfirmedSubscriber[] = "confirmed_subscriber";
const char kRewardLoveQuenvar[] = "love_quenvar";
const char kRewardFacebookLike[] = "facebook_like";

namespace {

// Its DEBUG failure texts name "FeatureToggle" and its empty-data text
// "SubscriberRegisterRequest", as the service's operators know them.
const AccountCall kCall{"subscriber_rewards", "SubscriberRewards", 3, true, "FeatureToggle", DataCheck::NonEmpty,
                        "SubscriberRegisterRequest: Invalid response. Data object could not be found or is empty."};

}  // namespace

struct SubscriberRewardsRequest::Impl : AccountRequest {
    explicit Impl(APIToken token) : AccountRequest(kCall, std::move(token)) {}

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        const yajl_val_s* list = reply::array(data, "rewards");
        // array returns null when the key is missing or not an array, and length(null) is 0. So
        // missing, wrong-typed and empty lists all fail here.
        if (reply::length(list) == 0) {
            QV_LOG_ERROR("account", "Available Rewards: Invalid response. Data object could not be found or is empty.");
            return qvAPI::kStatusBadReply;
        }
        for (size_t i = 0; i < reply::length(list); ++i) {
            const yajl_val_s* e = reply::element(list, i);
            // Non-object elements are skipped silently. [1, {...}] gives one record; [1, 2]
            // succeeds with no records.
            if (!YAJL_IS_OBJECT(e)) continue;
            // Texts default to empty, and each flag is true only for the JSON literal true.
            rewards.emplace_back(reply::textOr(e, "code"), reply::textOr(e, "menu_title"), reply::textOr(e, "menu_subtitle"),
                                 reply::textOr(e, "reward_title"), reply::textOr(e, "reward_description"),
                                 reply::textOr(e, "icon"), reply::isTrue(e, "renewable"), reply::isTrue(e, "reusable"),
                                 reply::isTrue(e, "completed"));
        }
        return qvAPI::kStatusSuccess;
    }

    std::vector<Reward> rewards;
};

// Delegates with an empty token.
SubscriberRewardsRequest::SubscriberRewardsRequest() : SubscriberRewardsRequest(APIToken()) {}

SubscriberRewardsRequest::SubscriberRewardsRequest(APIToken token)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token))) {}

const std::vector<Reward>& SubscriberRewardsRequest::rewards() const { return as<Impl>().rewards; }

}  // namespace qvACC
