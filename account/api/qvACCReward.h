#pragma once
// qvACC::Reward: one reward task offered to the subscriber (its code, the texts of the
// rewards panel and menu, its icon, and three flags). Built from all nine values at once.
// The program-wide reward codes are the constants below.
#include <string>

namespace qvACC {

struct Reward {
    Reward() = default;
    Reward(std::string code, std::string menuTitle, std::string menuSubtitle, std::string rewardTitle,
           std::string rewardDescription, std::string icon, bool renewable, bool reusable, bool completed)
        : code(std::move(code)),
          menuTitle(std::move(menuTitle)),
          menuSubtitle(std::move(menuSubtitle)),
          rewardTitle(std::move(rewardTitle)),
          rewardDescription(std::move(rewardDescription)),
          icon(std::move(icon)),
          renewable(renewable),
          reusable(reusable),
          completed(completed) {}

    std::string code;
    std::string menuTitle;
    std::string menuSubtitle;
    std::string rewardTitle;
    std::string rewardDescription;
    std::string icon;
    bool renewable = false;
    bool reusable = false;
    bool completed = false;
};

extern const char kRewardReferringSubscriber[];   // "referring_subscriber"
extern const char kRewardAddDevice[];             // "add_device"
extern const char kRewardUseFor5Days[];           // "use_for_5_days"
extern const char kRewardDifferentRegion[];       // "different_region"
extern const char kRewardTwitterFollow[];         // "twitter_follow"
extern const char kRewardConfirmedSubscriber[];   // "confirmed_subscriber"
extern const char kRewardLoveQuenvar[];           // "love_quenvar"
extern const char kRewardFacebookLike[];          // "facebook_like"

}  // namespace qvACC
