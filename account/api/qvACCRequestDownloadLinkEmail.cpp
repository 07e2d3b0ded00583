/*
 * Sends "request_download_link_email" with the session token. client_type and email go through
 * addWhenSet, so each is sent only when set. Nothing from the reply's data is parsed.
 */
#include "qvACCRequestDownloadLinkEmail.h"

namespace qvACC {

namespace {

const AccountCall kCall{"request_download_link_email", "RequestDownloadLinkEmail", 2, true, nullptr, DataCheck::Present,
                        nullptr};

}  // namespace

struct RequestDownloadLinkEmail::Impl : AccountRequest {
    Impl(APIToken token, std::string clientType, std::string email)
        : AccountRequest(kCall, std::move(token)), clientType(std::move(clientType)), email(std::move(email)) {}

    void addFields(AccountForm& form) const override {
        form.addWhenSet("client_type", clientType);
        form.addWhenSet("email", email);
    }

    const std::string clientType;
    const std::string email;
};

RequestDownloadLinkEmail::RequestDownloadLinkEmail(APIToken token, std::string clientType, std::string email)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(clientType), std::move(email))) {}

}  // namespace qvACC
