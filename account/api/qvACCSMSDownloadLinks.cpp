/*
 * Sends download links by SMS: the phone number as given plus the client locale.
 */
#include "qvACCSMSDownloadLinks.h"

#include "qvAPIHosts.h"

namespace qvACC {

namespace {

const AccountCall kCall{"send_sms", "SendSMS", 2, true, nullptr, DataCheck::Present, nullptr};

}  // namespace

struct SMSDownloadLinks::Impl : AccountRequest {
    Impl(APIToken token, std::string phoneNumber) : AccountRequest(kCall, std::move(token)), phoneNumber(std::move(phoneNumber)) {}

    void addFields(AccountForm& form) const override {
        form.add("phone_number", phoneNumber);
        // The locale is read when the form is built, not when the request is constructed.
        form.add("locale", qvAPI::clientLocale());
    }

    const std::string phoneNumber;
};

SMSDownloadLinks::SMSDownloadLinks(APIToken token, std::string phoneNumber)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(phoneNumber))) {}

}  // namespace qvACC
