#pragma once
// qvACC::Subscriber: the credentials typed into the sign-in and registration dialogs: the
// login (the e-mail address as typed) and the digest of the typed password. The typed
// password itself is never kept or sent. A plain value, copied freely.
#include <string>

namespace qvACC {

// Empty for an empty text, else the SHA-1 digest of its bytes as 40 upper-case hex digits.
std::string hashPassword(const std::string& typed);

class Subscriber {
public:
    Subscriber() = default;
    // password: a digest made by hashPassword (or empty).
    Subscriber(std::string login, std::string password) : login_(std::move(login)), password_(std::move(password)) {}

    const std::string& login() const { return login_; }
    const std::string& password() const { return password_; }

private:
    std::string login_;
    std::string password_;
};

}  // namespace qvACC
