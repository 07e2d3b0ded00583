#pragma once
// qvACC::SMSDownloadLinks ("send_sms"): sends download links to a phone. Fields
// "phone_number" and "locale" (the client locale, sent also when empty). "data" must be an
// object.
#include "qvACCAccountRequest.h"

namespace qvACC {

class SMSDownloadLinks : public AccountRequestHandle {
public:
    SMSDownloadLinks(APIToken token, std::string phoneNumber);

    struct Impl;
};

}  // namespace qvACC
