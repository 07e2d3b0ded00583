#pragma once
// qvACC::ReferralLink ("subscriber_referral_link"): the subscriber's referral link and the
// e-mail text to send it in. Field "device_id". Reply "data" (present):
//
//     { "referral_link": "...", "referral_email_template": "..." }    each empty when missing
#include "qvACCAccountRequest.h"
#include "qvACCDevice.h"

namespace qvACC {

class ReferralLink : public AccountRequestHandle {
public:
    ReferralLink(APIToken token, Device device);

    const std::string& referralLink() const;
    const std::string& referralEmailTemplate() const;

    struct Impl;
};

}  // namespace qvACC
