#pragma once
// qvACC::RequestDownloadLinkEmail ("request_download_link_email"): e-mails download links.
// Fields "client_type" and "email", each only when set. "data" must be an object.
#include "qvACCAccountRequest.h"

namespace qvACC {

class RequestDownloadLinkEmail : public AccountRequestHandle {
public:
    RequestDownloadLinkEmail(APIToken token, std::string clientType, std::string email);

    struct Impl;
};

}  // namespace qvACC
