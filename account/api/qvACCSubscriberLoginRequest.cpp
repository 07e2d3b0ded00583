/*
 * Signs in with the subscriber's login and password digest and exposes the session token the reply
 * brings.
 */
#include "qvACCSubscriberLoginRequest.h"

namespace qvACC {

namespace {

const AccountCall kCall{"subscriber_login", "SubscriberLoginRequest", 2, false, nullptr, DataCheck::Ignored, nullptr};

}  // namespace

struct SubscriberLoginRequest::Impl : AccountRequest {
    // Starts with an empty token because no session exists before sign-in.
    explicit Impl(Subscriber subscriber) : AccountRequest(kCall, APIToken()), subscriber(std::move(subscriber)) {}

    void addFields(AccountForm& form) const override {
        form.addWhenSet("login", subscriber.login());
        form.addWhenSet("password", subscriber.password());
    }

    const Subscriber subscriber;
};

SubscriberLoginRequest::SubscriberLoginRequest(Subscriber subscriber)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(subscriber))) {}

// Returns the token taken from the reply, not the empty one the Impl was built with.
const APIToken& SubscriberLoginRequest::apiToken() const { return replyToken(); }

}  // namespace qvACC
