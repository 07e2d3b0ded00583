#pragma once
// qvACC::EmailRequest ("request_confirmation_email"): asks for the confirmation e-mail again.
// No fields; "data" is not read.
#include "qvACCAccountRequest.h"

namespace qvACC {

class EmailRequest : public AccountRequestHandle {
public:
    explicit EmailRequest(APIToken token);

    struct Impl;
};

}  // namespace qvACC
