#pragma once
// qvACC::SubscriberRewardsRequest ("subscriber_rewards", version 3): the reward tasks offered
// to the subscriber. No fields. Reply "data" (non-empty):
//
//     { "rewards": [ { "code": "add_device", "menu_title": "...", "menu_subtitle": "...",
//                      "reward_title": "...", "reward_description": "...", "icon": "...",
//                      "renewable": true, "reusable": false, "completed": false }, ... ] }
//
// "rewards" missing, not an array or empty gives status 2; each object element appends one
// record in reply order (texts empty when missing, flags true only for the literal true).
#include <vector>

#include "qvACCAccountRequest.h"
#include "qvACCReward.h"

namespace qvACC {

class SubscriberRewardsRequest : public AccountRequestHandle {
public:
    SubscriberRewardsRequest();
    explicit SubscriberRewardsRequest(APIToken token);

    const std::vector<Reward>& rewards() const;

    struct Impl;
};

}  // namespace qvACC
