#pragma once
// qvACC::SubscriberLoginRequest ("subscriber_login"): signs the subscriber in; the result is
// the reply's session token. Fields "login" and "password" (the digest), each only when
// set; no session cookie is sent; "data" is not read.
#include "qvACCAccountRequest.h"
#include "qvACCSubscriber.h"

namespace qvACC {

class SubscriberLoginRequest : public AccountRequestHandle {
public:
    explicit SubscriberLoginRequest(Subscriber subscriber);

    const APIToken& apiToken() const;

    struct Impl;
};

}  // namespace qvACC
