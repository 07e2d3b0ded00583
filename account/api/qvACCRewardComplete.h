#pragma once
// qvACC::RewardComplete ("subscriber_reward_completed"): reports a reward task as done.
// Field "code" (the reward code); "data" is not read.
#include "qvACCAccountRequest.h"

namespace qvACC {

class RewardComplete : public AccountRequestHandle {
public:
    RewardComplete(APIToken token, std::string code);

    struct Impl;
};

}  // namespace qvACC
