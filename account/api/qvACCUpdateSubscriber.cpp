/*
 * Sends "update_subscriber" with the session token plus the display name, e-mail and password
 * passed in. Each is sent only when set, so empty values leave those details out of the form. The
 * reply's data is not parsed.
 */
#include "qvACCUpdateSubscriber.h"

namespace qvACC {

namespace {

const AccountCall kCall{"update_subscriber", "UpdateSubscriber", 2, true, nullptr, DataCheck::Present, nullptr};

}  // namespace

struct UpdateSubscriber::Impl : AccountRequest {
    Impl(APIToken token, std::string displayName, std::string email, std::string password)
        : AccountRequest(kCall, std::move(token)),
          displayName(std::move(displayName)),
          email(std::move(email)),
          password(std::move(password)) {}

    void addFields(AccountForm& form) const override {
        form.addWhenSet("display_name", displayName);
        form.addWhenSet("email", email);
        // The password is sent exactly as passed; this code does not call hashPassword.
        form.addWhenSet("password", password);
    }

    const std::string displayName;
    const std::string email;
    const std::string password;
};

UpdateSubscriber::UpdateSubscriber(APIToken token, std::string displayName, std::string email, std::string password)
    : AccountRequestHandle(
          std::make_shared<Impl>(std::move(token), std::move(displayName), std::move(email), std::move(password))) {}

}  // namespace qvACC
