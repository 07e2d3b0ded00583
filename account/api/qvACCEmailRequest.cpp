/*
 * Re-requests the confirmation e-mail. The Impl adds no fields and no parser, so only the base
 * status and the session token matter. Failures log under the name EmailRequest.
 */
#include "qvACCEmailRequest.h"

namespace qvACC {

namespace {

const AccountCall kCall{"request_confirmation_email", "RequestConfirmationEmail", 2, true, "EmailRequest",
                        DataCheck::Ignored, nullptr};

}  // namespace

struct EmailRequest::Impl : AccountRequest {
    explicit Impl(APIToken token) : AccountRequest(kCall, std::move(token)) {}
};

EmailRequest::EmailRequest(APIToken token) : AccountRequestHandle(std::make_shared<Impl>(std::move(token))) {}

}  // namespace qvACC
