#include "qvACCRewardComplete.h"

namespace qvACC {

namespace {

// Its DEBUG failure texts name "FeatureToggle", as the service's operators know them.
const AccountCall kCall{"subscriber_reward_completed", "SubscriberRewardCompleted", 2, true, "FeatureToggle",
                        DataCheck::Ignored, nullptr};

}  // namespace

struct RewardComplete::Impl : AccountRequest {
    Impl(APIToken token, std::string code) : AccountRequest(kCall, std::move(token)), code(std::move(code)) {}

    void addFields(AccountForm& form) const override { form.add("code", code); }

    const std::string code;
};

RewardComplete::RewardComplete(APIToken token, std::string code)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(code))) {}

}  // namespace qvACC
