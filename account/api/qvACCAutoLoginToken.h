#pragma once
// qvACC::AutoLoginToken ("get_auto_login_token"): a token that opens the accounts web site
// already signed in, and its expiry. No fields. Reply "data" (present, may be empty):
//
//     { "auto_login_token": "...", "expiry": 1700000000 }
//
// A missing token is empty text, a missing expiry 0. An expiry that is no whole decimal
// number within 64 bits (1.5e3, 12.5, too many digits) gives status 2 with the token kept.
// The token is a secret: it never reaches a log.
#include <cstdint>

#include "qvACCAccountRequest.h"

namespace qvACC {

class AutoLoginToken : public AccountRequestHandle {
public:
    explicit AutoLoginToken(APIToken token);

    const std::string& token() const;
    int64_t expiry() const;

    struct Impl;
};

}  // namespace qvACC
