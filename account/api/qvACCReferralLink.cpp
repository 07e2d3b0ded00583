/*
 * Asks for the subscriber's referral link, identified by the device's id. Keeps the reply's two
 * texts, which the two getters return.
 */
#include "qvACCReferralLink.h"

namespace qvACC {

namespace {

const AccountCall kCall{"subscriber_referral_link", "SubscriberReferralLink", 2, true, nullptr, DataCheck::Present, nullptr};

}  // namespace

struct ReferralLink::Impl : AccountRequest {
    Impl(APIToken token, Device device) : AccountRequest(kCall, std::move(token)), device(std::move(device)) {}

    // Only the id of the stored Device reaches the form.
    void addFields(AccountForm& form) const override { form.addDeviceID(device.id()); }
    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        // textOr yields empty text for a missing or non-text value. The parse still reports
        // success, so empty links count as a valid reply.
        link = reply::textOr(data, "referral_link");
        emailTemplate = reply::textOr(data, "referral_email_template");
        return qvAPI::kStatusSuccess;
    }

    const Device device;
    std::string link;
    std::string emailTemplate;
};

ReferralLink::ReferralLink(APIToken token, Device device)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(device))) {}

const std::string& ReferralLink::referralLink() const { return as<Impl>().link; }
const std::string& ReferralLink::referralEmailTemplate() const { return as<Impl>().emailTemplate; }

}  // namespace qvACC
