#pragma once
// qvACC::SubscriberRegisterRequest ("register_subscriber"): creates a subscriber; the result
// is its session token. Fields "display_name", "affiliate_id", "email" (the login) and
// "password" (the digest), each only when set, and always "redemption_code" (the setting
// QV_REDEMPTION_CODE); no session cookie is sent; "data" is not read.
#include "qvACCAccountRequest.h"
#include "qvACCSubscriber.h"

namespace qvACC {

class SubscriberRegisterRequest : public AccountRequestHandle {
public:
    SubscriberRegisterRequest(Subscriber subscriber, std::string displayName, std::string affiliateId);

    const APIToken& apiToken() const;

    struct Impl;
};

}  // namespace qvACC
