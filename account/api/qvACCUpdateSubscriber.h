#pragma once
// qvACC::UpdateSubscriber ("update_subscriber"): changes the subscriber's display name,
// e-mail or password. Fields "display_name", "email", "password", each only when set (an
// empty password sent along could blank the account's); the password is sent as the caller
// gives it. "data" must be an object.
#include "qvACCAccountRequest.h"

namespace qvACC {

class UpdateSubscriber : public AccountRequestHandle {
public:
    UpdateSubscriber(APIToken token, std::string displayName, std::string email, std::string password);

    struct Impl;
};

}  // namespace qvACC
