/*
 * Asks for an auto-login token under the API token and reads the token and its expiry from the
 * reply's data. The handle's token() and expiry() return the fields that the implementation's
 * parseData filled.
 */
#include "qvACCAutoLoginToken.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qvCORLog.h"

namespace qvACC {

namespace {

const AccountCall kCall{"get_auto_login_token", "AutoLoginToken", 2, true, nullptr, DataCheck::Present, nullptr};

// An optional sign and decimal digits only, within the signed 64-bit range.
bool wholeNumber(const char* text, int64_t& out) {
    // One leading sign is skipped so only digits remain to check: "-12" checks "12", while "+"
    // alone leaves nothing and fails.
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
    // errno is cleared first so that an ERANGE can only come from this strtoll, which reports
    // values past the 64-bit range that way.
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE) return false;
    out = value;
    return true;
}

}  // namespace

struct AutoLoginToken::Impl : AccountRequest {
    explicit Impl(APIToken token) : AccountRequest(kCall, std::move(token)) {}

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        loginToken = reply::textOr(data, "auto_login_token");
        const yajl_val_s* number = reply::number(data, "expiry");
        // With no numeric expiry, expiry stays 0 and the result is still success; the token was
        // already stored above.
        if (number == nullptr) return qvAPI::kStatusSuccess;
        // u.number.r is the number's text as written in the reply, so 1.5e3 is rejected even
        // though its value is whole.
        if (!wholeNumber(number->u.number.r, expiry)) {
            QV_LOG_ERROR("account", "AutoLoginToken: the expiry \"" << number->u.number.r << "\" is not a whole number");
            return qvAPI::kStatusBadReply;
        }
        return qvAPI::kStatusSuccess;
    }

    std::string loginToken;
    int64_t expiry = 0;
};

AutoLoginToken::AutoLoginToken(APIToken token) : AccountRequestHandle(std::make_shared<Impl>(std::move(token))) {}

const std::string& AutoLoginToken::token() const { return as<Impl>().loginToken; }
int64_t AutoLoginToken::expiry() const { return as<Impl>().expiry; }

}  // namespace qvACC
