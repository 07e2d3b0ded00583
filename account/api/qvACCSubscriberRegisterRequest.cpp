/*
 * Registers a subscriber with an empty starting token; apiToken() returns the token from the
 * reply. Display name, affiliate id, login and password digest are sent only when set. The
 * redemption code setting is always sent.
 */
#include "qvACCSubscriberRegisterRequest.h"

#include "qvCORSettings.h"

namespace qvACC {

namespace {

const AccountCall kCall{"register_subscriber", "SubscriberRegisterRequest", 2, false, nullptr, DataCheck::Ignored,
                        nullptr};

}  // namespace

struct SubscriberRegisterRequest::Impl : AccountRequest {
    Impl(Subscriber subscriber, std::string displayName, std::string affiliateId)
        : AccountRequest(kCall, APIToken()),
          subscriber(std::move(subscriber)),
          displayName(std::move(displayName)),
          affiliateId(std::move(affiliateId)) {}

    void addFields(AccountForm& form) const override {
        form.addWhenSet("display_name", displayName);
        form.addWhenSet("affiliate_id", affiliateId);
        // The subscriber's login is sent under the key "email".
        form.addWhenSet("email", subscriber.login());
        form.addWhenSet("password", subscriber.password());
        // Uses add rather than addWhenSet, so the field appears even when the setting is empty.
        // The setting is read when the form is built.
        form.add("redemption_code", qvCOR::setting(qvCOR::Setting::RedemptionCode));
    }

    const Subscriber subscriber;
    const std::string displayName;
    const std::string affiliateId;
};

SubscriberRegisterRequest::SubscriberRegisterRequest(Subscriber subscriber, std::string displayName,
                                                     std::string affiliateId)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(subscriber), std::move(displayName), std::move(affiliateId))) {}

const APIToken& SubscriberRegisterRequest::apiToken() const { return replyToken(); }

}  // namespace qvACC
